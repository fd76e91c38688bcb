#pragma once
// An event for the pages of the app: the script that hands it to a page as a DOM event on `window`, so that a
// page script can listen with addEventListener(name, ...) and read the payload from `detail`.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel::shell {

// `window.dispatchEvent(new CustomEvent(name, {detail: payload}))` with both written as JSON literals. The
// payload is parsed and written again, so nothing but a JSON value reaches the script; nothing when the payload
// is not JSON.
std::optional<std::string> page_event_script(std::string_view event, std::string_view payload_json);

// Whether a page at `uri` belongs to the app (only those receive events).
bool is_app_page(std::string_view uri);

// A page's word on the bridge that it starts (`on`) or stops listening for `event`: `{listen: event, on: bool}`.
struct ListenRequest {
    std::string event;
    bool on = false;
};

// The events one page listens for. An event is delivered to a page only while it listens, so a page without
// listeners is never woken for one; a new document (navigation, reload, a restarted web process) listens for
// nothing until it says so.
class PageListening {
public:
    void apply(const ListenRequest& request);
    void clear() { events_.clear(); }
    bool listens(std::string_view event) const { return events_.find(event) != events_.end(); }
    bool any() const { return !events_.empty(); }

private:
    std::set<std::string, std::less<>> events_;
};

}  // namespace qel::shell
