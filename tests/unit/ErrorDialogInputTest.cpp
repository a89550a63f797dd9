/*
 * Drives TErrorDialogInput, the input logic of a two-button error box, with scripted key, pointer,
 * focus and screen-reader steps. It checks the answer, the default button, how many steps asked
 * for a copy, and the change bits and button looks the back ends redraw from. Each case builds a
 * fresh box over the same two rectangles and feeds its steps in order, so state carries over only
 * within a case. Keys made by K use their keysym as the keycode, so a press and its release match
 * unless a case sets the code itself.
 */
#include "ErrorDialogInput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// OKX=120 lies between 100 and 175, CancelX=200 between 185 and 260, OutsideX=20 to the left of
// both, and ButtonY=110 between 100 and 123; the cases point at buttons through these values.
const std::array<TRect, 2> Buttons{TRect{100, 100, 175, 123}, TRect{185, 100, 260, 123}};
constexpr int OKX = 120, CancelX = 200, ButtonY = 110, OutsideX = 20;

// X keysym values for the keys the cases press. The keypad, Insert and CapsLock entries let the
// table tell keypad navigation, keypad digits and a screen reader's keys apart.
enum : std::uint32_t {
    Return = 0xFF0D, KeypadEnter = 0xFF8D, Space = 0x20, Escape = 0xFF1B, Tab = 0xFF09, LeftTab = 0xFE20,
    ArrowLeft = 0xFF51, ArrowUp = 0xFF52, ArrowRight = 0xFF53, ArrowDown = 0xFF54, Insert = 0xFF63, KeypadInsert = 0xFF9E,
    KeypadLeft = 0xFF96, KeypadRight = 0xFF98, KeypadUp = 0xFF97, KeypadDown = 0xFF99, Keypad4 = 0xFFB4,
    CapsLock = 0xFFE5, LatinC = 'c', LatinX = 'x', CyrillicEs = 0x6D3, GreekPsi = 0x7F8,
};

// One scripted input. Key is used by Press, Release and Enter, X and Y by the pointer steps, and a
// Click carries its button index in X.
struct TStep {
    enum { Press, Release, Move, Leave, Down, Up, Close, Click, Unfocus, Enter } Kind;
    TDialogKey Key{};
    int X = 0, Y = 0;
};

// A key whose keycode is its keysym, so that press and release match.
TDialogKey K(std::uint32_t Sym, unsigned Modifiers = 0, std::array<std::uint32_t, 4> Groups = {}) {
    // When no groups are given, the keysym alone fills group 0: K(Return) has Code 0xFF0D and
    // Groups {0xFF0D, 0, 0, 0}.
    if (Groups == std::array<std::uint32_t, 4>{}) Groups[0] = Sym;
    // Every keysym here fits in 16 bits, so the mask makes the code equal the keysym. Cases that
    // need a keycode apart from the keysym, such as the Greek-only keymap, build TDialogKey
    // directly.
    return {.Code = Sym & 0xFFFF, .Sym = Sym, .Modifiers = Modifiers, .Groups = Groups};
}
TStep Press(TDialogKey Key) { return {TStep::Press, Key}; }
TStep Release(TDialogKey Key) { return {TStep::Release, Key}; }
// A key typed: pressed and released with the same modifiers.
std::vector<TStep> Type(std::uint32_t Sym, unsigned Modifiers = 0) { return {Press(K(Sym, Modifiers)), Release(K(Sym, Modifiers))}; }
TStep Move(int X, int Y = ButtonY) { return {TStep::Move, {}, X, Y}; }
TStep Down(int X, int Y = ButtonY) { return {TStep::Down, {}, X, Y}; }
TStep Up(int X, int Y = ButtonY) { return {TStep::Up, {}, X, Y}; }
// A screen reader's click names the button by its index, not by a position; Reader(2) names no
// button.
TStep Reader(int Button) { return {TStep::Click, {}, Button}; }
// The box gets the keyboard with Key already down.
TStep Held(TDialogKey Key) { return {TStep::Enter, Key}; }

// Joins step lists. A is taken by value, so chains such as Type(Tab) + Type(Return) leave their
// operands unchanged.
std::vector<TStep> operator+(std::vector<TStep> A, const std::vector<TStep>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

constexpr auto OK = TModalResult::OK, Cancel = TModalResult::Cancel;

// An Answer of nullopt means the steps must leave the box unanswered. Default is the expected
// default button afterwards: OK unless Tab, the arrows or a pointer press moved it. Copies is the
// expected number of steps whose change had dcCopy.
struct TCase {
    std::string Name;
    std::vector<TStep> Steps;
    std::optional<TModalResult> Answer;
    int Default = OKButton;
    int Copies = 0;
};

// The rules the table pins down: a key answers on its release, and only if this box saw its press
// while it had the keyboard. A key already down when the box gets the keyboard, and that key's
// repeats, answer nothing, unless the box saw its own press first. Ctrl, Alt or Super, or Insert
// or CapsLock held down, keep a key from answering, but Shift does not. The first answer stands.
TEST(ErrorDialogInput, EventSequencesGiveTheirAnswer) {
    // Ctrl+C is found in any group of the key, or, on a Greek-only keymap, by the keycode the case
    // gives. It counts on the press and moves neither the answer nor the default. A pointer
    // answers only when released on the button it was pressed on, and the press alone makes that
    // button the default.
    const TCase cases[] = {
        // Keys that answer, on their release.
        {"Return", Type(Return), OK},
        {"keypad Enter", Type(KeypadEnter), OK},
        {"space", Type(Space), OK},
        {"Escape", Type(Escape), Cancel},
        {"Return after Tab", Type(Tab) + Type(Return), Cancel, CancelButton},
        {"Escape with Cancel the default", Type(Tab) + Type(Escape), Cancel, CancelButton},
        {"the press alone", {Press(K(Return))}, std::nullopt},
        {"a key held before the box came up", {Release(K(Return))}, std::nullopt},
        {"a key released after the box lost the keyboard", {Press(K(Return)), {TStep::Unfocus}, Release(K(Return))},
         std::nullopt},
        {"Return pressed, Escape released", {Press(K(Return)), Release(K(Escape))}, std::nullopt},
        {"Return held as the box gets the keyboard, repeating",
         {Held(K(Return)), Press(K(Return)), Press(K(Return)), Release(K(Return))}, std::nullopt},
        {"Return typed after the held one is let go", std::vector{Held(K(Return)), Release(K(Return))} + Type(Return), OK},
        {"Return pressed here, then the pointer comes in with it down",
         {Press(K(Return)), Held(K(Return)), Press(K(Return)), Release(K(Return))}, OK},
        {"Return typed once the held one went up elsewhere",
         std::vector{Held(K(Return)), TStep{TStep::Unfocus}, Held(K(Space))} + Type(Return), OK},
        {"Escape typed while another held key repeats", std::vector{Held(K(Return)), Press(K(Return))} + Type(Escape), Cancel},
        // Moving the default.
        {"Tab twice", Type(Tab) + Type(Tab), std::nullopt, OKButton},
        {"Shift+Tab", Type(Tab, kmShift), std::nullopt, CancelButton},
        {"ISO_Left_Tab", Type(LeftTab, kmShift), std::nullopt, CancelButton},
        {"Right, then Left", Type(ArrowRight) + Type(ArrowLeft), std::nullopt, OKButton},
        {"Down", Type(ArrowDown), std::nullopt, CancelButton},
        {"Up", Type(ArrowUp), std::nullopt, CancelButton},
        {"keypad Right, then keypad Left (Num Lock off)", Type(KeypadRight) + Type(KeypadLeft), std::nullopt, OKButton},
        {"keypad Down, keypad Up", Type(KeypadDown) + Type(KeypadUp) + Type(KeypadUp), std::nullopt, CancelButton},
        {"keypad 4 (Num Lock on) is a digit", Type(Keypad4), std::nullopt, OKButton},
        {"an unknown key", Type(LatinX), std::nullopt},
        // Another program's or the screen reader's commands.
        {"Ctrl+Return", Type(Return, kmControl), std::nullopt},
        {"Alt+Return", Type(Return, kmAlt), std::nullopt},
        {"Super+space", Type(Space, kmSuper), std::nullopt},
        {"Ctrl+Escape", Type(Escape, kmControl), std::nullopt},
        {"Alt+Tab", Type(Tab, kmAlt), std::nullopt},
        {"Shift+Return", Type(Return, kmShift), OK},
        {"Return released with Ctrl down", {Press(K(Return)), Release(K(Return, kmControl))}, std::nullopt},
        {"Insert+Space", {Press(K(Insert)), Press(K(Space)), Release(K(Space)), Release(K(Insert))}, std::nullopt},
        {"keypad Insert+Tab", {Press(K(KeypadInsert)), Press(K(Tab)), Release(K(Tab)), Release(K(KeypadInsert))},
         std::nullopt},
        {"CapsLock+Return", {Press(K(CapsLock)), Press(K(Return)), Release(K(Return)), Release(K(CapsLock))},
         std::nullopt},
        {"Return, Insert pressed before its release", {Press(K(Return)), Press(K(Insert)), Release(K(Return))},
         std::nullopt},
        {"Return after the reader's key is let go", Type(Insert) + Type(Return), OK},
        {"Return after the box lost the keyboard with Insert down",
         {Press(K(Insert)), {TStep::Unfocus}, Press(K(Return)), Release(K(Return))}, OK},
        {"Return while Insert is still held from before the box got the keyboard",
         std::vector{Press(K(Insert)), TStep{TStep::Unfocus}, Held(K(Insert))} + Type(Return), std::nullopt},
        {"Return after Insert held from before is let go", std::vector{Held(K(Insert)), Release(K(Insert))} + Type(Return), OK},
        // Copying.
        {"Ctrl+C", Type(LatinC, kmControl), std::nullopt, OKButton, 1},
        {"Ctrl+Shift+C", Type('C', kmControl | kmShift), std::nullopt, OKButton, 1},
        {"Ctrl+Insert", Type(Insert, kmControl), std::nullopt, OKButton, 1},
        {"Ctrl+C on a Cyrillic layout",
         {Press(K(CyrillicEs, kmControl, {LatinC, CyrillicEs})), Release(K(CyrillicEs, kmControl, {LatinC, CyrillicEs}))},
         std::nullopt, OKButton, 1},
        {"Ctrl+C on a Greek layout listed first", {Press(K(GreekPsi, kmControl, {GreekPsi, LatinC}))}, std::nullopt,
         OKButton, 1},
        {"Ctrl+C on a keymap of Greek alone: the key at C's place",
         {Press({.Code = 54, .Sym = GreekPsi, .Modifiers = kmControl, .Groups = {GreekPsi}})}, std::nullopt, OKButton, 1},
        {"Ctrl and another key on a keymap of Greek alone",
         {Press({.Code = 53, .Sym = 0x7F7, .Modifiers = kmControl, .Groups = {0x7F7}})}, std::nullopt},
        {"Ctrl+Alt+C", Type(LatinC, kmControl | kmAlt), std::nullopt},
        {"C alone", Type(LatinC), std::nullopt},
        {"Ctrl+X", Type(LatinX, kmControl), std::nullopt},
        // The pointer.
        {"click on OK", {Move(OKX), Down(OKX), Up(OKX)}, OK},
        {"click on Cancel", {Move(CancelX), Down(CancelX), Up(CancelX)}, Cancel, CancelButton},
        {"click with no move first", {Down(CancelX), Up(CancelX)}, Cancel, CancelButton},
        {"released outside the button", {Down(CancelX), Up(OutsideX)}, std::nullopt, CancelButton},
        {"released on the other button", {Down(CancelX), Up(OKX)}, std::nullopt, CancelButton},
        {"pressed outside, released on a button", {Down(OutsideX), Up(OKX)}, std::nullopt},
        {"released back on the pressed button", {Down(OKX), Move(OutsideX), Move(OKX), Up(OKX)}, OK},
        // The window system and screen readers.
        {"close request", {{TStep::Close}}, Cancel},
        {"reader's click on Cancel", {Reader(CancelButton)}, Cancel},
        {"reader's click on OK with Cancel the default", Type(Tab) + std::vector{Reader(OKButton)}, OK, CancelButton},
        {"reader's click on no button", {Reader(2)}, std::nullopt},
        {"the first answer stands", Type(Escape) + Type(Return), Cancel},
    };
    // A fresh box for each case, so no answer, default or held key carries over between cases.
    for (const TCase& c : cases) {
        TErrorDialogInput box(Buttons);
        int copies = 0;
        for (const TStep& s : c.Steps) {
            unsigned change = dcNone;
            switch (s.Kind) {
            case TStep::Press: change = box.KeyPressed(s.Key); break;
            case TStep::Release: change = box.KeyReleased(s.Key); break;
            case TStep::Move: change = box.PointerMoved(s.X, s.Y); break;
            case TStep::Leave: change = box.PointerLeft(); break;
            case TStep::Down: change = box.PointerPressed(s.X, s.Y); break;
            case TStep::Up: change = box.PointerReleased(s.X, s.Y); break;
            case TStep::Close: change = box.CloseRequested(); break;
            case TStep::Click: change = box.Click(s.X); break;
            case TStep::Unfocus: change = box.KeyboardLeft(); break;
            // KeyboardEntered takes the keys down at that moment as a span; each step gives just
            // one.
            case TStep::Enter: change = box.KeyboardEntered(std::span(&s.Key, 1)); break;
            }
            // Counts steps, not bits: a step whose change includes dcCopy adds one, whatever other
            // bits it also sets.
            copies += (change & dcCopy) != 0;
        }
        EXPECT_EQ(box.Answer(), c.Answer) << c.Name;
        EXPECT_EQ(box.DefaultButton(), c.Default) << c.Name;
        EXPECT_EQ(copies, c.Copies) << c.Name;
    }
}

// What the back ends redraw and tell a screen reader from.
TEST(ErrorDialogInput, ChangesAndLooksFollowThePointerAndTheDefault) {
    TErrorDialogInput box(Buttons);
    // Outside both buttons nothing changes, so a back end has nothing to redraw.
    EXPECT_EQ(box.PointerMoved(OutsideX, ButtonY), unsigned(dcNone));
    EXPECT_EQ(box.PointerMoved(CancelX, ButtonY), unsigned(dcLook));
    EXPECT_TRUE(box.Look(CancelButton).Hot);
    EXPECT_FALSE(box.Look(CancelButton).Down);
    // The press makes Cancel the default and shows it down, hence both bits.
    EXPECT_EQ(box.PointerPressed(CancelX, ButtonY), unsigned(dcLook | dcDefaultMoved));
    EXPECT_TRUE(box.Look(CancelButton).Down);
    EXPECT_TRUE(box.Look(CancelButton).Default);
    EXPECT_FALSE(box.Look(OKButton).Default);
    // Dragged off, the button stays hot but no longer looks pressed.
    box.PointerMoved(OutsideX, ButtonY);
    EXPECT_TRUE(box.Look(CancelButton).Hot);
    EXPECT_FALSE(box.Look(CancelButton).Down);
    // Released off the button: there is no answer, and the button is no longer hot.
    box.PointerReleased(OutsideX, ButtonY);
    EXPECT_FALSE(box.Look(CancelButton).Hot);
    // Nothing is hot any more, so the pointer leaving changes nothing.
    EXPECT_EQ(box.PointerLeft(), unsigned(dcNone));
    // Tab moves the default from Cancel, where the press put it, back to OK.
    EXPECT_EQ(box.KeyPressed(K(Tab)), unsigned(dcLook | dcDefaultMoved));
    // Return answers only on its release, so its press alone changes nothing and the box stays
    // unanswered.
    EXPECT_EQ(box.KeyPressed(K(Return)), unsigned(dcNone));
    EXPECT_FALSE(box.Answer());
}

} // namespace
