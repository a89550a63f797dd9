#include "ErrorDialogInput.h"

#include <algorithm>
#include <utility>

namespace {

// The keysyms the box knows, numbered as X11 and xkbcommon number them.
enum : std::uint32_t {
    SymSpace = 0x0020,
    SymLatinC = 0x0063,
    SymCapitalC = 0x0043,
    SymTab = 0xFF09,
    SymReturn = 0xFF0D,
    SymEscape = 0xFF1B,
    SymLeft = 0xFF51,
    SymUp = 0xFF52,
    SymRight = 0xFF53,
    SymDown = 0xFF54,
    SymInsert = 0xFF63,
    SymKeypadEnter = 0xFF8D,
    SymKeypadLeft = 0xFF96, // the keypad's arrows with Num Lock off
    SymKeypadUp = 0xFF97,
    SymKeypadRight = 0xFF98,
    SymKeypadDown = 0xFF99,
    SymKeypadInsert = 0xFF9E,
    SymCapsLock = 0xFFE5,
    SymLeftTab = 0xFE20, // Shift+Tab
};

constexpr std::array<TModalResult, 2> Results{TModalResult::OK, TModalResult::Cancel};

bool IsLatin(std::uint32_t Sym) { return Sym >= SymSpace && Sym < 0x100; }

// Where a PC keyboard has its C key, as X11 and xkbcommon number keys.
constexpr std::uint32_t PcKeycodeC = 54;

// The key's Latin letter, whatever the active layout: the active layout's
// own where that is Latin, else the first Latin one among the keymap's
// groups. A keymap with no Latin group at all (Greek alone) still has its
// letters where a PC keyboard has them: C at C's place.
std::uint32_t LatinSymOf(const TDialogKey& Key) {
    if (IsLatin(Key.Sym)) return Key.Sym;
    auto latin = std::find_if(Key.Groups.begin(), Key.Groups.end(), IsLatin);
    if (latin != Key.Groups.end()) return *latin;
    return Key.Code == PcKeycodeC ? std::uint32_t(SymLatinC) : 0;
}

// Insert and Caps Lock are the keys screen readers hold for their own commands.
bool IsReaderModifier(std::uint32_t Sym) {
    return Sym == SymInsert || Sym == SymKeypadInsert || Sym == SymCapsLock;
}

bool AnswersOnRelease(std::uint32_t Sym) {
    return Sym == SymReturn || Sym == SymKeypadEnter || Sym == SymSpace || Sym == SymEscape;
}

constexpr unsigned CommandModifiers = kmControl | kmAlt | kmSuper;

} // namespace

unsigned TErrorDialogInput::KeyPressed(const TDialogKey& Key) {
    if (std::find(FHeldBefore.begin(), FHeldBefore.end(), Key.Code) != FHeldBefore.end()) return dcNone;
    const bool readerKeyHeld =
        std::any_of(FReaderKeys.begin(), FReaderKeys.end(), [](std::uint32_t Code) { return Code != 0; });
    if (IsReaderModifier(Key.Sym)) {
        auto free = std::find(FReaderKeys.begin(), FReaderKeys.end(), 0u);
        if (free != FReaderKeys.end() && std::find(FReaderKeys.begin(), FReaderKeys.end(), Key.Code) == FReaderKeys.end())
            *free = Key.Code;
    }
    // As a Windows message box copies: Ctrl+C on any layout, and Ctrl+Insert.
    if ((Key.Modifiers & CommandModifiers) == kmControl) {
        const std::uint32_t latin = LatinSymOf(Key);
        if (latin == SymLatinC || latin == SymCapitalC || Key.Sym == SymInsert || Key.Sym == SymKeypadInsert)
            return dcCopy;
    }
    // A key with a command modifier or a screen reader's held is somebody
    // else's command, never an answer.
    if ((Key.Modifiers & CommandModifiers) || readerKeyHeld) return dcNone;
    if (AnswersOnRelease(Key.Sym)) {
        // Answered on release, and only for a key pressed here: the release
        // of a key pressed before the box came up must not answer it, and
        // whoever sent the key is done with the window before it goes.
        FAnswerCode = Key.Code;
        FAnswerSym = Key.Sym;
        return dcNone;
    }
    switch (Key.Sym) {
    case SymTab:
        return MoveDefault(Key.Modifiers & kmShift ? -1 : 1);
    case SymLeftTab:
    case SymLeft:
    case SymUp:
    case SymKeypadLeft:
    case SymKeypadUp:
        return MoveDefault(-1);
    case SymRight:
    case SymDown:
    case SymKeypadRight:
    case SymKeypadDown:
        return MoveDefault(1);
    default:
        return dcNone;
    }
}

unsigned TErrorDialogInput::KeyReleased(const TDialogKey& Key) {
    std::replace(FReaderKeys.begin(), FReaderKeys.end(), Key.Code, 0u);
    std::erase(FHeldBefore, Key.Code);
    if (Key.Code == 0 || Key.Code != FAnswerCode) return dcNone;
    FAnswerCode = 0;
    const bool readerKeyHeld =
        std::any_of(FReaderKeys.begin(), FReaderKeys.end(), [](std::uint32_t Code) { return Code != 0; });
    if ((Key.Modifiers & CommandModifiers) || readerKeyHeld) return dcNone;
    return FAnswerSym == SymEscape ? Choose(CancelButton) : Choose(FDefault);
}

unsigned TErrorDialogInput::KeyboardEntered(std::span<const TDialogKey> Held) {
    for (const TDialogKey& key : Held) {
        // A key pressed here, or already known held, stays what it is.
        const auto known = [&key](const auto& Codes) {
            return std::find(Codes.begin(), Codes.end(), key.Code) != Codes.end();
        };
        if (key.Code == FAnswerCode || known(FHeldBefore) || known(FReaderKeys)) continue;
        FHeldBefore.push_back(key.Code);
        auto free = std::find(FReaderKeys.begin(), FReaderKeys.end(), 0u);
        if (IsReaderModifier(key.Sym) && free != FReaderKeys.end()) *free = key.Code;
    }
    return dcNone;
}

unsigned TErrorDialogInput::KeyboardLeft() {
    FAnswerCode = 0;
    FReaderKeys = {};
    FHeldBefore.clear();
    return dcNone;
}

unsigned TErrorDialogInput::PointerMoved(int X, int Y) {
    const int hot = ButtonAt(X, Y);
    if (hot == FHot) return dcNone;
    FHot = hot;
    return dcLook;
}

unsigned TErrorDialogInput::PointerLeft() {
    if (FHot == NoButton) return dcNone;
    FHot = NoButton;
    return dcLook;
}

unsigned TErrorDialogInput::PointerPressed(int X, int Y) {
    FHot = FPressed = ButtonAt(X, Y);
    unsigned change = dcLook;
    if (FPressed != NoButton && FPressed != FDefault) {
        FDefault = FPressed;
        change |= dcDefaultMoved;
    }
    return change;
}

unsigned TErrorDialogInput::PointerReleased(int X, int Y) {
    FHot = ButtonAt(X, Y);
    if (FPressed == NoButton) return dcLook;
    const int pressed = std::exchange(FPressed, NoButton);
    return FHot == pressed ? Choose(pressed) | dcLook : dcLook;
}

unsigned TErrorDialogInput::CloseRequested() { return Choose(CancelButton); }

unsigned TErrorDialogInput::Click(int Button) {
    return Button == OKButton || Button == CancelButton ? Choose(Button) : dcNone;
}

TButtonLook TErrorDialogInput::Look(int Button) const noexcept {
    return {.Default = FDefault == Button,
            .Hot = FHot == Button || FPressed == Button,
            .Down = FPressed == Button && FHot == Button};
}

int TErrorDialogInput::ButtonAt(int X, int Y) const noexcept {
    for (int i : {OKButton, CancelButton}) {
        const TRect& r = FButtons[std::size_t(i)];
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
    }
    return NoButton;
}

unsigned TErrorDialogInput::MoveDefault(int Step) {
    const int count = int(FButtons.size());
    FDefault = ((FDefault + Step) % count + count) % count;
    return dcLook | dcDefaultMoved;
}

unsigned TErrorDialogInput::Choose(int Button) {
    // The first answer stands: whatever comes after it is for a box that is going.
    if (!FAnswer) FAnswer = Results[std::size_t(Button)];
    return dcNone;
}
