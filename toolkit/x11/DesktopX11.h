#pragma once

// What a dialog of ours does among the other programs on the desktop: the
// monitor it comes up on, the window it belongs to, and how it asks for the
// focus. Its Xlib calls are among those looked up when first made (XlibLate).

#include "DisplayX11.h"

#include <vector>

// The monitors the default screen shows, as RandR reports them; the whole
// screen as one monitor when the server or the machine has no RandR 1.5.
// libXrandr is opened for the call, so that it costs the program's start nothing.
std::vector<TRect> MonitorsX11(Display* D);

// The monitor holding the larger part of Area, or failing that the first.
TRect MonitorOf(const std::vector<TRect>& Monitors, const TRect& Area);
// The monitor holding the point, or failing that the first.
TRect MonitorAt(const std::vector<TRect>& Monitors, int X, int Y);

class TDesktopX11 {
public:
    explicit TDesktopX11(TDisplayX11& Display);

    // A window manager that says so on the root window, as EWMH asks, is running.
    bool WindowManagerRunning();

    // Where a dialog goes: the monitor that holds Owner, or without one (None) the pointer.
    TRect DialogMonitor(Window Owner);

    // Makes the unmapped W a modal dialog of Owner, which the window manager
    // places over it.
    void SetDialogOwner(Window W, Window Owner);

    // Asks for the focus for W, just mapped, at server time Now. Under a
    // window manager (Managed) W has asked by its input hint already, and the
    // manager's policy decides; W asks it again only while the program is the
    // active one. Taking the focus would steal the keys of a program the user
    // works in. Without a manager W takes the focus itself, or no key reaches it.
    void RequestFocus(Window W, Window Owner, bool Managed, Time Now);

    // Sets or clears W's urgency hint: the window wants the user's attention.
    void SetUrgent(Window W, bool Urgent);

private:
    Window WindowProperty(Window W, Atom Property);

    TDisplayX11& FDisplay;
    Display* FXDisplay;
};
