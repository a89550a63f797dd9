#pragma once

// What a dialog of ours does among the other programs on the desktop: the
// monitor it comes up on, the window it belongs to, and how it gets the
// keyboard without taking it from a program the user works in. Its Xlib
// calls are among those looked up when first made (XlibLate).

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

// One dialog's place among the other programs, from before it is mapped
// until it goes. Under a window manager the dialog asks for the keyboard as
// EWMH says, and only while the program is the one in use (or none is): one
// that comes up while the user works in another program is mapped so that
// the manager leaves the keyboard where it is (_NET_WM_USER_TIME 0), asks for
// attention (the urgency hint) and becomes modal only once it has the
// keyboard, so that a key typed for the other program never answers it.
// Without a manager it takes the keyboard itself, or no key would reach it.
class TDesktopX11 {
public:
    // For a dialog of Owner, a window of ours on screen, or of none (None).
    TDesktopX11(TDisplayX11& Display, Window Owner);

    // A window manager runs: some client redirects the root window's
    // substructure, which only a manager does, whether or not it speaks EWMH.
    bool Managed() const noexcept { return FManaged; }

    // Where the dialog goes: the monitor that holds the owner, or without one the pointer.
    TRect DialogMonitor();

    // Sets what the window manager reads as it maps W, the unmapped dialog:
    // whose dialog it is, and how it is to come up.
    void PrepareMap(Window W);
    // W was mapped, or unmapped (minimised, say); Now is the server's time.
    void Mapped(Time Now);
    void Unmapped() noexcept { FMapped = false; }
    // W's focus changed: true when the keyboard left it.
    bool FocusChanged(const XFocusChangeEvent& Event);
    // The manager has not given W the keyboard in the time it had.
    void FocusNotGranted();
    // Another window of ours got the keyboard while W is up: W takes it,
    // brought back first if it was minimised.
    void OtherFocused();

    // Takes the keyboard for W, a window of ours; a refusal (W no longer
    // viewable when the server sees the request) leaves W without it.
    void TakeFocus(Window W);

private:
    Window WindowProperty(Window W, Atom Property);
    bool OtherProgramActive();
    void Activate(Time Now);
    // W's WM_HINTS, with Input and the urgency hint as given.
    void SetHints(bool Input, bool Urgent);

    TDisplayX11& FDisplay;
    Display* FXDisplay;
    Window FOwner, FWindow = None;
    bool FManaged, FEwmh;
    bool FInUse = true, FModalPending = false, FMapped = false, FWasMapped = false;
    bool FHasFocus = false, FUrgent = false, FWantsFocus = false;
};
