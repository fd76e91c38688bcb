// A small X client standing in for the player's window: one mapped top-level window titled by its first
// argument, covering the screen's top-left 800 × 600 pixels, with _NET_WM_PID set. It prints "ready <window>" once
// the window is mapped, then "button <number> <x> <y>" for every mouse button pressed in it, and runs until it
// is killed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "qel-player-window";
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 800, 600, 0, 0, 0x202020);
    XStoreName(display, window, title);
    // Asked for by the user: the window manager keeps the place instead of choosing one of its own.
    XSizeHints place{};
    place.flags = USPosition;
    XSetWMNormalHints(display, window, &place);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, StructureNotifyMask | ButtonPressMask);
    XMapWindow(display, window);
    XFlush(display);
    bool mapped = false;
    for (;;) {
        // A window manager that is still starting may drop the map request: ask again until it is mapped.
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        if (!mapped && XPending(display) == 0 && poll(&wait, 1, 300) == 0) {
            XMapWindow(display, window);
            XFlush(display);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == window && !mapped) {
            mapped = true;
            std::printf("ready %lu\n", window);
            std::fflush(stdout);
        } else if (event.type == ButtonPress) {
            std::printf("button %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
            std::fflush(stdout);
        }
    }
}
