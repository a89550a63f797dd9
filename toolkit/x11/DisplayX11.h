#pragma once

#include "Graphics.h"

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Atoms the program uses; the order matches AtomNames. Those up to
// _NET_WM_ICON, which the main window needs before it is mapped, are interned
// in one round trip at start-up; UTF8_STRING to _NET_WM_PID together with the
// properties that name the window's program (SetIdentity); the others when
// first asked for.
enum TAtom {
    WM_PROTOCOLS, WM_DELETE_WINDOW, _NET_WM_PING, _NET_WM_ICON, UTF8_STRING, _NET_WM_NAME, _NET_WM_PID,
    _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_DIALOG, CLIPBOARD, TARGETS, MULTIPLE, ATOM_PAIR, TIMESTAMP, TEXT,
    _NET_WM_STATE, _NET_WM_STATE_MODAL, _NET_ACTIVE_WINDOW, _NET_SUPPORTING_WM_CHECK, _NET_WM_USER_TIME,
    COMPOUND_TEXT, BLUEFORM_SERVER_TIME, AtomCount
};

// An 8-bit colour channel widened or narrowed to a channel of Bits bits, so
// that 255 is that channel's maximum (a shift would leave 255 short of it on
// a 10-bit channel) and every value lands on the nearest step.
constexpr unsigned long ScaleChannel(std::uint8_t Value, int Bits) noexcept {
    unsigned long max = (1ul << Bits) - 1;
    return (Value * max + 127) / 255;
}

// One of our windows, as the dispatcher sees it.
class TEventClientX11 {
public:
    virtual void HandleEvent(XEvent& Event) = 0;

protected:
    ~TEventClientX11() = default;
};

// The one connection to the X server and the one dispatcher: every window of
// the program registers here, and every event reaches its window from here,
// modal loops included.
class TDisplayX11 {
public:
    // Connects to the display DISPLAY names. ProgramName, capitalised, is
    // every window's class in WM_CLASS; the instance name there is the
    // environment's RESOURCE_NAME, or the name the program was started by.
    explicit TDisplayX11(std::string ProgramName);
    ~TDisplayX11();
    TDisplayX11(const TDisplayX11&) = delete;
    TDisplayX11& operator=(const TDisplayX11&) = delete;

    Display* XDisplay() const noexcept { return FDisplay; }
    Atom Atoms(TAtom A) const noexcept;
    // The pixel that shows Color. On a visual whose colours go through a
    // colormap each colour is allocated once, on first use, and kept until
    // the connection closes; one that cannot be allocated shows as the
    // nearest the colormap holds, or where its cells hold no colours of
    // their own (DirectColor) as black or white, whichever is nearer in
    // brightness, so that text stays legible on its ground.
    unsigned long PixelOf(TColor Color) const;
    // Whether pixels are colours in themselves (TrueColor) rather than
    // indices into a colormap (PseudoColor, DirectColor and the static and
    // grey kinds): only then may pixels be blended as colours.
    bool IsTrueColor() const noexcept { return FTrueColor; }
    int ScreenWidth() const noexcept;
    int ScreenHeight() const noexcept;

    // Sets the properties a window manager reads as it maps a top-level
    // window of ours: title (WM_NAME; _NET_WM_NAME too unless the title is
    // ASCII, where WM_NAME says the same), class, protocols, and the
    // client-area placement hints.
    void SetTopLevelProperties(Window W, std::string_view Title, const TRect& Client);
    // The title as _NET_WM_NAME in UTF-8, the process id and the host name:
    // what pagers, task lists and "kill the hung program" read, not the
    // window manager as it maps the window. The main window sets them once
    // its first frame is out (a round trip for their atoms).
    void SetIdentity(Window W, std::string_view Title);
    // WM_NAME in the ICCCM's encodings (STRING, COMPOUND_TEXT when some
    // character is not Latin-1), _NET_WM_NAME in UTF-8; without NetName and
    // for an ASCII title, WM_NAME alone.
    void SetTitle(Window W, std::string_view Title, bool NetName = true);
    // The program's icon, as a window manager takes it, from the icon value
    // the build made; the part that fits into one request of this server.
    void SetIcon(Window W, std::span<const std::uint8_t> IconGroup);
    // Hints that place the client area at Client, the frame outside it.
    void SetPlacement(Window W, const TRect& Client);
    bool IsDeleteRequest(const XEvent& Event) const noexcept;

    void Register(Window W, TEventClientX11& Client);
    void Unregister(Window W) noexcept;

    // Whether Id names a resource this connection made (a window of ours).
    bool IsOurs(XID Id) const noexcept;

    // Waits for the next event and gives it to its window. An X request that
    // the server refused since the last call raises EOSError here, naming the
    // request and the error: the server reports it late, and this is where the
    // failure can travel on to the toolkit's error path. A refusal that names
    // a window of ours which is gone (another client destroyed it while a
    // paint was on its way) is no failure and is dropped.
    void ProcessNextEvent();
    // While one lives, requests whose refusal is expected and harmless (a
    // focus request for a window that has just gone, say) are sent: a
    // refusal of a request made in its scope is dropped, however late the
    // server reports it.
    class TIgnoreRefusals {
    public:
        explicit TIgnoreRefusals(TDisplayX11& Display);
        ~TIgnoreRefusals();
        TIgnoreRefusals(const TIgnoreRefusals&) = delete;
        TIgnoreRefusals& operator=(const TIgnoreRefusals&) = delete;

    private:
        TDisplayX11& FDisplay;
        unsigned long FFirst;
    };

    // What a modal loop waits for, and what it is told on the way.
    struct TModalLoop {
        std::function<bool()> Done;
        // Called once when TimeoutMs milliseconds (-1: never) pass without an event.
        int TimeoutMs = -1;
        std::function<void()> Timeout;
        // Another window of ours was given the keyboard, which Modal should have.
        std::function<void()> OtherFocused;
    };
    // Serves events until Loop.Done says so, with input to every window but
    // Modal held back, as from a disabled window: the others still repaint
    // and follow their new sizes, but cannot be clicked, typed at or closed.
    void RunModal(Window Modal, const TModalLoop& Loop);

    // The server's time now, as a request that must beat the user's last
    // action needs it: one round trip, for which W, a window of ours that
    // selected PropertyChangeMask, has a property touched. CurrentTime when
    // W has gone.
    Time ServerTime(Window W);

    // Where W, Width x Height, lies on the screen: one round trip.
    TRect OnScreen(Window W, int Width, int Height) const;

    // One more descriptor for the waits above to watch beside the connection:
    // Ready runs when Fd can be read (or written, with Write), and the wait
    // then returns to its caller without an event. An Fd of -1 ends the watch.
    void Watch(int Fd, bool Write, std::function<void()> Ready);

private:
    // Atoms First to Last, in one round trip.
    void InternAtoms(TAtom First, TAtom Last);
    void Dispatch(XEvent& Event);
    // Answers a window manager's _NET_WM_PING to any of our windows, modal
    // loop or not, so that a program waiting for its box does not look hung.
    bool AnsweredPing(XEvent& Event);
    // What a wait ended with.
    enum class TWaited { Event, TimedOut, Watched };
    // Blocks until an event is queued, TimeoutMs (-1: none) has passed, or
    // the watch has run; with ThrowErrors, raises a refused request first.
    TWaited WaitForEvent(XEvent& Event, bool ThrowErrors, int TimeoutMs = -1);
    bool Ignored(unsigned long Serial) noexcept;
    bool NamesWindowGone() noexcept;
    unsigned long NearestPixel(const XColor& Wanted) const;
    static int RequestRefused(Display* D, XErrorEvent* Error);

    Display* FDisplay;
    mutable std::array<Atom, AtomCount> FAtoms{};
    std::string FProgramName, FInstanceName;
    std::vector<std::pair<Window, TEventClientX11*>> FClients;
    struct TChannel { int Shift = 0, Bits = 0; };
    TChannel FRed, FGreen, FBlue;
    bool FTrueColor = false;
    mutable std::vector<std::pair<TColor, unsigned long>> FAllocated; // on a colormap
    XErrorHandler FPreviousErrorHandler = nullptr;
    std::string FRefused; // the first refused request not yet raised
    XID FRefusedResource = 0;
    unsigned char FRefusedCode = 0;
    // Serials of requests whose refusal is dropped; Last is 0 while the scope is open.
    struct TSerialRange { unsigned long First, Last; };
    std::vector<TSerialRange> FIgnored;
    int FWatchFd = -1;
    short FWatchEvents = 0;
    std::function<void()> FWatchReady;
};
