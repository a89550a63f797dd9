#pragma once

#include "ErrorDialogInput.h"
#include "WaylandClient.h"

#include <cstdint>
#include <span>

class TAccessibility;

// One surface of ours, as the display sees it: it may have a paint due,
// which the loop runs outside the library's callbacks, and it hears of the
// seat's input aimed at it.
class TSurfaceClientWayland {
public:
    // Paints if a paint is due and the compositor is ready for a frame.
    virtual void PaintIfDue() = 0;
    // An output's scale changed; the surface may now want another.
    virtual void OutputsChanged() {}
    // An output's global went: Output is about to be destroyed, and events
    // that name it from now on name nothing.
    virtual void OutputGone(wl_output* /*Output*/) {}
    // A modal loop ran while a paint of this surface could not be shown.
    virtual void ModalEnded() {}
    // Input, in surface coordinates.
    virtual void KeyPressed(const TDialogKey& /*Key*/) {}
    virtual void KeyReleased(const TDialogKey& /*Key*/) {}
    // The surface has the keyboard, with Held down already.
    virtual void KeyboardEntered(std::span<const TDialogKey> /*Held*/) {}
    virtual void KeyboardLeft() {}
    virtual void PointerMoved(double /*X*/, double /*Y*/) {}
    virtual void PointerLeft() {}
    virtual void PointerButton(bool /*Pressed*/) {}

protected:
    ~TSurfaceClientWayland() = default;
};

// Where the seat sends input: the client of a surface, unless a modal loop
// of another surface holds its input back.
class TInputTargetsWayland {
public:
    // nullptr for a surface that is not ours or whose input is held.
    virtual TSurfaceClientWayland* InputTarget(wl_surface* Surface) const noexcept = 0;
    // nullptr for a surface that is not ours; held or not, a surface hears
    // the keyboard come and go.
    virtual TSurfaceClientWayland* ClientOf(wl_surface* Surface) const noexcept = 0;
    // The screen reader's side of the program, which hears each key for a
    // surface of ours before the surface does; nullptr before there is one.
    virtual TAccessibility* Reader() const noexcept = 0;

protected:
    ~TInputTargetsWayland() = default;
};
