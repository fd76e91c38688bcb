/*
 * Keeps one error count per watched display in a process-wide map behind one mutex. An ErrorWatch
 * puts its display in the map at zero and takes it out when destroyed; in between, the Xlib
 * handler raises the count and errors() reads it.
 */
#include "platform/linux/x11/x11_errors.hpp"

#include <map>
#include <mutex>

namespace qel::platform::x11 {

namespace {

struct Watched {
    std::mutex mutex;
    std::map<Display*, unsigned long> errors;  // our open connections and their error counts
    XErrorHandler previous = nullptr;
};

Watched& watched() {
    static auto* state = new Watched;  // lives for the whole run: the handler may be called at any time
    return *state;
}

int count_or_chain(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        auto& state = watched();
        std::lock_guard lock(state.mutex);
        if (auto found = state.errors.find(display); found != state.errors.end()) {
            ++found->second;
            return 0;
        }
        // Copied out so that the earlier handler runs after the mutex is released; it could
        // otherwise deadlock by coming back into this code.
        previous = state.previous;
    }
    return previous ? previous(display, event) : 0;
}

}  // namespace

void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& state = watched();
        XErrorHandler previous = XSetErrorHandler(&count_or_chain);
        std::lock_guard lock(state.mutex);
        // If our handler was already in place, storing it as the previous one would make
        // count_or_chain call itself without end.
        state.previous = previous == &count_or_chain ? nullptr : previous;
    });
}

ErrorWatch::ErrorWatch(Display* display) : display_(display) {
    install_error_handler();
    auto& state = watched();
    std::lock_guard lock(state.mutex);
    state.errors[display_] = 0;
}

ErrorWatch::~ErrorWatch() {
    auto& state = watched();
    std::lock_guard lock(state.mutex);
    state.errors.erase(display_);
}

unsigned long ErrorWatch::errors() const {
    auto& state = watched();
    std::lock_guard lock(state.mutex);
    const auto found = state.errors.find(display_);
    return found == state.errors.end() ? 0 : found->second;
}

}  // namespace qel::platform::x11
