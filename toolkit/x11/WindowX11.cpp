#include "WindowX11.h"

#include "ReaderX11.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// A window's place and size as the X protocol carries them: a position is an
// INT16 and a size a CARD16, of which the server takes 1..32767 (0 and more
// fail with BadValue; anything larger wraps around on the wire).
TRect FitToX11(const TRect& Client) { return FitBounds(Client, SHRT_MIN, SHRT_MAX, SHRT_MAX); }

// The X protocol carries 16-bit coordinates; larger values would wrap around.
short ClampCoord(std::int32_t V) { return short(std::clamp<std::int32_t>(V, SHRT_MIN, SHRT_MAX)); }
unsigned short ClampSize(std::int32_t V) { return (unsigned short)(std::clamp<std::int32_t>(V, 0, USHRT_MAX)); }

// The events a window takes from its start; a screen reader's come after its first frame.
constexpr long WindowEvents = ExposureMask | StructureNotifyMask;

TRect Union(const TRect& A, const TRect& B) {
    if (A.IsEmpty()) return B;
    if (B.IsEmpty()) return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

// The window's drawable for the length of one paint.
class TPaintSurfaceX11 final : public TPaintSurface {
public:
    TPaintSurfaceX11(const TDisplayX11& Display, Drawable D, GC G) : FDisplay(Display), FDrawable(D), FGC(G) {}

    void FillRect(const TRect& R, TColor Color) override {
        Display* d = FDisplay.XDisplay();
        XSetForeground(d, FGC, FDisplay.PixelOf(Color));
        XFillRectangle(d, FDrawable, FGC, ClampCoord(R.Left), ClampCoord(R.Top), ClampSize(R.Width()),
                       ClampSize(R.Height()));
    }

private:
    const TDisplayX11& FDisplay;
    Drawable FDrawable;
    GC FGC;
};

} // namespace

TWindowX11::TWindowX11(TDisplayX11& Display, TAccessibility& Accessibility, TApplicationEvents& Application,
                       TWindowEvents& Events, const TWindowParams& Params)
    : FDisplay(Display), FApplication(Application), FEvents(Events), FAccessibility(Accessibility),
      FCaption(Params.Caption), FWidth(Params.Client.Width()),
      FHeight(Params.Client.Height()) {
    ::Display* d = FDisplay.XDisplay();
    XSetWindowAttributes attributes{};
    // No background: the server leaves exposed areas alone until we paint them,
    // so nothing flashes before the first paint.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = WindowEvents;
    // FWidth and FHeight keep the size the form asked for, so that the first
    // configure event tells it the size it got.
    TRect c = FitToX11(Params.Client);
    FWindow = XCreateWindow(d, DefaultRootWindow(d), c.Left, c.Top, unsigned(c.Width()), unsigned(c.Height()), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask,
                            &attributes);
    FGC = XCreateGC(d, FWindow, 0, nullptr);
    FDisplay.SetTopLevelProperties(FWindow, Params.Caption, c);
    FDisplay.Register(FWindow, *this);
}

TWindowX11::~TWindowX11() {
    ::Display* d = FDisplay.XDisplay();
    FAccessibility.FrameGone(*this);
    FDisplay.Unregister(FWindow);
    XFreeGC(d, FGC);
    if (FWindow) XDestroyWindow(d, FWindow);
}

void TWindowX11::Show() {
    XMapWindow(FDisplay.XDisplay(), FWindow);
    FAccessibility.FrameShown(*this);
}

void TWindowX11::SetCaption(std::string_view Caption) {
    FDisplay.SetTitle(FWindow, Caption);
    FCaption = Caption;
}

TRect TWindowX11::AccessibleExtents() const { return FDisplay.OnScreen(FWindow, FWidth, FHeight); }

void TWindowX11::SetClientBounds(const TRect& Client) {
    TRect c = FitToX11(Client);
    FDisplay.SetPlacement(FWindow, c);
    XMoveResizeWindow(FDisplay.XDisplay(), FWindow, c.Left, c.Top, unsigned(c.Width()), unsigned(c.Height()));
}

// Set before the window is mapped, so the window manager frames it with its
// icon once; the value is ready to send, so this costs no more than the send.
void TWindowX11::SetIcon(std::span<const std::uint8_t> IconGroup) { FDisplay.SetIcon(FWindow, IconGroup); }

void TWindowX11::HandleEvent(XEvent& Event) {
    // The same barrier as a Windows window procedure's: events also arrive
    // inside a modal loop, whose caller a failure here must not unwind.
    try {
        Dispatch(Event);
    } catch (...) {
        FApplication.CallbackFailed(std::current_exception());
    }
}

void TWindowX11::Dispatch(XEvent& Event) {
    ::Display* d = FDisplay.XDisplay();
    switch (Event.type) {
    case Expose: {
        const XExposeEvent& e = Event.xexpose;
        FDamage = Union(FDamage, {e.x, e.y, e.x + e.width, e.y + e.height});
        if (e.count == 0) {
            // Fold in exposures already queued, so a burst paints once. Those
            // Xlib has read, that is: with none queued, the call would read
            // and flush (some 1,000 instructions before the first frame).
            XEvent more;
            while (QLength(d) > 0 && XCheckTypedWindowEvent(d, FWindow, Expose, &more)) {
                const XExposeEvent& m = more.xexpose;
                FDamage = Union(FDamage, {m.x, m.y, m.x + m.width, m.y + m.height});
            }
            Paint();
        }
        break;
    }
    case ConfigureNotify: {
        XEvent latest = Event;
        while (QLength(d) > 0 && XCheckTypedWindowEvent(d, FWindow, ConfigureNotify, &latest)) {
        }
        const XConfigureEvent& e = latest.xconfigure;
        if (e.width != FWidth || e.height != FHeight) {
            FWidth = e.width;
            FHeight = e.height;
            FEvents.Resized(FWidth, FHeight);
        }
        break;
    }
    case ClientMessage:
        if (FDisplay.IsDeleteRequest(Event)) FEvents.CloseRequested();
        break;
    case FocusIn:
    case FocusOut:
        if (Event.xfocus.mode != NotifyGrab && Event.xfocus.mode != NotifyUngrab && Event.xfocus.detail != NotifyInferior)
            FAccessibility.FrameFocused(*this, Event.type == FocusIn);
        break;
    case KeyPress: // the window has no keys of its own; a screen reader hears them
    case KeyRelease:
        ReaderConsumedKey(FAccessibility, Event.xkey);
        break;
    case MapNotify:
        FMapped = true;
        break;
    case UnmapNotify:
        FMapped = false;
        break;
    case DestroyNotify:
        // Another program destroyed the window (ours go only in the
        // destructor, after Unregister). The window is as good as closed.
        FDisplay.Unregister(FWindow);
        FWindow = 0;
        FMapped = false;
        FEvents.CloseRequested();
        break;
    default:
        break;
    }
}

void TWindowX11::Paint() {
    ::Display* d = FDisplay.XDisplay();
    XRectangle clip{ClampCoord(FDamage.Left), ClampCoord(FDamage.Top), ClampSize(FDamage.Width()),
                    ClampSize(FDamage.Height())};
    FDamage = {};
    XSetClipRectangles(d, FGC, 0, 0, &clip, 1, Unsorted);
    TPaintSurfaceX11 surface(FDisplay, FWindow, FGC);
    try {
        FEvents.PaintRequested(surface);
    } catch (...) {
        // Unpainted, the window is on screen all the same, and the program's,
        // and a screen reader follows it as the box over it comes and goes.
        if (!FPainted) {
            FDisplay.SetIdentity(FWindow, FCaption);
            FollowForReader(FAccessibility, *this, FDisplay.XDisplay(), FWindow, WindowEvents);
        }
        throw;
    }
    if (!FPainted) FirstPainted();
}

// Pushes the first frame out, then names the window's program (see
// SetIdentity) and looks for a screen reader: the frame waits for neither.
// Kept out of line so that profiles can stop the clock where the first frame
// is done.
[[gnu::noinline]] void TWindowX11::FirstPainted() {
    FPainted = true;
    XFlush(FDisplay.XDisplay());
    FDisplay.SetIdentity(FWindow, FCaption);
    FollowForReader(FAccessibility, *this, FDisplay.XDisplay(), FWindow, WindowEvents);
    FAccessibility.Start();
}
