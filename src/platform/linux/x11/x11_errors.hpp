#pragma once
// X protocol errors on the launcher's own display connections are counted, never fatal. Xlib has one error
// handler per process: it is installed once and chains every error of another connection (the toolkit's) to
// the handler that was there before, so the toolkit's own error traps keep working. GDK saves and restores the
// handler around its traps on the main thread, so the first install must happen on the main thread (or before
// the toolkit starts), never on a worker while a trap may be open.

#include <X11/Xlib.h>

namespace qel::platform::x11 {

// Installs the handler once for the whole process; later calls do nothing.
void install_error_handler();

// Marks a connection of ours while it is open: its errors are counted instead of reaching the previous handler.
class ErrorWatch {
public:
    explicit ErrorWatch(Display* display);
    ~ErrorWatch();
    ErrorWatch(const ErrorWatch&) = delete;
    ErrorWatch& operator=(const ErrorWatch&) = delete;

    // The errors seen on the connection so far (after XSync, every request sent before it has been answered).
    unsigned long errors() const;

private:
    Display* display_;
};

}  // namespace qel::platform::x11
