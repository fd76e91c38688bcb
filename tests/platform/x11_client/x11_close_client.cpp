// A small X client for the close-request tests: it owns four top-level windows titled by its argument, all four
// listing WM_DELETE_WINDOW in WM_PROTOCOLS. It maps the first two, leaves the third unmapped, and maps the fourth
// and then withdraws it (as a program hides a window) once a window manager, if one runs, has taken it in. It
// prints "ready <first> <second> <third> <fourth>" once that is done, then "delete <window>" for every delete
// request it receives. It never closes anything itself and runs until it is killed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdio>
#include <cstring>

namespace {

// The first item of the window's WM_STATE; -1 without one.
long wm_state(Display* display, Window window, Atom wm_state_atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(display, window, wm_state_atom, 0, 2, False, wm_state_atom, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 1)
        state = *reinterpret_cast<const long*>(data);
    if (data) XFree(data);
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "qel-close-client";
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom wm_state_atom = XInternAtom(display, "WM_STATE", False);
    const Window root = DefaultRootWindow(display);
    const bool managed = XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != None;

    Window windows[4];
    for (Window& window : windows) {
        window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
        XStoreName(display, window, title);
        XSetWMProtocols(display, window, &delete_window, 1);
        XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
    }
    const int shown[] = {0, 1, 3};
    for (const int i : shown) XMapWindow(display, windows[i]);

    // A window manager that is still starting may drop a map request: ask again until all three are mapped (and,
    // under a window manager, the one to withdraw has been taken in: it has its WM_STATE).
    bool mapped[4] = {false, false, false, false};
    const auto taken_in = [&] { return !managed || wm_state(display, windows[3], wm_state_atom) == NormalState; };
    while (!mapped[0] || !mapped[1] || !mapped[3] || !taken_in()) {
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0 && poll(&wait, 1, 300) == 0) {
            for (const int i : shown)
                if (!mapped[i]) XMapWindow(display, windows[i]);
            XFlush(display);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        for (const int i : shown)
            if (event.type == MapNotify && event.xmap.window == windows[i]) mapped[i] = true;
    }

    // Withdrawn: the window manager lets go of it and drops its WM_STATE or marks it Withdrawn.
    XWithdrawWindow(display, windows[3], DefaultScreen(display));
    XFlush(display);
    while (managed && wm_state(display, windows[3], wm_state_atom) > WithdrawnState) {
        XEvent event;
        XNextEvent(display, &event);
    }
    std::printf("ready %lu %lu %lu %lu\n", windows[0], windows[1], windows[2], windows[3]);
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
