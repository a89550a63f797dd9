#include "DisplayX11.h"

#include "IconX11.h"
#include "LibcLate.h"
#include "SysUtils.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* AtomNames[AtomCount] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_ICON", "UTF8_STRING", "_NET_WM_NAME", "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "CLIPBOARD", "TARGETS", "MULTIPLE", "ATOM_PAIR", "TIMESTAMP",
    "TEXT", "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_USER_TIME", "COMPOUND_TEXT", "BLUEFORM_SERVER_TIME",
};

// Xlib calls this when the connection is gone; it must not return.
int ConnectionLost(Display* D) {
    WriteToStderr({ProgramInvocationShortName(), ": lost the connection to X display \"", DisplayString(D), "\"\n"});
    std::_Exit(EXIT_FAILURE);
}

// Where the error handler, which Xlib calls with the connection alone, finds
// the display object: an entry of this number (extensions number theirs from
// 1 up) on the connection's list of extension data, which XCloseDisplay frees.
// A context entry would cost Xlib's quark table, 5,700 instructions at start.
constexpr int DisplayEntry = -0x626c7565;
// The list's head, reached as Xlib's macros (DefaultRootWindow...) reach a display's fields.
XExtData** DisplayDataList(Display* D) noexcept { return &reinterpret_cast<_XPrivDisplay>(D)->ext_data; }
XExtData* DisplayData(Display* D) noexcept { return XFindOnExtensionList(DisplayDataList(D), DisplayEntry); }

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

void TDisplayX11::InternAtoms(TAtom First, TAtom Last) {
    XInternAtoms(FDisplay, const_cast<char**>(AtomNames + First), Last - First + 1, False, FAtoms.data() + First);
}

Atom TDisplayX11::Atoms(TAtom A) const noexcept {
    if (FAtoms[A] == None) FAtoms[A] = XInternAtom(FDisplay, AtomNames[A], False);
    return FAtoms[A];
}

TDisplayX11::TDisplayX11(std::string ProgramName) : FDisplay(OpenDisplay()), FProgramName(std::move(ProgramName)) {
    // As the ICCCM has it; program_invocation_short_name is argv[0] without its folders.
    const char* resourceName = std::getenv("RESOURCE_NAME");
    FInstanceName = resourceName && *resourceName ? resourceName : ProgramInvocationShortName();
    if (FInstanceName.empty()) FInstanceName = FProgramName;
    // Xlib's own handlers end the process on any refused request, behind the
    // toolkit's back; ours records it for ProcessNextEvent to raise. Only a
    // lost connection still ends the process (ConnectionLost).
    XSetIOErrorHandler(ConnectionLost);
    // Xlib frees the entry with free(); the object it points to is not Xlib's.
    auto* entry = static_cast<XExtData*>(std::malloc(sizeof(XExtData)));
    if (!entry) {
        XCloseDisplay(FDisplay);
        throw std::bad_alloc();
    }
    *entry = {DisplayEntry, nullptr, [](XExtData*) { return 0; }, reinterpret_cast<XPointer>(this)};
    XAddToExtensionList(DisplayDataList(FDisplay), entry);
    FPreviousErrorHandler = XSetErrorHandler(RequestRefused);
    // Each atom costs some 3,600 instructions before the first frame.
    InternAtoms(WM_PROTOCOLS, _NET_WM_ICON);

    Visual* v = DefaultVisual(FDisplay, DefaultScreen(FDisplay));
    // NOTE: a DirectColor pixel holds an index per channel, not the colour:
    // its colormap decides what shows, so it is allocated like a PseudoColor one.
    FTrueColor = v->c_class == TrueColor;
    auto channel = [](unsigned long mask) { return TChannel{std::countr_zero(mask), std::popcount(mask)}; };
    if (FTrueColor) {
        FRed = channel(v->red_mask);
        FGreen = channel(v->green_mask);
        FBlue = channel(v->blue_mask);
    }
}

TDisplayX11::~TDisplayX11() {
    // Closing reads the answers to what is still on its way, refusals among
    // them: ours drops them, where Xlib's would end the process with status 1.
    XCloseDisplay(FDisplay);
    XSetErrorHandler(FPreviousErrorHandler);
}

int TDisplayX11::RequestRefused(Display* D, XErrorEvent* Error) {
    const XExtData* entry = DisplayData(D);
    if (!entry) return 0;
    auto& self = *reinterpret_cast<TDisplayX11*>(entry->private_data);
    if (self.Ignored(Error->serial)) return 0;
    // The first error is the cause; those after it mostly follow from it.
    if (!self.FRefused.empty()) return 0;
    char text[256] = {}, request[128] = {};
    XGetErrorText(D, Error->error_code, text, sizeof text);
    std::string code = std::to_string(Error->request_code);
    XGetErrorDatabaseText(D, "XRequest", code.c_str(), "", request, sizeof request);
    if (!*request) code += "." + std::to_string(Error->minor_code);
    char resource[2 + 2 * sizeof(XID)] = {'0', 'x'};
    const char* end = std::to_chars(resource + 2, std::end(resource), Error->resourceid, 16).ptr;
    self.FRefusedResource = Error->resourceid;
    self.FRefusedCode = Error->error_code;
    self.FRefused = "the X server refused request " + std::string(*request ? request : code.c_str()) +
                    " (resource " + std::string(resource, std::size_t(end - resource)) + "): " + text;
    return 0;
}

// The server gives each connection a base and a mask for the ids it makes;
// the public struct names them private3 and private4 (Xlibint.h: resource_base, resource_mask).
bool TDisplayX11::IsOurs(XID Id) const noexcept {
    const auto* d = reinterpret_cast<_XPrivDisplay>(FDisplay);
    return Id != 0 && (Id & ~d->private4) == d->private3;
}

// Asked only once a refusal is to be raised: the window's destruction came
// before the refusal on the wire, so the server knows it is gone by now.
bool TDisplayX11::NamesWindowGone() noexcept {
    if ((FRefusedCode != BadWindow && FRefusedCode != BadDrawable) || !IsOurs(FRefusedResource)) return false;
    TIgnoreRefusals gone(*this);
    Window root = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    return !XGetGeometry(FDisplay, FRefusedResource, &root, &x, &y, &width, &height, &border, &depth);
}

bool TDisplayX11::Ignored(unsigned long Serial) noexcept {
    return std::ranges::any_of(FIgnored, [Serial](const TSerialRange& r) {
        return Serial >= r.First && (r.Last == 0 || Serial <= r.Last);
    });
}

TDisplayX11::TIgnoreRefusals::TIgnoreRefusals(TDisplayX11& Display)
    : FDisplay(Display), FFirst(NextRequest(Display.FDisplay)) {
    FDisplay.FIgnored.push_back({FFirst, 0});
}

// The range stays until the server has answered every request in it, so
// that a refusal read long after the scope still finds it.
TDisplayX11::TIgnoreRefusals::~TIgnoreRefusals() {
    auto& ranges = FDisplay.FIgnored;
    const unsigned long last = NextRequest(FDisplay.FDisplay) - 1;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        if (r->First == FFirst && r->Last == 0) {
            if (last < FFirst) ranges.erase(std::next(r).base());
            else r->Last = last;
            break;
        }
}

TDisplayX11::TWaited TDisplayX11::WaitForEvent(XEvent& Event, bool ThrowErrors, int TimeoutMs) {
    // XNextEvent would wait on through a refused request; XPending flushes the
    // queue, reads what has come (calling RequestRefused) and returns.
    // The refusal is looked at after XPending, which may have read it just
    // now: looked at before, it would wait in poll for an event that never comes.
    for (;;) {
        const int pending = XPending(FDisplay);
        const unsigned long answered = LastKnownRequestProcessed(FDisplay);
        std::erase_if(FIgnored, [answered](const TSerialRange& r) { return r.Last != 0 && r.Last <= answered; });
        if (ThrowErrors && !FRefused.empty()) {
            std::string refused = std::exchange(FRefused, {});
            if (!NamesWindowGone()) throw EOSError(std::move(refused));
        }
        if (pending > 0) {
            XNextEvent(FDisplay, &Event);
            return TWaited::Event;
        }
        pollfd fds[2] = {{ConnectionNumber(FDisplay), POLLIN, 0}, {FWatchFd, FWatchEvents, 0}};
        const int ready = poll(fds, FWatchFd < 0 ? 1 : 2, TimeoutMs);
        if (ready < 0 && errno != EINTR)
            throw EOSError("cannot wait for X events: " + std::string(std::strerror(errno)));
        if (ready == 0) return TWaited::TimedOut;
        if (FWatchFd >= 0 && fds[1].revents != 0) {
            // A copy: Ready may end the watch, which would free it while it runs.
            std::function<void()> watch = FWatchReady;
            watch();
            return TWaited::Watched;
        }
    }
}

TRect TDisplayX11::OnScreen(Window W, int Width, int Height) const {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(FDisplay, W, DefaultRootWindow(FDisplay), 0, 0, &x, &y, &child);
    return TRect::Bounds(x, y, Width, Height);
}

Time TDisplayX11::ServerTime(Window W) {
    const Atom touched = Atoms(BLUEFORM_SERVER_TIME);
    {
        TIgnoreRefusals gone(*this);
        XChangeProperty(FDisplay, W, touched, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        // The event comes before the answer that ends the round trip.
        XSync(FDisplay, False);
    }
    struct TWanted { Window W; Atom Property; } wanted{W, touched};
    auto match = [](Display*, XEvent* E, XPointer Arg) -> Bool {
        const auto& w = *reinterpret_cast<const TWanted*>(Arg);
        return E->type == PropertyNotify && E->xproperty.window == w.W && E->xproperty.atom == w.Property;
    };
    XEvent event;
    if (!XCheckIfEvent(FDisplay, &event, match, reinterpret_cast<XPointer>(&wanted))) return CurrentTime;
    return event.xproperty.time;
}

void TDisplayX11::Watch(int Fd, bool Write, std::function<void()> Ready) {
    FWatchFd = Ready ? Fd : -1;
    FWatchEvents = short(Write ? POLLIN | POLLOUT : POLLIN);
    FWatchReady = std::move(Ready);
}

int TDisplayX11::ScreenWidth() const noexcept { return DisplayWidth(FDisplay, DefaultScreen(FDisplay)); }
int TDisplayX11::ScreenHeight() const noexcept { return DisplayHeight(FDisplay, DefaultScreen(FDisplay)); }

unsigned long TDisplayX11::PixelOf(TColor Color) const {
    if (FTrueColor) {
        auto scale = [](std::uint8_t value, TChannel ch) { return ScaleChannel(value, ch.Bits) << ch.Shift; };
        return scale(Red(Color), FRed) | scale(Green(Color), FGreen) | scale(Blue(Color), FBlue);
    }
    // A few colours at most: a list beats a map. Each allocation is a round
    // trip and holds a colormap cell until the connection closes.
    for (const auto& [color, pixel] : FAllocated)
        if (color == Color) return pixel;
    const int screen = DefaultScreen(FDisplay);
    const Colormap colormap = DefaultColormap(FDisplay, screen);
    XColor c{};
    c.red = std::uint16_t(Red(Color) * 257);
    c.green = std::uint16_t(Green(Color) * 257);
    c.blue = std::uint16_t(Blue(Color) * 257);
    unsigned long pixel = XAllocColor(FDisplay, colormap, &c) ? c.pixel : NearestPixel(c);
    FAllocated.emplace_back(Color, pixel);
    return pixel;
}

// For a colormap with no free cell left: the cell whose colour is nearest.
// A DirectColor map holds a ramp per channel, not colours: there black or
// white, which every default colormap holds, by the colour's brightness.
unsigned long TDisplayX11::NearestPixel(const XColor& Wanted) const {
    const int screen = DefaultScreen(FDisplay);
    const Visual* v = DefaultVisual(FDisplay, screen);
    if (v->c_class == DirectColor || v->map_entries <= 0 || v->map_entries > 4096) {
        const double luma = 0.299 * Wanted.red + 0.587 * Wanted.green + 0.114 * Wanted.blue;
        return luma >= 0x8000 ? WhitePixel(FDisplay, screen) : BlackPixel(FDisplay, screen);
    }
    std::vector<XColor> cells(std::size_t(v->map_entries));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    XQueryColors(FDisplay, DefaultColormap(FDisplay, screen), cells.data(), int(cells.size()));
    auto distance = [&Wanted](const XColor& c) {
        auto d = [](int a, int b) { return double(a - b) * double(a - b); };
        return d(c.red, Wanted.red) + d(c.green, Wanted.green) + d(c.blue, Wanted.blue);
    };
    return std::ranges::min(cells, {}, distance).pixel;
}

bool TDisplayX11::IsDeleteRequest(const XEvent& Event) const noexcept {
    return Event.type == ClientMessage && Event.xclient.message_type == FAtoms[WM_PROTOCOLS] &&
           Atom(Event.xclient.data.l[0]) == FAtoms[WM_DELETE_WINDOW];
}

bool TDisplayX11::AnsweredPing(XEvent& Event) {
    if (Event.type != ClientMessage || Event.xclient.message_type != FAtoms[WM_PROTOCOLS] ||
        Event.xclient.format != 32 || Atom(Event.xclient.data.l[0]) != FAtoms[_NET_WM_PING])
        return false;
    // EWMH: the same message back, to the root window.
    const Window root = DefaultRootWindow(FDisplay);
    if (Event.xclient.window != root) {
        Event.xclient.window = root;
        XSendEvent(FDisplay, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &Event);
    }
    return true;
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
    if (WaitForEvent(event, true) == TWaited::Event && !AnsweredPing(event)) Dispatch(event);
}

void TDisplayX11::RunModal(Window Modal, const TModalLoop& Loop) {
    // A refused request waits for the loop after the box: raised in here, it
    // would take the box down before it is answered.
    int timeoutMs = Loop.TimeoutMs;
    while (!Loop.Done()) {
        XEvent event;
        // The watch's wake-ups count as events: the time starts again after them.
        const TWaited waited = WaitForEvent(event, false, timeoutMs);
        if (waited == TWaited::Watched) continue;
        if (waited == TWaited::TimedOut) {
            timeoutMs = -1;
            Loop.Timeout();
            continue;
        }
        if (AnsweredPing(event) || (event.xany.window != Modal && IsInput(event))) continue;
        // The focus moving for real, not passing through or coming back from a grab.
        const XFocusChangeEvent& f = event.xfocus;
        if (event.type == FocusIn && f.window != Modal && Loop.OtherFocused && f.detail != NotifyPointer &&
            f.detail != NotifyInferior && (f.mode == NotifyNormal || f.mode == NotifyWhileGrabbed))
            Loop.OtherFocused();
        Dispatch(event);
    }
}
