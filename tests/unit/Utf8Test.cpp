/*
 * Tests the UTF-8 helpers from Utf8.h with GoogleTest. It covers decoding one step at a time,
 * encoding a single code point, and converting whole strings to UTF-32, UTF-16 and repaired UTF-8.
 * Both the decoding and encoding tables are checked through DecodeAll. In every case, each
 * malformed byte becomes one U+FFFD and decoding carries on at the next byte.
 */
#include "Utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks the text by calling DecodeUtf8 at offset i, which returns a code point and the offset to
// resume from. The checks require every step to consume at least one byte and never run past the
// end.
std::u32string DecodeAll(std::string_view Text) {
    std::u32string out;
    for (std::size_t i = 0; i < Text.size();) {
        auto [c, next] = DecodeUtf8(Text, i);
        EXPECT_GT(next, i);
        EXPECT_LE(next, Text.size());
        out += c;
        i = next;
    }
    return out;
}

// For example, "a\xE2\x82" decodes to 'a' followed by two replacements, because each byte of the
// cut-short sequence is replaced on its own. Overlong forms and surrogates likewise give one
// U+FFFD per byte.
TEST(Utf8, DecodesWellFormedTextAndEachBadByteAsOneReplacement) {
    struct {
        const char* Name;
        std::string_view Bytes;
        std::u32string Expected;
    } cases[] = {
        {"ascii", "Form1", U"Form1"},
        {"two bytes", "\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
        {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
        {"four bytes", "\xF0\x9F\x94\xB5", U"\U0001F535"},
        {"stray continuation", "a\x80z", U"a\uFFFDz"},
        {"cut short at the end", "a\xE2\x82", U"a\uFFFD\uFFFD"},
        {"cut short by ascii", "\xE2(x", U"\uFFFD(x"},
        {"overlong two bytes", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"last surrogate", "\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"never a lead byte", "\xF5\xFF", U"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeAll(c.Bytes), c.Expected);
    }
}

TEST(Utf8, EncodesEveryRangeAndReplacesWhatIsNoCharacter) {
    struct {
        char32_t CodePoint;
        std::string_view Expected;
    } cases[] = {
        {U'A', "A"},           {0x7FF, "\xDF\xBF"},      {0xFFFD, "\xEF\xBF\xBD"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendUtf8(out, c.CodePoint);
        EXPECT_EQ(out, c.Expected) << std::hex << unsigned(c.CodePoint);
        // A surrogate or a value past U+10FFFF is encoded as U+FFFD's bytes and would decode to
        // U+FFFD, not to itself. So only the cases without a substitution, plus U+FFFD itself, are
        // round-tripped.
        if (c.Expected != "\xEF\xBF\xBD" || c.CodePoint == 0xFFFD) {
            EXPECT_EQ(DecodeAll(out), std::u32string(1, c.CodePoint));
        }
    }
}

// What the X11 box measures and draws: a 255 byte shows as U+FFFD and the
// text after it is still there.
TEST(Utf8, ToUtf32KeepsWhatFollowsABadByte) {
    // The two 0xFF bytes give two replacements, and "oup" after them is kept.
    EXPECT_EQ(Utf8ToUtf32String("has no property \"Gr\xFF\xFFoup\"."), U"has no property \"Gr\uFFFD\uFFFDoup\".");
    EXPECT_EQ(Utf8ToUtf32String("\xE2\x82\xAC\xE2\x82 \xF0\x9F\x98\x80"), U"\u20AC\uFFFD\uFFFD \U0001F600");
}

TEST(Utf8, ValidUtf8KeepsCharactersAndReplacesEachBadByte) {
    EXPECT_EQ(ValidUtf8("a\xC3\xA9\xF0\x9F\x94\xB5"), "a\xC3\xA9\xF0\x9F\x94\xB5");
    // The lone 0xE9 is followed by 'y', so it yields one replacement. The four-byte lead cut short
    // at the end, "\xF0\x9F", yields two.
    EXPECT_EQ(ValidUtf8("x\xE9y\xF0\x9F"), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ValidUtf8(""), "");
}

TEST(Utf8, ToUtf16UsesSurrogatePairsBeyondTheFirstPlane) {
    EXPECT_EQ(Utf8ToUtf16String("a\xC3\xA9\xF0\x9F\x94\xB5"), u"a\u00E9\U0001F535");
    // The first and the last code point past the first plane, as Windows takes them.
    EXPECT_EQ(Utf8ToUtf16String("\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF"),
              (std::u16string{0xD800, 0xDC00, u'|', 0xDBFF, 0xDFFF}));
    // A bad byte becomes the single UTF-16 unit U+FFFD.
    EXPECT_EQ(Utf8ToUtf16String("\xFF"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16String(""), u"");
}

} // namespace
