/*
 * Builds the script that raises a DOM event in a page, and tracks which events a page listens for.
 */
#include "shell/page_event.hpp"

#include <nlohmann/json.hpp>

#include "shell/core.hpp"

namespace qel::shell {

std::optional<std::string> page_event_script(std::string_view event, std::string_view payload_json) {
    try {
        const auto payload = nlohmann::json::parse(payload_json);
        // An event name with invalid UTF-8 makes dump() throw, which also ends in nullopt.
        const nlohmann::json name = std::string(event);
        return "window.dispatchEvent(new CustomEvent(" + name.dump() + ",{detail:" + payload.dump() + "}));";
    } catch (...) {
        return std::nullopt;
    }
}

bool is_app_page(std::string_view uri) { return uri.starts_with(kAppOriginPrefix); }

void PageListening::apply(const ListenRequest& request) {
    // The set holds a name once, so a single stop undoes repeated starts.
    if (request.on) events_.insert(request.event);
    else if (const auto it = events_.find(request.event); it != events_.end()) events_.erase(it);
}

}  // namespace qel::shell
