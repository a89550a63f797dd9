/*
 * Checks the error dialog's layout code against a fixed-width font: how WrapText breaks lines,
 * where LayOutErrorDialog puts the icon, the text and the buttons on screens of several sizes, how
 * a text too tall for the screen is shortened, the pixels of the error icon, and the plain text
 * the dialog copies. Every layout is measured with TFixedMetrics, so each width in the
 * expectations is a character count times 7.
 */
#include "ErrorDialogLayout.h"

#include "Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every character 7 pixels wide, lines 16 pixels high: the 96 dpi size the
// layout's distances are drawn for.
class TFixedMetrics final : public TTextMetrics {
public:
    int Ascent() const noexcept override { return 12; }
    int Descent() const noexcept override { return 4; }
    int TextWidth(std::string_view Text) const override {
        int n = 0;
        // Counts UTF-8 characters rather than bytes by stepping with DecodeUtf8's Next, so a
        // multi-byte character is 7 pixels wide like any other.
        for (std::size_t i = 0; i < Text.size(); i = DecodeUtf8(Text, i).Next) ++n;
        return 7 * n;
    }
};

const TFixedMetrics Font;

using TLines = std::vector<std::string>;

// Each width is given in characters and multiplied by 7 at the call, so 4 means a 28-pixel line.
// An overlong word is cut at the width, and after a short word it first fills the rest of that
// line: "ab cdefgh" at 4 gives "ab c", "defg", "h". Both \r\n and \n end a line, an empty line
// between them stays as "", and an empty text gives one empty line.
TEST(WrapText, BreaksBetweenWordsAtLineBreaksAndInsideOverlongWords) {
    struct {
        const char* Name;
        std::string_view Text;
        int Characters; // the width, in characters
        TLines Expected;
    } cases[] = {
        {"fits", "one two", 20, {"one two"}},
        {"between words", "one two three", 7, {"one two", "three"}},
        {"line breaks of both kinds", "a\r\n\r\nb\nc", 20, {"a", "", "b", "c"}},
        {"overlong word", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"overlong word after a short one", "ab cdefgh", 4, {"ab c", "defg", "h"}},
        {"characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        {"empty", "", 5, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WrapText(c.Text, Font, 7 * c.Characters), c.Expected);
    }
}

// True when Inner lies wholly within Outer; edges that touch count as inside.
bool Inside(const TRect& Inner, const TRect& Outer) {
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
           Inner.Bottom <= Outer.Bottom;
}

// The message of a missing-form failure followed by a blank line and what each button does, the
// same shape the application's error text has; the layouts below are checked against it.
constexpr std::string_view NoFormText =
    "Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. See the global "
    "variable RequireDerivedFormResource.\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill "
    "the program.";

// For each screen, the body above StripTop must hold the icon and the text side by side, and the
// strip below it both buttons in one row with OK left of Cancel.
TEST(ErrorDialogLayout, PartsSitInsideTheBoxWithoutOverlapping) {
    for (auto [width, height] : {std::pair{1024, 768}, {640, 480}, {320, 240}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        TErrorDialogLayout l = LayOutErrorDialog(NoFormText, Font, width, height);
        const TRect box{0, 0, l.Width, l.Height}, body{0, 0, l.Width, l.StripTop},
            strip{0, l.StripTop, l.Width, l.Height};
        EXPECT_TRUE(Inside(l.Icon, body));
        EXPECT_TRUE(Inside(l.Text, body));
        EXPECT_LE(l.Icon.Right, l.Text.Left);
        EXPECT_TRUE(Inside(l.Buttons[OKButton], strip));
        EXPECT_TRUE(Inside(l.Buttons[CancelButton], strip));
        EXPECT_LE(l.Buttons[OKButton].Right, l.Buttons[CancelButton].Left);
        EXPECT_EQ(l.Buttons[OKButton].Top, l.Buttons[CancelButton].Top);
        // The box may not be taller than the screen, and it may be wider than the screen only up
        // to 280 pixels, the larger of the two being the limit.
        EXPECT_TRUE(Inside(box, {0, 0, std::max(width, 280), height}));
        // The text rectangle is exactly as tall as its lines, each LineHeight pixels, so no line
        // is partly shown.
        EXPECT_EQ(l.Text.Height(), int(l.Lines.size()) * l.LineHeight);
        for (const std::string& line : l.Lines) EXPECT_LE(Font.TextWidth(line), l.Text.Width()) << line;
        // Nothing is cut at this length; the narrowest screen wraps the last line.
        EXPECT_TRUE(l.Lines.back().ends_with("the program.")) << l.Lines.back();
    }
}

// The 100 numbered lines plus the blank line and the two button lines make 103 lines, more than
// 600 pixels of 16-pixel lines can hold. Lines must go from the middle and be replaced by a "..."
// line, while the first line and the last three stay.
TEST(ErrorDialogLayout, ATextTooLongForTheScreenLosesItsMiddle) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    // Ends as every failure's text does: what each button does.
    text += "\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
    TErrorDialogLayout l = LayOutErrorDialog(text, Font, 800, 600);
    EXPECT_LE(l.Height, 600);
    // Fewer than 101 lines, the "..." line included, shows that lines were dropped.
    ASSERT_LT(l.Lines.size(), 101u);
    EXPECT_EQ(l.Lines.front(), "line 0");
    EXPECT_NE(std::ranges::find(l.Lines, "..."), l.Lines.end());
    const TLines tail = {"", "Press OK to ignore and risk data corruption.", "Press Cancel to kill the program."};
    // Checked first so that subtracting the tail's size from end() stays inside the vector.
    ASSERT_GE(l.Lines.size(), tail.size());
    EXPECT_EQ(TLines(l.Lines.end() - std::ptrdiff_t(tail.size()), l.Lines.end()), tail);
}

// On a screen too small for the text, the box still fits, with the first line
// (what failed), the last (what Cancel does) and both buttons.
TEST(ErrorDialogLayout, OnASmallScreenTheBoxFitsAndKeepsBothEnds) {
    // These screens are narrower than 280 pixels or only 120 high, so the box must shrink to fit
    // the screen, with the text wrapped and cut as needed.
    for (auto [width, height] : {std::pair{200, 150}, {240, 180}, {320, 120}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        TErrorDialogLayout l = LayOutErrorDialog(NoFormText, Font, width, height);
        EXPECT_LE(l.Width, width);
        EXPECT_LE(l.Height, height);
        EXPECT_TRUE(l.Lines.front().starts_with("Form")) << l.Lines.front();
        EXPECT_TRUE(l.Lines.back().ends_with("program.")) << l.Lines.back();
        EXPECT_NE(std::ranges::find(l.Lines, "..."), l.Lines.end());
        const TRect box{0, 0, l.Width, l.Height};
        EXPECT_TRUE(Inside(l.Buttons[OKButton], box));
        EXPECT_TRUE(Inside(l.Buttons[CancelButton], box));
        EXPECT_LE(l.Buttons[OKButton].Right, l.Buttons[CancelButton].Left);
        for (const std::string& line : l.Lines) EXPECT_LE(Font.TextWidth(line), l.Text.Width()) << line;
        // The text rectangle must not run past the right edge of the shrunken box.
        EXPECT_LE(l.Text.Right, l.Width);
    }
}

TEST(ErrorIcon, IsAWhiteCrossOnARedDiscOverTheBackground) {
    constexpr int Size = 32;
    constexpr TColor Background = 0x00FF00;
    // The pixels come back row-major, Size by Size, which the lambda below indexes as Y * Size +
    // X.
    std::vector<TColor> pixels = ErrorIconPixels(Size, Background);
    ASSERT_EQ(pixels.size(), std::size_t(Size * Size));
    auto at = [&](int X, int Y) { return pixels[std::size_t(Y * Size + X)]; };
    EXPECT_EQ(at(0, 0), Background);            // outside the disc
    EXPECT_EQ(at(Size - 1, Size - 1), Background);
    EXPECT_EQ(at(Size / 2, Size / 2), clWhite); // where the arms cross
    TColor disc = at(Size / 2, 3);              // above the cross, inside the disc
    // Only bounds on the disc's channels are checked, strongly red and weakly green, so its exact
    // shade is left free.
    EXPECT_GT(Red(disc), 0xC0);
    EXPECT_LT(Green(disc), 0x60);
}

// Rules of dashes frame the title, the text and the button row, each section ended by the given
// line ending. The text's own \n breaks are kept as they are, and each button label is followed by
// three spaces.
TEST(ErrorDialogCopyText, IsLaidOutAsAWindowsMessageBoxCopiesItself) {
    EXPECT_EQ(ErrorDialogCopyText("Error", "line one\nline two", "\r\n"),
              "---------------------------\r\nError\r\n---------------------------\r\nline one\nline two\r\n"
              "---------------------------\r\nOK   Cancel   \r\n---------------------------\r\n");
}

} // namespace
