// The desktop's top-level windows through X11: the window manager's client list (_NET_CLIENT_LIST), else the
// root's children; the owner's pid from the X-Resource extension, else _NET_WM_PID; the close message is the
// WM_DELETE_WINDOW client message of the window's WM_PROTOCOLS. Nothing here ever destroys a window or kills
// its client.
//
// "Visible" is what a program's own toolkit calls shown: a window the user minimised, or one on another
// workspace, is still shown, though the X server does not draw it (it is not viewable). Under a window manager
// that is a client whose ICCCM WM_STATE is Normal or Iconic; a withdrawn window (hidden by its program) and one
// never mapped have WM_STATE Withdrawn or none. Without a window manager nobody sets WM_STATE, and a mapped
// window is a shown one.

#include "platform/desktop_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_errors.hpp"

namespace qel::platform {

namespace {

class X11DesktopWindows final : public DesktopWindows {
public:
    explicit X11DesktopWindows(Display* display) : display_(display), watch_(std::make_unique<x11::ErrorWatch>(display)) {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        has_resource_extension_ = XResQueryExtension(display_, &event_base, &error_base) &&
                                  XResQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
        client_list_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wm_delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        wm_state_ = XInternAtom(display_, "WM_STATE", False);
    }

    ~X11DesktopWindows() override {
        // Still watched while it closes: a late error of ours must not reach the previous handler.
        XCloseDisplay(display_);
        watch_.reset();
    }

    void for_each_top_level_window(const std::function<bool(WindowId)>& visit) override {
        for (int screen = 0; screen < ScreenCount(display_); ++screen) {
            for (const Window window : top_level_windows(RootWindow(display_, screen))) {
                if (!visit(window)) return;
            }
        }
    }

    std::optional<std::uint32_t> window_owner_pid(WindowId window) override {
        if (auto pid = pid_from_resource_extension(window)) return pid;
        return pid_from_property(window);
    }

    bool window_visible(WindowId window) override {
        XWindowAttributes attributes{};
        const auto before = watch_->errors();
        if (!XGetWindowAttributes(display_, window, &attributes) || watch_->errors() != before) return false;
        if (const auto state = wm_state(window)) return *state == NormalState || *state == IconicState;
        // No WM_STATE: under a window manager the window is withdrawn or not managed yet.
        if (window_manager_runs(attributes.screen)) return false;
        return attributes.map_state != IsUnmapped;
    }

    bool post_close_message(WindowId window) override {
        if (!takes_delete_window(window)) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = wm_protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(wm_delete_window_);
        event.xclient.data.l[1] = CurrentTime;
        const auto before = watch_->errors();
        const Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
        // Waits for the server to take the request, not for the client to handle it.
        XSync(display_, False);
        return sent != 0 && watch_->errors() == before;
    }

private:
    std::vector<Window> top_level_windows(Window root) {
        std::vector<Window> windows;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, root, client_list_, 0, 1L << 20, False, XA_WINDOW, &type, &format, &count,
                               &remaining, &data) == Success &&
            type == XA_WINDOW && format == 32 && data != nullptr) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);  // format 32 is held in longs
            windows.assign(ids, ids + count);
            XFree(data);
            return windows;
        }
        if (data) XFree(data);
        // No window manager publishes a client list: the root's children are the top-level windows.
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int child_count = 0;
        if (XQueryTree(display_, root, &root_return, &parent, &children, &child_count) && children) {
            windows.assign(children, children + child_count);
        }
        if (children) XFree(children);
        return windows;
    }

    std::optional<std::uint32_t> pid_from_resource_extension(Window window) {
        if (!has_resource_extension_) return std::nullopt;
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        const auto before = watch_->errors();
        const Status status = XResQueryClientIds(display_, 1, &spec, &count, &values);
        std::optional<std::uint32_t> pid;
        if (status == Success && watch_->errors() == before) {
            for (long i = 0; i < count && !pid; ++i) {
                const pid_t value = XResGetClientPid(&values[i]);
                if (value > 0) pid = static_cast<std::uint32_t>(value);
            }
        }
        if (values) XResClientIdsDestroy(count, values);
        return pid;
    }

    std::optional<std::uint32_t> pid_from_property(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<std::uint32_t> pid;
        if (XGetWindowProperty(display_, window, wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                               &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr) {
            const unsigned long value = *reinterpret_cast<const unsigned long*>(data);
            if (value > 0 && value <= 0xFFFFFFFFUL) pid = static_cast<std::uint32_t>(value);
        }
        if (data) XFree(data);
        return pid;
    }

    // The state the window manager keeps on a client (the first item of WM_STATE); nothing without one.
    std::optional<long> wm_state(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<long> state;
        const auto before = watch_->errors();
        if (XGetWindowProperty(display_, window, wm_state_, 0, 2, False, wm_state_, &type, &format, &count, &remaining,
                               &data) == Success &&
            watch_->errors() == before && type == wm_state_ && format == 32 && count >= 1 && data != nullptr) {
            state = *reinterpret_cast<const long*>(data);  // format 32 is held in longs
        }
        if (data) XFree(data);
        return state;
    }

    // A window manager that follows the ICCCM owns the selection WM_S<screen number> while it runs.
    bool window_manager_runs(Screen* screen) {
        if (screen == nullptr) return false;
        const std::string name = "WM_S" + std::to_string(XScreenNumberOfScreen(screen));
        return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != None;
    }

    bool takes_delete_window(Window window) {
        Atom* protocols = nullptr;
        int count = 0;
        bool takes = false;
        if (XGetWMProtocols(display_, window, &protocols, &count) && protocols) {
            for (int i = 0; i < count && !takes; ++i) takes = protocols[i] == wm_delete_window_;
        }
        if (protocols) XFree(protocols);
        return takes;
    }

    Display* display_;
    std::unique_ptr<x11::ErrorWatch> watch_;
    bool has_resource_extension_ = false;
    Atom client_list_ = None;
    Atom wm_pid_ = None;
    Atom wm_protocols_ = None;
    Atom wm_delete_window_ = None;
    Atom wm_state_ = None;
};

}  // namespace

std::unique_ptr<DesktopWindows> open_desktop_windows(const std::string& display) {
    x11::install_error_handler();
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (connection == nullptr) return nullptr;
    try {
        return std::make_unique<X11DesktopWindows>(connection);
    } catch (...) {
        XCloseDisplay(connection);
        return nullptr;
    }
}

void prepare_desktop_windows() { x11::install_error_handler(); }

}  // namespace qel::platform
