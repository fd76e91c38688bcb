#pragma once
// An event for the pages of the app: the script that hands it to a page as a DOM event on `window`, so that a
// page script can listen with addEventListener(name, ...) and read the payload from `detail`.

#include <optional>
#include <string>
#include <string_view>

namespace qel::shell {

// `window.dispatchEvent(new CustomEvent(name, {detail: payload}))` with both written as JSON literals. The
// payload is parsed and written again, so nothing but a JSON value reaches the script; nothing when the payload
// is not JSON.
std::optional<std::string> page_event_script(std::string_view event, std::string_view payload_json);

// Whether a page at `uri` belongs to the app (only those receive events).
bool is_app_page(std::string_view uri);

}  // namespace qel::shell
