#include "WidgetSetX11.h"

#include "Controls.h"
#include "EmbeddedResource.h"
#include "SysUtils.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#define BLUEFORM_SECTION_BOUND(Prefix) Prefix##blueform_res
extern "C" {
[[gnu::weak]] extern const TEmbeddedResource BLUEFORM_SECTION_BOUND(__start_)[];
[[gnu::weak]] extern const TEmbeddedResource BLUEFORM_SECTION_BOUND(__stop_)[];
}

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

// The X protocol carries 16-bit coordinates; larger values would wrap around.
short ClampCoord(std::int32_t V) { return short(std::clamp<std::int32_t>(V, SHRT_MIN, SHRT_MAX)); }
unsigned short ClampSize(std::int32_t V) { return (unsigned short)(std::clamp<std::int32_t>(V, 0, USHRT_MAX)); }

TRect Union(const TRect& A, const TRect& B) {
    if (A.IsEmpty()) return B;
    if (B.IsEmpty()) return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

// The window's drawable for the length of one paint.
class TPaintSurfaceX11 final : public TPaintSurface {
public:
    TPaintSurfaceX11(TWidgetSetX11& WS, Drawable D, GC G) : FWidgetSet(WS), FDrawable(D), FGC(G) {}

    void FillRect(const TRect& R, TColor Color) override {
        Display* d = FWidgetSet.XDisplay();
        XSetForeground(d, FGC, FWidgetSet.PixelOf(Color));
        XFillRectangle(d, FDrawable, FGC, ClampCoord(R.Left), ClampCoord(R.Top), ClampSize(R.Width()),
                       ClampSize(R.Height()));
    }

private:
    TWidgetSetX11& FWidgetSet;
    Drawable FDrawable;
    GC FGC;
};

} // namespace

std::unique_ptr<TWidgetSet> CreateWidgetSet() { return std::make_unique<TWidgetSetX11>(); }

// ---- TWidgetSetX11 ----

TWidgetSetX11::~TWidgetSetX11() {
    if (FDisplay) XCloseDisplay(FDisplay);
}

void TWidgetSetX11::AppInit() {
    if (FDisplay) return;
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) {
        std::string name = XDisplayName(nullptr);
        throw EOSError(name.empty() ? "cannot open an X display: DISPLAY is not set"
                                    : "cannot open X display \"" + name + "\"");
    }
    XSetIOErrorHandler(ConnectionLost);
    XInternAtoms(FDisplay, const_cast<char**>(AtomNames), AtomCount, False, FAtoms.data());

    Visual* v = DefaultVisual(FDisplay, DefaultScreen(FDisplay));
    FTrueColor = v->c_class == TrueColor || v->c_class == DirectColor;
    auto channel = [](unsigned long mask) {
        return TChannel{std::countr_zero(mask), std::popcount(mask)};
    };
    if (FTrueColor) {
        FRed = channel(v->red_mask);
        FGreen = channel(v->green_mask);
        FBlue = channel(v->blue_mask);
    }
}

unsigned long TWidgetSetX11::PixelOf(TColor Color) const noexcept {
    if (!FTrueColor) {
        int screen = DefaultScreen(FDisplay);
        XColor c{};
        c.red = Red(Color) * 257;
        c.green = Green(Color) * 257;
        c.blue = Blue(Color) * 257;
        return XAllocColor(FDisplay, DefaultColormap(FDisplay, screen), &c) ? c.pixel : BlackPixel(FDisplay, screen);
    }
    auto scale = [](std::uint8_t value, TChannel ch) -> unsigned long {
        unsigned long v = ch.Bits >= 8 ? (unsigned long)value << (ch.Bits - 8) : value >> (8 - ch.Bits);
        return v << ch.Shift;
    };
    return scale(Red(Color), FRed) | scale(Green(Color), FGreen) | scale(Blue(Color), FBlue);
}

std::optional<std::span<const std::uint8_t>> TWidgetSetX11::FindResource(TResourceType Type, std::string_view Name) {
    const TEmbeddedResource* first = BLUEFORM_SECTION_BOUND(__start_);
    const TEmbeddedResource* last = BLUEFORM_SECTION_BOUND(__stop_);
    if (!first || !last) return std::nullopt;
    for (const TEmbeddedResource* r = first; r < last; ++r)
        if (r->Type == std::uint16_t(Type) && SameText(r->Name, Name)) return std::span(r->Data, r->Size);
    return std::nullopt;
}

std::unique_ptr<TNativeWindow> TWidgetSetX11::CreateWindow(TWinControl& Control, const TWindowParams& Params) {
    if (!FDisplay) throw EInvalidOperation("cannot create a window before Application.Initialize");
    return std::make_unique<TWindowX11>(*this, Control, Params);
}

void TWidgetSetX11::SetTitle(Window W, std::string_view Title) {
    auto bytes = reinterpret_cast<const unsigned char*>(Title.data());
    bool ascii = std::ranges::all_of(Title, [](char c) { return (unsigned char)c < 0x80; });
    XChangeProperty(FDisplay, W, XA_WM_NAME, ascii ? XA_STRING : FAtoms[UTF8_STRING], 8, PropModeReplace, bytes,
                    int(Title.size()));
    XChangeProperty(FDisplay, W, FAtoms[_NET_WM_NAME], FAtoms[UTF8_STRING], 8, PropModeReplace, bytes,
                    int(Title.size()));
}

void TWidgetSetX11::SetPlacement(Window W, const TRect& Client) {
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

void TWidgetSetX11::SetTopLevelProperties(Window W, std::string_view Title, const TRect& Client) {
    SetTitle(W, Title);
    SetPlacement(W, Client);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(FDisplay, W, &hints);

    std::string path = ExecutablePath();
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string cls = name;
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

void TWidgetSetX11::Register(Window W, TWindowX11* Target) { FWindows.emplace_back(W, Target); }

void TWidgetSetX11::Unregister(Window W) {
    std::erase_if(FWindows, [W](const auto& e) { return e.first == W; });
    std::erase_if(FDeferred, [W](const XEvent& e) { return e.xany.window == W; });
}

TWindowX11* TWidgetSetX11::Find(Window W) const noexcept {
    for (const auto& [window, target] : FWindows)
        if (window == W) return target;
    return nullptr;
}

void TWidgetSetX11::HandleMessage() {
    XEvent event;
    if (!FDeferred.empty()) {
        event = FDeferred.front();
        FDeferred.erase(FDeferred.begin());
    } else {
        XNextEvent(FDisplay, &event);
    }
    Dispatch(event);
}

void TWidgetSetX11::Dispatch(XEvent& Event) {
    if (TWindowX11* target = Find(Event.xany.window)) target->Handle(Event);
}

TModalResult TWidgetSetX11::ErrorDialog(std::string_view Title, std::string_view Text) {
    return RunErrorDialogX11(*this, Title, Text);
}

void TWidgetSetX11::ReportToConsole(std::string_view Text) noexcept {
    std::fprintf(stderr, "%.*s\n", int(Text.size()), Text.data());
}

void TWidgetSetX11::DebugLog(std::string_view Text) noexcept { ReportToConsole(Text); }

std::string TWidgetSetX11::ExecutablePath() {
    if (FExecutablePath.empty()) {
        char buffer[4096];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        FExecutablePath = n > 0 ? std::string(buffer, std::size_t(n)) : std::string(program_invocation_name);
    }
    return FExecutablePath;
}

// ---- TWindowX11 ----

TWindowX11::TWindowX11(TWidgetSetX11& WidgetSet, TWinControl& Control, const TWindowParams& Params)
    : FWidgetSet(WidgetSet), FControl(Control), FWidth(Params.Client.Width()), FHeight(Params.Client.Height()) {
    Display* d = FWidgetSet.XDisplay();
    XSetWindowAttributes attributes{};
    // No background: the server leaves exposed areas alone until we paint them,
    // so nothing flashes before the first paint.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const TRect& c = Params.Client;
    FWindow = XCreateWindow(d, DefaultRootWindow(d), c.Left, c.Top, unsigned(std::max(c.Width(), 1)),
                            unsigned(std::max(c.Height(), 1)), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    FGC = XCreateGC(d, FWindow, 0, nullptr);
    FWidgetSet.SetTopLevelProperties(FWindow, Params.Caption, c);
    FWidgetSet.Register(FWindow, this);
}

TWindowX11::~TWindowX11() {
    Display* d = FWidgetSet.XDisplay();
    FWidgetSet.Unregister(FWindow);
    XFreeGC(d, FGC);
    XDestroyWindow(d, FWindow);
}

void TWindowX11::Show() { XMapWindow(FWidgetSet.XDisplay(), FWindow); }

void TWindowX11::SetCaption(std::string_view Caption) { FWidgetSet.SetTitle(FWindow, Caption); }

void TWindowX11::SetClientBounds(const TRect& Client) {
    FWidgetSet.SetPlacement(FWindow, Client);
    XMoveResizeWindow(FWidgetSet.XDisplay(), FWindow, Client.Left, Client.Top, unsigned(std::max(Client.Width(), 1)),
                      unsigned(std::max(Client.Height(), 1)));
}

void TWindowX11::SetIcon(std::span<const std::uint8_t> IconGroup) {
    FIconGroup = IconGroup;
    if (FPainted) ApplyIcon();
}

void TWindowX11::ApplyIcon() {
    if (FIconGroup.empty()) return;
    std::vector<unsigned long> value = NetWmIcon(FIconGroup);
    FIconGroup = {};
    if (value.empty()) return;
    XChangeProperty(FWidgetSet.XDisplay(), FWindow, FWidgetSet.Atoms(_NET_WM_ICON), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(value.data()), int(value.size()));
}

void TWindowX11::Handle(XEvent& Event) {
    Display* d = FWidgetSet.XDisplay();
    switch (Event.type) {
    case Expose: {
        const XExposeEvent& e = Event.xexpose;
        FDamage = Union(FDamage, {e.x, e.y, e.x + e.width, e.y + e.height});
        if (e.count == 0) {
            // Fold in exposures already queued, so a burst paints once.
            XEvent more;
            while (XCheckTypedWindowEvent(d, FWindow, Expose, &more)) {
                const XExposeEvent& m = more.xexpose;
                FDamage = Union(FDamage, {m.x, m.y, m.x + m.width, m.y + m.height});
            }
            Paint();
        }
        break;
    }
    case ConfigureNotify: {
        XEvent latest = Event;
        while (XCheckTypedWindowEvent(d, FWindow, ConfigureNotify, &latest)) {
        }
        const XConfigureEvent& e = latest.xconfigure;
        if (e.width != FWidth || e.height != FHeight) {
            FWidth = e.width;
            FHeight = e.height;
            FControl.WMSize(FWidth, FHeight);
        }
        break;
    }
    case ClientMessage:
        if (Event.xclient.message_type == FWidgetSet.Atoms(WM_PROTOCOLS) &&
            Atom(Event.xclient.data.l[0]) == FWidgetSet.Atoms(WM_DELETE_WINDOW))
            FControl.WMClose();
        break;
    default:
        break;
    }
}

void TWindowX11::Paint() {
    Display* d = FWidgetSet.XDisplay();
    XRectangle clip{ClampCoord(FDamage.Left), ClampCoord(FDamage.Top), ClampSize(FDamage.Width()),
                    ClampSize(FDamage.Height())};
    FDamage = {};
    XSetClipRectangles(d, FGC, 0, 0, &clip, 1, Unsorted);
    TPaintSurfaceX11 surface(FWidgetSet, FWindow, FGC);
    FControl.WMPaint(surface);
    if (!FPainted) FirstPainted();
}

// Work that can wait for the first frame: push the frame out, then do it.
// Kept out of line so that profiles can stop the clock where it starts.
[[gnu::noinline]] void TWindowX11::FirstPainted() {
    FPainted = true;
    XFlush(FWidgetSet.XDisplay());
    ApplyIcon();
}
