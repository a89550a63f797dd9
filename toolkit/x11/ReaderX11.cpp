/*
 * Tells a screen reader about a window's keys and focus. ReaderConsumedKey copies an X key event
 * into a TAccessibleKey and asks Accessibility whether the reader consumed it; FollowForReader
 * selects the focus and key events, then reports whether the window has the keyboard now.
 */
#include "ReaderX11.h"

#include <X11/Xutil.h>

bool ReaderConsumedKey(TAccessibility& Accessibility, XKeyEvent& Key) noexcept {
    if (!Accessibility.Listening()) return false;
    try {
        TAccessibleKey key;
        key.Pressed = Key.type == KeyPress;
        key.Code = Key.keycode;
        key.Modifiers = Key.state;
        key.Time = std::uint32_t(Key.time);
        KeySym sym = NoSymbol;
        char latin1[8];
        // Only the keysym is wanted here; the text written to latin1 goes unused.
        XLookupString(&Key, latin1, sizeof latin1, &sym, nullptr);
        key.Sym = std::uint32_t(sym);
        DescribeKey(key, sym != NoSymbol ? XKeysymToString(sym) : nullptr);
        return Accessibility.KeyConsumed(key);
    } catch (...) {
        // Any failure counts as not consumed, so the window still acts on its key.
        return false;
    }
}

void FollowForReader(TAccessibility& Accessibility, TAccessibleFrame& Frame, Display* D, Window W, long Mask) {
    XSelectInput(D, W, Mask | FocusChangeMask | KeyPressMask | KeyReleaseMask);
    // Asked after the events are selected: a change after the answer comes as an event.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(D, &focus, &revert);
    Accessibility.FrameFocused(Frame, focus == W);
}
