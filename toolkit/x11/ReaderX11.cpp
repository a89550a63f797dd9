#include "ReaderX11.h"

#include "Utf8.h"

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
        XLookupString(&Key, latin1, sizeof latin1, &sym, nullptr);
        key.Sym = std::uint32_t(sym);
        // What the key types: Latin-1 keysyms are their characters, and
        // 0x01000000 + U is the character U; any other key goes by its name.
        const char32_t character = (sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF) ? char32_t(sym)
                                   : (sym & 0xFF000000) == 0x01000000                         ? char32_t(sym & 0xFFFFFF)
                                                                                              : 0;
        if (character >= 0x20 && character != 0x7F) {
            AppendUtf8(key.Text, character);
            key.Printable = true;
        } else if (const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr) {
            key.Text = name;
        }
        return Accessibility.KeyConsumed(key);
    } catch (...) {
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
