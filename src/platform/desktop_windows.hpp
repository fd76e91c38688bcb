#pragma once
// The top-level windows of the desktop, as a close request sees them: who owns each, whether it is shown, and
// the standard close message posted to it (which only asks; the owner decides). One object is one connection
// to the desktop, used by one thread for one request and then dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel::platform {

using WindowId = std::uint64_t;

class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // Calls `visit` for every top-level client window until it answers false.
    virtual void for_each_top_level_window(const std::function<bool(WindowId)>& visit) = 0;
    // The process id of the window's owner; nothing when it cannot be told.
    virtual std::optional<std::uint32_t> window_owner_pid(WindowId window) = 0;
    // Whether the window is shown as its program sees it: also when minimised or on another workspace; not when
    // its program hid it or never showed it.
    virtual bool window_visible(WindowId window) = 0;
    // Posts the close message without waiting for it to be handled; false when it could not be posted.
    virtual bool post_close_message(WindowId window) = 0;
};

// Opens a connection to the desktop: `display` names it, the default (DISPLAY) when empty. Nothing when there
// is no desktop to connect to.
using DesktopWindowsOpener = std::function<std::unique_ptr<DesktopWindows>()>;

std::unique_ptr<DesktopWindows> open_desktop_windows(const std::string& display = {});

// Readies the process for window work on other threads (the process-wide error handling of the desktop
// connection). Called on the main thread, where the toolkit does its own window work, before the first request.
void prepare_desktop_windows();

}  // namespace qel::platform
