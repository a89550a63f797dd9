#include "DesktopX11.h"

#include "DynamicLibrary.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <new>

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

TDesktopX11::TDesktopX11(TDisplayX11& Display) : FDisplay(Display), FXDisplay(Display.XDisplay()) {}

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

bool TDesktopX11::WindowManagerRunning() {
    // The root names a window of the manager's, which names itself: a name
    // left behind by a manager that has gone names nothing, or another window.
    const Atom check = FDisplay.Atoms(_NET_SUPPORTING_WM_CHECK);
    Window manager = WindowProperty(DefaultRootWindow(FXDisplay), check);
    if (manager == None) return false;
    TDisplayX11::TIgnoreRefusals gone(FDisplay);
    return WindowProperty(manager, check) == manager;
}

TRect TDesktopX11::DialogMonitor(Window Owner) {
    const std::vector<TRect> monitors = MonitorsX11(FXDisplay);
    Window root = DefaultRootWindow(FXDisplay), child = None;
    if (Owner) {
        // The owner may have gone since the last event said otherwise.
        TDisplayX11::TIgnoreRefusals gone(FDisplay);
        Window ownerRoot = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(FXDisplay, Owner, &ownerRoot, &x, &y, &width, &height, &border, &depth) &&
            XTranslateCoordinates(FXDisplay, Owner, root, 0, 0, &x, &y, &child))
            return MonitorOf(monitors, TRect::Bounds(x, y, int(width), int(height)));
    }
    int x = 0, y = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (XQueryPointer(FXDisplay, root, &root, &child, &x, &y, &winX, &winY, &mask)) return MonitorAt(monitors, x, y);
    return monitors.front();
}

void TDesktopX11::SetDialogOwner(Window W, Window Owner) {
    XSizeHints* size = XAllocSizeHints();
    if (!size) throw std::bad_alloc();
    long supplied = 0;
    XGetWMNormalHints(FXDisplay, W, size, &supplied);
    // A place of the program's choosing, not the user's.
    size->flags = (size->flags & ~(USPosition | USSize)) | PPosition | PSize;
    XSetWMNormalHints(FXDisplay, W, size);
    XFree(size);
    XSetTransientForHint(FXDisplay, W, Owner);
    Atom modal = FDisplay.Atoms(_NET_WM_STATE_MODAL);
    XChangeProperty(FXDisplay, W, FDisplay.Atoms(_NET_WM_STATE), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&modal), 1);
}

void TDesktopX11::RequestFocus(Window W, Window Owner, bool Managed, Time Now) {
    if (!Managed) {
        // Refused when W is no longer viewable by the time the server sees
        // the request; W then simply has no focus.
        TDisplayX11::TIgnoreRefusals refusal(FDisplay);
        XSetInputFocus(FXDisplay, W, RevertToParent, CurrentTime);
        return;
    }
    // Only while the user works in this program, or in none: a request on
    // behalf of a window that comes up while another program is in use
    // would take that program's keys, and window managers grant it.
    const Window active = WindowProperty(DefaultRootWindow(FXDisplay), FDisplay.Atoms(_NET_ACTIVE_WINDOW));
    if (active != None && active != W && active != Owner) return;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = W;
    request.xclient.message_type = FDisplay.Atoms(_NET_ACTIVE_WINDOW);
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1; // from an application
    request.xclient.data.l[1] = long(Now);
    request.xclient.data.l[2] = long(Owner);
    XSendEvent(FXDisplay, DefaultRootWindow(FXDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
}

void TDesktopX11::SetUrgent(Window W, bool Urgent) {
    XWMHints* hints = XGetWMHints(FXDisplay, W);
    XWMHints none{};
    XWMHints& h = hints ? *hints : none;
    h.flags = Urgent ? h.flags | XUrgencyHint : h.flags & ~XUrgencyHint;
    XSetWMHints(FXDisplay, W, &h);
    if (hints) XFree(hints);
}
