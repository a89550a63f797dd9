#include "DisplayX11.h"

#include "SysUtils.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* AtomNames[AtomCount] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "UTF8_STRING", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_ICON",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
};

// Xlib calls this when the connection is gone; it must not return.
int ConnectionLost(Display* D) {
    std::fprintf(stderr, "%s: lost the connection to X display \"%s\"\n", program_invocation_short_name,
                 DisplayString(D));
    std::_Exit(EXIT_FAILURE);
}

// Where the error handler, which Xlib calls with the connection alone, finds
// the display object: a context entry on the root window, kept by Xlib.
XContext DisplayContext() { return XContext(XrmStringToQuark("TDisplayX11")); }

Display* OpenDisplay() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::string name = XDisplayName(nullptr);
        throw EOSError(name.empty() ? "cannot open an X display: DISPLAY is not set"
                                    : "cannot open X display \"" + name + "\"");
    }
    return d;
}

// What a user does to a window, as opposed to what the server tells it.
bool IsInput(const XEvent& Event) noexcept {
    switch (Event.type) {
    case KeyPress: case KeyRelease: case ButtonPress: case ButtonRelease: case MotionNotify:
    case EnterNotify: case LeaveNotify: case ClientMessage:
        return true;
    default:
        return false;
    }
}

} // namespace

Atom TDisplayX11::Atoms(TAtom A) const noexcept {
    if (FAtoms[A] == None) FAtoms[A] = XInternAtom(FDisplay, AtomNames[A], False);
    return FAtoms[A];
}

TDisplayX11::TDisplayX11(std::string ProgramName) : FDisplay(OpenDisplay()), FProgramName(std::move(ProgramName)) {
    // Xlib's own handlers end the process on any refused request, behind the
    // toolkit's back; ours records it for ProcessNextEvent to raise. Only a
    // lost connection still ends the process (ConnectionLost).
    XSetIOErrorHandler(ConnectionLost);
    XSaveContext(FDisplay, DefaultRootWindow(FDisplay), DisplayContext(), reinterpret_cast<XPointer>(this));
    FPreviousErrorHandler = XSetErrorHandler(RequestRefused);
    // Each atom costs some 3,600 instructions before the first frame.
    XInternAtoms(FDisplay, const_cast<char**>(AtomNames), _NET_WM_ICON + 1, False, FAtoms.data());

    Visual* v = DefaultVisual(FDisplay, DefaultScreen(FDisplay));
    FTrueColor = v->c_class == TrueColor || v->c_class == DirectColor;
    auto channel = [](unsigned long mask) { return TChannel{std::countr_zero(mask), std::popcount(mask)}; };
    if (FTrueColor) {
        FRed = channel(v->red_mask);
        FGreen = channel(v->green_mask);
        FBlue = channel(v->blue_mask);
    }
}

TDisplayX11::~TDisplayX11() {
    XSetErrorHandler(FPreviousErrorHandler);
    XDeleteContext(FDisplay, DefaultRootWindow(FDisplay), DisplayContext());
    XCloseDisplay(FDisplay);
}

int TDisplayX11::RequestRefused(Display* D, XErrorEvent* Error) {
    XPointer found = nullptr;
    if (XFindContext(D, DefaultRootWindow(D), DisplayContext(), &found) != 0) return 0;
    auto& self = *reinterpret_cast<TDisplayX11*>(found);
    // The first error is the cause; those after it mostly follow from it.
    if (!self.FRefused.empty()) return 0;
    char text[256] = {}, request[128] = {};
    XGetErrorText(D, Error->error_code, text, sizeof text);
    std::string code = std::to_string(Error->request_code);
    XGetErrorDatabaseText(D, "XRequest", code.c_str(), "", request, sizeof request);
    if (!*request) code += "." + std::to_string(Error->minor_code);
    char resource[32];
    std::snprintf(resource, sizeof resource, "0x%lx", Error->resourceid);
    self.FRefused = "the X server refused request " + std::string(*request ? request : code.c_str()) +
                    " (resource " + resource + "): " + text;
    return 0;
}

bool TDisplayX11::WaitForEvent(XEvent& Event, bool ThrowErrors) {
    // XNextEvent would wait on through a refused request; XPending flushes the
    // queue, reads what has come (calling RequestRefused) and returns.
    // The refusal is looked at after XPending, which may have read it just
    // now: looked at before, it would wait in poll for an event that never comes.
    for (;;) {
        const int pending = XPending(FDisplay);
        if (ThrowErrors && !FRefused.empty()) throw EOSError(std::exchange(FRefused, {}));
        if (pending > 0) {
            XNextEvent(FDisplay, &Event);
            return true;
        }
        pollfd fds[2] = {{ConnectionNumber(FDisplay), POLLIN, 0}, {FWatchFd, POLLIN, 0}};
        if (poll(fds, FWatchFd < 0 ? 1 : 2, -1) < 0 && errno != EINTR)
            throw EOSError("cannot wait for X events: " + std::string(std::strerror(errno)));
        if (FWatchFd >= 0 && fds[1].revents != 0) {
            // A copy: Ready may end the watch, which would free it while it runs.
            std::function<void()> ready = FWatchReady;
            ready();
            return false;
        }
    }
}

void TDisplayX11::Watch(int Fd, std::function<void()> Ready) {
    FWatchFd = Ready ? Fd : -1;
    FWatchReady = std::move(Ready);
}

int TDisplayX11::ScreenWidth() const noexcept { return DisplayWidth(FDisplay, DefaultScreen(FDisplay)); }
int TDisplayX11::ScreenHeight() const noexcept { return DisplayHeight(FDisplay, DefaultScreen(FDisplay)); }

unsigned long TDisplayX11::PixelOf(TColor Color) const noexcept {
    if (!FTrueColor) {
        int screen = DefaultScreen(FDisplay);
        XColor c{};
        c.red = Red(Color) * 257;
        c.green = Green(Color) * 257;
        c.blue = Blue(Color) * 257;
        return XAllocColor(FDisplay, DefaultColormap(FDisplay, screen), &c) ? c.pixel : BlackPixel(FDisplay, screen);
    }
    auto scale = [](std::uint8_t value, TChannel ch) { return ScaleChannel(value, ch.Bits) << ch.Shift; };
    return scale(Red(Color), FRed) | scale(Green(Color), FGreen) | scale(Blue(Color), FBlue);
}

void TDisplayX11::SetTitle(Window W, std::string_view Title) {
    auto bytes = reinterpret_cast<const unsigned char*>(Title.data());
    bool ascii = std::ranges::all_of(Title, [](char c) { return (unsigned char)c < 0x80; });
    XChangeProperty(FDisplay, W, XA_WM_NAME, ascii ? XA_STRING : FAtoms[UTF8_STRING], 8, PropModeReplace, bytes,
                    int(Title.size()));
    XChangeProperty(FDisplay, W, FAtoms[_NET_WM_NAME], FAtoms[UTF8_STRING], 8, PropModeReplace, bytes,
                    int(Title.size()));
}

void TDisplayX11::SetPlacement(Window W, const TRect& Client) {
    // NOTE: with StaticGravity the position names the client area's origin,
    // so the window manager grows its frame outward around it.
    XSizeHints size{};
    size.flags = USPosition | USSize | PWinGravity;
    size.x = Client.Left;
    size.y = Client.Top;
    size.width = Client.Width();
    size.height = Client.Height();
    size.win_gravity = StaticGravity;
    XSetWMNormalHints(FDisplay, W, &size);
}

void TDisplayX11::SetTopLevelProperties(Window W, std::string_view Title, const TRect& Client) {
    SetTitle(W, Title);
    SetPlacement(W, Client);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(FDisplay, W, &hints);

    std::string name = FProgramName, cls = FProgramName;
    if (!cls.empty()) cls[0] = char(std::toupper((unsigned char)cls[0]));
    XClassHint classHint{name.data(), cls.data()};
    XSetClassHint(FDisplay, W, &classHint);

    Atom protocols[] = {FAtoms[WM_DELETE_WINDOW]};
    XSetWMProtocols(FDisplay, W, protocols, 1);

    long pid = getpid();
    XChangeProperty(FDisplay, W, FAtoms[_NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(FDisplay, W, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), int(std::strlen(host)));
}

bool TDisplayX11::IsDeleteRequest(const XEvent& Event) const noexcept {
    return Event.type == ClientMessage && Event.xclient.message_type == FAtoms[WM_PROTOCOLS] &&
           Atom(Event.xclient.data.l[0]) == FAtoms[WM_DELETE_WINDOW];
}

void TDisplayX11::Register(Window W, TEventClientX11& Client) { FClients.emplace_back(W, &Client); }

void TDisplayX11::Unregister(Window W) noexcept {
    std::erase_if(FClients, [W](const auto& e) { return e.first == W; });
}

void TDisplayX11::Dispatch(XEvent& Event) {
    for (const auto& [window, client] : FClients)
        if (window == Event.xany.window) return client->HandleEvent(Event);
}

void TDisplayX11::ProcessNextEvent() {
    XEvent event;
    if (WaitForEvent(event, true)) Dispatch(event);
}

void TDisplayX11::RunModal(Window Modal, const std::function<bool()>& Done) {
    // A refused request waits for the loop after the box: raised in here, it
    // would take the box down before it is answered.
    while (!Done()) {
        XEvent event;
        if (!WaitForEvent(event, false)) continue;
        if (event.xany.window != Modal && IsInput(event)) continue;
        Dispatch(event);
    }
}
