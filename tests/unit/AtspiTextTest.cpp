/*
 * Checks how the error box's accessible text is cut into characters, words, sentences, lines and
 * paragraphs, and how bytes that are not valid UTF-8 are counted. Each case turns a range from
 * TAccessibleText into a TPiece, the sliced text with its two offsets, so a wrong slice and a
 * wrong offset both show.
 */
#include "AtspiText.h"

#include <gtest/gtest.h>

namespace {

// The box's text as the error path writes it: a message, an empty line, two lines.
constexpr std::string_view Box = "It failed. See the log.\n\nPress OK to go on.\nPress Cancel to end.";

// A cut as it would go on the bus, compared field by field by the defaulted ==.
struct TPiece {
    std::string Text;
    std::int32_t Start, End;
    bool operator==(const TPiece&) const = default;
};

// Lets GoogleTest print a mismatch as quoted text and Start-End, e.g. "f" 3-4.
std::ostream& operator<<(std::ostream& Out, const TPiece& P) {
    return Out << '"' << P.Text << "\" " << P.Start << '-' << P.End;
}

TPiece Cut(const TAccessibleText& Text, TTextRange R) { return {Text.Slice(R), R.Start, R.End}; }

TEST(AtspiText, CutsAsAtSpiSays) {
    using B = TTextBoundary;
    using G = TTextGranularity;
    const TAccessibleText t(Box);
    // Offsets count characters and are found in the text itself, so the expected ranges follow any
    // change to Box: press is 25, cancel 44, and Count() is 64.
    const std::int32_t press = std::int32_t(Box.find("Press OK")), cancel = std::int32_t(Box.find("Press Cancel"));
    // Each range is computed as the table is built. The edges: an offset past the end gives the
    // empty piece 0-0, and Before on the first line gives 0-0, but After on the last line gives
    // Count()-Count().
    const struct {
        const char* Name;
        TTextRange Got;
        TPiece Expected;
    } cases[] = {
        {"a character", t.Around(3, B::Char), {"f", 3, 4}},
        {"the last character for the offset at the end", t.Around(t.Count(), B::Char), {".", t.Count() - 1, t.Count()}},
        {"past the end", t.Around(t.Count() + 1, B::Char), {"", 0, 0}},
        {"a word and the space after it", t.Around(4, B::WordStart), {"failed. ", 3, 11}},
        {"a word and the space before it", t.Around(4, B::WordEnd), {" failed", 2, 9}},
        {"a sentence up to the next", t.Around(12, B::SentenceStart), {"See the log.\n\n", 11, 25}},
        {"a sentence ended by a line's end", t.Around(press + 2, B::SentenceEnd), {"\n\nPress OK to go on.", 23, press + 18}},
        {"a line with its break", t.Around(press + 2, B::LineStart), {"Press OK to go on.\n", press, cancel}},
        {"the empty line", t.Around(24, B::LineStart), {"\n", 24, 25}},
        {"the break ending the first line", t.Around(23, B::LineStart), {"It failed. See the log.\n", 0, 24}},
        {"a line with the break before it", t.Around(press, B::LineEnd), {"\nPress OK to go on.", 24, cancel - 1}},
        {"the line before the empty one", t.Before(24, B::LineStart), {"It failed. See the log.\n", 0, 24}},
        {"the line after the empty one", t.After(24, B::LineStart), {"Press OK to go on.\n", press, cancel}},
        {"nothing before the first", t.Before(2, B::LineStart), {"", 0, 0}},
        {"nothing after the last", t.After(cancel + 3, B::LineStart), {"", t.Count(), t.Count()}},
        {"the word at", t.At(press + 7, G::Word), {"OK ", press + 6, press + 9}},
        {"the sentence at", t.At(2, G::Sentence), {"It failed. ", 0, 11}},
        {"the line at the empty line", t.At(24, G::Line), {"\n", 24, 25}},
        {"the paragraph at", t.At(cancel + 1, G::Paragraph), {"Press Cancel to end.", cancel, t.Count()}},
    };
    for (const auto& c : cases) EXPECT_EQ(Cut(t, c.Got), c.Expected) << c.Name;
}

TEST(AtspiText, CountsAndCutsTheTextThatGoesOnTheBus) {
    // Latin-1 bytes: a lead byte cut short, stray continuation bytes; each is one U+FFFD.
    const TAccessibleText t("r\xE9sum\xE9 \xAB" "20\xB0" "C\xBB");
    // Counted in code points after replacement: eight plain characters and five U+FFFD make 13.
    EXPECT_EQ(t.Count(), 13);
    // An end of -1 slices to the end of the text.
    EXPECT_EQ(t.Slice(0, -1), "r\uFFFDsum\uFFFD \uFFFD20\uFFFDC\uFFFD");
    // Offsets count characters, not bytes: 7 is the U+FFFD that stands for the byte before 20.
    EXPECT_EQ(t.Slice(7, 8), "\uFFFD");
    EXPECT_EQ(t.At(std::int32_t(1)), U'\uFFFD');
    // The replacement characters stay inside the word, so the word around offset 3 runs from 0 up
    // to and including its trailing space at 6.
    EXPECT_EQ(Cut(t, t.Around(3, TTextBoundary::WordStart)), (TPiece{"r\uFFFDsum\uFFFD ", 0, 7}));
}

} // namespace
