// A small X client for the close-request tests: it owns three top-level windows titled by its argument, maps
// the first two and leaves the third unmapped, all three listing WM_DELETE_WINDOW in WM_PROTOCOLS. It prints
// "ready <first> <second> <third>" once the two are mapped, then "delete <window>" for every delete request it
// receives. It never closes anything itself and runs until it is killed.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "qel-close-client";
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Window root = DefaultRootWindow(display);

    Window windows[3];
    for (Window& window : windows) {
        window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
        XStoreName(display, window, title);
        XSetWMProtocols(display, window, &delete_window, 1);
        XSelectInput(display, window, StructureNotifyMask);
    }
    XMapWindow(display, windows[0]);
    XMapWindow(display, windows[1]);

    // A window manager that is still starting may drop a map request: ask again until both are mapped.
    bool mapped[2] = {false, false};
    while (!mapped[0] || !mapped[1]) {
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0 && poll(&wait, 1, 300) == 0) {
            for (int i = 0; i < 2; ++i)
                if (!mapped[i]) XMapWindow(display, windows[i]);
            XFlush(display);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        for (int i = 0; i < 2; ++i)
            if (event.type == MapNotify && event.xmap.window == windows[i]) mapped[i] = true;
    }
    std::printf("ready %lu %lu %lu\n", windows[0], windows[1], windows[2]);
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
            std::printf("delete %lu\n", event.xclient.window);
            std::fflush(stdout);
        }
    }
}
