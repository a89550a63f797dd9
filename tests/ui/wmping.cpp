// Pings a window as a window manager does (EWMH _NET_WM_PING) and waits for
// the answer, which the client sends back to the root window.
//
//   blueform-wmping WINDOW SECONDS
//
// Exits 0 when the answer came, 1 when none came within SECONDS, 2 on a
// setup failure.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW SECONDS\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const Window target = std::strtoul(argv[1], nullptr, 0);
    const auto deadline = Clock::now() + std::chrono::duration<double>(std::atof(argv[2]));
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    Window root = DefaultRootWindow(d);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
    // The answer goes to whoever selected the root's substructure.
    XSelectInput(d, root, SubstructureNotifyMask);

    // A stamp of our own, told apart from the window manager's pings.
    const long stamp = 0x7000000L + long(getpid());
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping);
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = long(target);
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);

    while (Clock::now() < deadline) {
        while (XPending(d)) {
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.window == root && e.xclient.message_type == protocols &&
                Atom(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == stamp &&
                Window(e.xclient.data.l[2]) == target) {
                std::printf("answered\n");
                return 0;
            }
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    std::printf("no answer within %s s\n", argv[2]);
    return 1;
}
