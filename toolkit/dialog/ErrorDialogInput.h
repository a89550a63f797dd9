#pragma once

// What the error box does with its input, free of any window system: a back
// end turns its events into the calls below, draws from the state they leave
// and carries out what they ask for; none decides an answer itself, so every
// box answers a key, a click or a screen reader alike.

#include "ErrorDialogLayout.h"
#include "WidgetSet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Modifiers held with a key, as a bit set.
enum TKeyModifier : unsigned { kmShift = 1, kmControl = 2, kmAlt = 4, kmSuper = 8 };

// A key as the window system reports it. Keysyms are numbered as X11 and
// xkbcommon both number them.
struct TDialogKey {
    std::uint32_t Code = 0;     // the physical key: a press and its release carry the same
    std::uint32_t Sym = 0;      // what the key means in the active layout
    unsigned Modifiers = 0;     // TKeyModifier bits held
    // The key's unshifted keysym in each group (layout) of the keymap, 0
    // where it has none: shortcuts are found by these, whatever the layout.
    std::array<std::uint32_t, 4> Groups{};
};

// What an input asks of the back end beyond the state it leaves.
enum TDialogChange : unsigned {
    dcNone = 0,
    dcLook = 1,          // draw the box again
    dcDefaultMoved = 2,  // the default button is another one: tell a screen reader
    dcCopy = 4,          // put ErrorDialogCopyText on the clipboard
};

// How one button is drawn.
struct TButtonLook {
    bool Default = false; // Return answers it; it has the keyboard focus
    bool Hot = false;     // under the pointer, or held down by it
    bool Down = false;    // held down with the pointer over it
};

class TErrorDialogInput {
public:
    // Buttons: where the buttons are, in the coordinates pointer events come in.
    explicit TErrorDialogInput(const std::array<TRect, 2>& Buttons) : FButtons(Buttons) {}

    unsigned KeyPressed(const TDialogKey& Key);
    unsigned KeyReleased(const TDialogKey& Key);
    // The box may get keys now (it got the keyboard, or the pointer while the
    // keyboard follows it), with Held down: those not pressed here were
    // pressed for someone else, and answer nothing until let go, however
    // often the server repeats them; a screen reader's key among them is
    // held for it.
    unsigned KeyboardEntered(std::span<const TDialogKey> Held);
    // The box lost the keyboard: keys held now are forgotten with their
    // releases, which go elsewhere.
    unsigned KeyboardLeft();
    unsigned PointerMoved(int X, int Y);
    unsigned PointerLeft();
    unsigned PointerPressed(int X, int Y);
    unsigned PointerReleased(int X, int Y);
    // The window system asks to close the box: the same as Cancel.
    unsigned CloseRequested();
    // A screen reader's click on Button (OKButton or CancelButton).
    unsigned Click(int Button);

    int DefaultButton() const noexcept { return FDefault; }
    TButtonLook Look(int Button) const noexcept;
    const std::optional<TModalResult>& Answer() const noexcept { return FAnswer; }

private:
    static constexpr int NoButton = -1;
    int ButtonAt(int X, int Y) const noexcept;
    unsigned MoveDefault(int Step);
    unsigned Choose(int Button);

    std::array<TRect, 2> FButtons;
    int FDefault = OKButton, FHot = NoButton, FPressed = NoButton;
    // The key that answers on its release, pressed while the box had the keyboard.
    std::uint32_t FAnswerCode = 0, FAnswerSym = 0;
    // Keys a screen reader holds as its own modifier (Insert, Caps Lock).
    std::array<std::uint32_t, 4> FReaderKeys{};
    // Keys that were down when the box got the keyboard, and are still.
    std::vector<std::uint32_t> FHeldBefore;
    std::optional<TModalResult> FAnswer;
};
