#include "DesktopX11.h"

#include "DynamicLibrary.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <new>
#include <utility>

std::vector<TRect> MonitorsX11(Display* D) {
    const int screen = DefaultScreen(D);
    std::vector<TRect> monitors;
    try {
        // It hooks itself into the connection, which calls it when it closes.
        TDynamicLibrary xrandr("libXrandr.so.2", TDynamicLibrary::TLifetime::Process);
        int event = 0, error = 0, major = 0, minor = 0;
        if (LIBRARY_FUNCTION(xrandr, XRRQueryExtension)(D, &event, &error) &&
            LIBRARY_FUNCTION(xrandr, XRRQueryVersion)(D, &major, &minor) && major * 100 + minor >= 105) {
            int count = 0;
            XRRMonitorInfo* info = LIBRARY_FUNCTION(xrandr, XRRGetMonitors)(D, RootWindow(D, screen), True, &count);
            for (int i = 0; i < count; ++i)
                if (info[i].width > 0 && info[i].height > 0)
                    monitors.push_back({info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
            if (info) LIBRARY_FUNCTION(xrandr, XRRFreeMonitors)(info);
        }
    } catch (const EOSError&) {
        // Without libXrandr the screen is taken for one monitor.
    }
    if (monitors.empty()) monitors.push_back({0, 0, DisplayWidth(D, screen), DisplayHeight(D, screen)});
    return monitors;
}

TRect MonitorOf(const std::vector<TRect>& Monitors, const TRect& Area) {
    auto overlap = [&Area](const TRect& M) {
        long w = std::max(0, std::min(M.Right, Area.Right) - std::max(M.Left, Area.Left));
        long h = std::max(0, std::min(M.Bottom, Area.Bottom) - std::max(M.Top, Area.Top));
        return w * h;
    };
    auto best = std::ranges::max_element(Monitors, {}, overlap);
    return overlap(*best) > 0 ? *best : Monitors.front();
}

TRect MonitorAt(const std::vector<TRect>& Monitors, int X, int Y) {
    for (const TRect& m : Monitors)
        if (X >= m.Left && X < m.Right && Y >= m.Top && Y < m.Bottom) return m;
    return Monitors.front();
}

TDesktopX11::TDesktopX11(TDisplayX11& Display, Window Owner)
    : FDisplay(Display), FXDisplay(Display.XDisplay()), FOwner(Owner) {
    // Only a window manager redirects the root's substructure; one that
    // speaks EWMH also names a window of its own, which names itself: a name
    // left behind by a manager that has gone names nothing, or another window.
    const Window root = DefaultRootWindow(FXDisplay);
    XWindowAttributes attributes{};
    FManaged = XGetWindowAttributes(FXDisplay, root, &attributes) &&
               (attributes.all_event_masks & SubstructureRedirectMask) != 0;
    const Atom check = FDisplay.Atoms(_NET_SUPPORTING_WM_CHECK);
    const Window manager = FManaged ? WindowProperty(root, check) : None;
    TDisplayX11::TIgnoreRefusals gone(FDisplay);
    FEwmh = manager != None && WindowProperty(manager, check) == manager;
}

Window TDesktopX11::WindowProperty(Window W, Atom Property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = None;
    if (XGetWindowProperty(FXDisplay, W, Property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        value = Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

// Whether the keys the user types go to another program: its window is the
// active one, or, under a manager that names none, has the focus or, where
// the focus follows the pointer, lies under the pointer.
bool TDesktopX11::OtherProgramActive() {
    const Window root = DefaultRootWindow(FXDisplay);
    Window focus = None;
    if (FEwmh) {
        focus = WindowProperty(root, FDisplay.Atoms(_NET_ACTIVE_WINDOW));
    } else {
        int revert = 0;
        XGetInputFocus(FXDisplay, &focus, &revert);
        if (focus == PointerRoot) {
            Window under = root, child = None, top = None;
            int x = 0, y = 0, winX = 0, winY = 0;
            unsigned mask = 0;
            while (XQueryPointer(FXDisplay, under, &top, &child, &x, &y, &winX, &winY, &mask) && child != None)
                under = child;
            focus = under;
        }
    }
    return focus != None && focus != root && !FDisplay.IsOurs(focus);
}

TRect TDesktopX11::DialogMonitor() {
    const std::vector<TRect> monitors = MonitorsX11(FXDisplay);
    Window root = DefaultRootWindow(FXDisplay), child = None;
    if (FOwner) {
        // The owner may have gone since the last event said otherwise.
        TDisplayX11::TIgnoreRefusals gone(FDisplay);
        Window ownerRoot = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // The geometry's place is within the manager's frame; the screen's is the root's.
        if (XGetGeometry(FXDisplay, FOwner, &ownerRoot, &x, &y, &width, &height, &border, &depth) &&
            XTranslateCoordinates(FXDisplay, FOwner, root, 0, 0, &x, &y, &child))
            return MonitorOf(monitors, TRect::Bounds(x, y, int(width), int(height)));
    }
    int x = 0, y = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (XQueryPointer(FXDisplay, root, &root, &child, &x, &y, &winX, &winY, &mask)) return MonitorAt(monitors, x, y);
    return monitors.front();
}

void TDesktopX11::PrepareMap(Window W) {
    FWindow = W;
    FInUse = !FManaged || !OtherProgramActive();
    if (FOwner) {
        XSizeHints* size = XAllocSizeHints();
        if (!size) throw std::bad_alloc();
        long supplied = 0;
        XGetWMNormalHints(FXDisplay, W, size, &supplied);
        // A place of the program's choosing, not the user's.
        size->flags = (size->flags & ~(USPosition | USSize)) | PPosition | PSize;
        XSetWMNormalHints(FXDisplay, W, size);
        XFree(size);
        XSetTransientForHint(FXDisplay, W, FOwner);
        // Modal at once only while the program is in use: some managers give
        // a modal dialog the keyboard whatever else it asks.
        FModalPending = !FInUse;
        Atom modal = FDisplay.Atoms(_NET_WM_STATE_MODAL);
        if (FInUse)
            XChangeProperty(FXDisplay, W, FDisplay.Atoms(_NET_WM_STATE), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&modal), 1);
    }
    if (!FInUse) {
        // EWMH: a window mapped with a user time of 0 is not to be focused.
        long never = 0;
        XChangeProperty(FXDisplay, W, FDisplay.Atoms(_NET_WM_USER_TIME), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&never), 1);
        // Not every manager heeds that (fluxbox focuses every new window):
        // none gives the keyboard to a window that takes no input, which it
        // takes again once it is on screen.
        SetHints(false, true);
    }
}

void TDesktopX11::Mapped(Time Now) {
    FMapped = true;
    const bool first = !std::exchange(FWasMapped, true);
    if (!first && !std::exchange(FWantsFocus, false)) return;
    if (first && FManaged && (!FInUse || OtherProgramActive())) {
        // Left to the user, who may have turned to another program meanwhile.
        SetHints(true, true);
        return;
    }
    Activate(Now);
}

// Under a manager that speaks EWMH the request goes through it, which
// raises the window and keeps its own idea of the active window; any other
// manager is bypassed, as without one.
void TDesktopX11::Activate(Time Now) {
    if (!FEwmh) return TakeFocus(FWindow);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = FWindow;
    request.xclient.message_type = FDisplay.Atoms(_NET_ACTIVE_WINDOW);
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1; // from an application
    request.xclient.data.l[1] = long(Now);
    request.xclient.data.l[2] = long(FOwner);
    XSendEvent(FXDisplay, DefaultRootWindow(FXDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
}

void TDesktopX11::TakeFocus(Window W) {
    TDisplayX11::TIgnoreRefusals refusal(FDisplay);
    XSetInputFocus(FXDisplay, W, RevertToParent, CurrentTime);
}

bool TDesktopX11::FocusChanged(const XFocusChangeEvent& Event) {
    if (Event.detail == NotifyPointer) return false;
    if (Event.type == FocusOut) {
        if (Event.detail == NotifyInferior) return false;
        FHasFocus = false;
        return true;
    }
    FHasFocus = true;
    if (FUrgent) SetHints(true, false);
    if (std::exchange(FModalPending, false) && FEwmh) {
        // A mapped window's state changes through the manager.
        XEvent change{};
        change.xclient.type = ClientMessage;
        change.xclient.window = FWindow;
        change.xclient.message_type = FDisplay.Atoms(_NET_WM_STATE);
        change.xclient.format = 32;
        change.xclient.data.l[0] = 1; // add
        change.xclient.data.l[1] = long(FDisplay.Atoms(_NET_WM_STATE_MODAL));
        change.xclient.data.l[3] = 1; // from an application
        XSendEvent(FXDisplay, DefaultRootWindow(FXDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &change);
    }
    return false;
}

void TDesktopX11::FocusNotGranted() {
    if (!FHasFocus) SetHints(true, true);
}

void TDesktopX11::OtherFocused() {
    if (!FWindow) return;
    // The user has just acted; a manager grants a request only from later on.
    const Time now = FDisplay.ServerTime(FWindow);
    // Mapping a minimised window asks the manager to show it again; EWMH's
    // activation does too.
    XMapRaised(FXDisplay, FWindow);
    if (FEwmh || FMapped) Activate(now);
    else FWantsFocus = true;
}

void TDesktopX11::SetHints(bool Input, bool Urgent) {
    XWMHints* hints = XGetWMHints(FXDisplay, FWindow);
    XWMHints none{};
    XWMHints& h = hints ? *hints : none;
    h.flags |= InputHint;
    h.input = Input;
    h.flags = Urgent ? h.flags | XUrgencyHint : h.flags & ~XUrgencyHint;
    XSetWMHints(FXDisplay, FWindow, &h);
    if (hints) XFree(hints);
    FUrgent = Urgent;
}
