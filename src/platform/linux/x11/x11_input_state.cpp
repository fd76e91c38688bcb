// Held keys and the foreground window's owner through X11. Keys: XQueryKeymap, with the keysyms of a code turned
// into keycodes through the keyboard map in force at each question (so a changed layout is followed). Mouse
// buttons: XQueryPointer's button masks, where Windows' 2 is the right button (X's 3) and 4 the middle one (X's
// 2). Foreground: the root's _NET_ACTIVE_WINDOW and its owner as the desktop-window layer tells it.

#include "platform/input_state.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>

#include "platform/desktop_windows.hpp"
#include "platform/linux/x11/virtual_key_keysyms.hpp"
#include "platform/linux/x11/x11_errors.hpp"

namespace qel::platform {

namespace {

constexpr std::uint16_t left_button = 1, right_button = 2, middle_button = 4;

class X11InputState final : public InputState {
public:
    X11InputState(Display* display, std::unique_ptr<DesktopWindows> windows)
        : display_(display), watch_(std::make_unique<x11::ErrorWatch>(display)), windows_(std::move(windows)) {
        active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    }

    ~X11InputState() override {
        windows_.reset();
        XCloseDisplay(display_);
        watch_.reset();
    }

    bool is_held(std::uint16_t virtual_key) override {
        std::lock_guard lock(mutex_);
        if (const unsigned mask = button_mask(virtual_key)) return pointer_buttons() & mask;
        const auto keysyms = x11::keysyms_for_virtual_key(virtual_key);
        if (keysyms.empty()) return false;
        char keys[32] = {};
        const auto before = watch_->errors();
        XQueryKeymap(display_, keys);
        if (watch_->errors() != before) return false;
        for (const KeySym keysym : keysyms) {
            const KeyCode code = XKeysymToKeycode(display_, keysym);
            if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
        }
        return false;
    }

    std::optional<std::uint32_t> foreground_window_pid() override {
        std::lock_guard lock(mutex_);
        const auto window = active_window();
        if (!window) return std::nullopt;
        return windows_->window_owner_pid(*window);
    }

private:
    static unsigned button_mask(std::uint16_t virtual_key) {
        switch (virtual_key) {
            case left_button: return Button1Mask;
            case right_button: return Button3Mask;
            case middle_button: return Button2Mask;
            default: return 0;
        }
    }

    unsigned pointer_buttons() {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned mask = 0;
        const auto before = watch_->errors();
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
        return watch_->errors() == before ? mask : 0;
    }

    std::optional<Window> active_window() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<Window> window;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), active_window_, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &remaining, &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
            const unsigned long value = *reinterpret_cast<const unsigned long*>(data);  // format 32 is held in longs
            if (value != None) window = static_cast<Window>(value);
        }
        if (data) XFree(data);
        return window;
    }

    std::mutex mutex_;  // one request at a time on the connection
    Display* display_;
    std::unique_ptr<x11::ErrorWatch> watch_;
    std::unique_ptr<DesktopWindows> windows_;
    Atom active_window_ = None;
};

}  // namespace

std::unique_ptr<InputState> open_input_state(const std::string& display) {
    x11::install_error_handler();
    auto windows = open_desktop_windows(display);
    if (!windows) return nullptr;
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (connection == nullptr) return nullptr;
    try {
        return std::make_unique<X11InputState>(connection, std::move(windows));
    } catch (...) {
        XCloseDisplay(connection);
        return nullptr;
    }
}

}  // namespace qel::platform
