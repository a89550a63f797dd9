/*
 * Keeps the text as UTF-32, so each offset indexes one code point, and answers AT-SPI's text
 * queries by finding cuts. Cuts decides whether a boundary kind falls at a position, PreviousCut
 * and NextCut walk to the nearest cut, and Around, Before and After build ranges from those walks.
 * At by granularity maps each granularity onto one boundary kind. Positions 0 and Count() always
 * cut, so every walk stops at the text's ends.
 */
#include "AtspiText.h"

#include "Utf8.h"

#include <algorithm>

namespace {

bool IsSpace(char32_t C) noexcept {
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f' || C == 0xA0 ||
           (C >= 0x2000 && C <= 0x200B) || C == 0x2028 || C == 0x2029 || C == 0x3000;
}

bool IsTerminal(char32_t C) noexcept { return C == '.' || C == '!' || C == '?' || C == 0x2026 || C == 0x3002; }

// Letters and digits of any script; the punctuation of Latin-1 and the
// general punctuation block are not.
bool IsLetterOrDigit(char32_t C) noexcept {
    if (C < 0x80) return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    if (C < 0x100) return C >= 0xC0 && C != 0xD7 && C != 0xF7;
    // Above Latin-1, everything counts except white space, the general punctuation block and CJK
    // symbols and punctuation, so any other symbol above U+00FF is a word character too.
    return !IsSpace(C) && !(C >= 0x2000 && C <= 0x206F) && !(C >= 0x3000 && C <= 0x303F);
}

} // namespace

TAccessibleText::TAccessibleText(std::string_view Utf8) : FText(Utf8ToUtf32String(Utf8)) {}

// Slice(4, 2) clamps Start to 2 and gives an empty string; Slice(-3, -1) gives the whole text.
std::string TAccessibleText::Slice(std::int32_t Start, std::int32_t End) const {
    const std::int32_t n = Count();
    if (End < 0 || End > n) End = n;
    Start = std::clamp(Start, std::int32_t(0), End);
    std::string out;
    for (std::int32_t i = Start; i < End; ++i) AppendUtf8(out, FText[std::size_t(i)]);
    return out;
}

char32_t TAccessibleText::At(std::int32_t Offset) const noexcept {
    return Offset >= 0 && Offset < Count() ? FText[std::size_t(Offset)] : 0;
}

bool TAccessibleText::IsWordCharacter(std::int32_t Offset) const noexcept {
    // At yields 0 outside the text, which is no letter, so an apostrophe at either end never joins
    // a word.
    const char32_t c = At(Offset);
    if (IsLetterOrDigit(c)) return true;
    // An apostrophe inside a word ("don't") belongs to it.
    return (c == '\'' || c == 0x2019) && IsLetterOrDigit(At(Offset - 1)) && IsLetterOrDigit(At(Offset + 1));
}

// A sentence ends after . ! ? (or …) where white space follows, and where a
// line ends that has no such mark.
bool TAccessibleText::EndsSentence(std::int32_t Position) const noexcept {
    if (Position <= 0 || Position >= Count()) return false;
    const char32_t before = At(Position - 1), after = At(Position);
    // In "Hi. Yo" position 3 ends a sentence ('.' then a space), and in "abc\nd" position 3 does
    // too (a line ending after a non-space); the cut falls before the white space, so the space
    // goes with the next piece.
    return IsSpace(after) && (IsTerminal(before) || (after == '\n' && !IsSpace(before)));
}

bool TAccessibleText::Cuts(std::int32_t Position, TTextBoundary Boundary) const noexcept {
    const std::int32_t n = Count();
    if (Position <= 0 || Position >= n) return true;
    switch (Boundary) {
    case TTextBoundary::Char: return true;
    case TTextBoundary::WordStart: return IsWordCharacter(Position) && !IsWordCharacter(Position - 1);
    case TTextBoundary::WordEnd: return !IsWordCharacter(Position) && IsWordCharacter(Position - 1);
    case TTextBoundary::SentenceEnd: return EndsSentence(Position);
    case TTextBoundary::SentenceStart: {
        // A sentence starts at the first non-space after a run of white space. Walking back over
        // that run finds where the previous sentence must end: in "Hi.  Yo" position 5 walks back
        // to 3, which ends a sentence.
        if (IsSpace(At(Position)) || !IsSpace(At(Position - 1))) return false;
        std::int32_t end = Position;
        while (end > 0 && IsSpace(At(end - 1))) --end;
        return end == 0 || EndsSentence(end);
    }
    case TTextBoundary::LineStart: return At(Position - 1) == '\n';
    case TTextBoundary::LineEnd: return At(Position) == '\n';
    }
    return true;
}

std::int32_t TAccessibleText::PreviousCut(std::int32_t Position, TTextBoundary Boundary) const noexcept {
    while (!Cuts(Position, Boundary)) --Position;
    return Position;
}

std::int32_t TAccessibleText::NextCut(std::int32_t Position, TTextBoundary Boundary) const noexcept {
    while (!Cuts(Position, Boundary)) ++Position;
    return Position;
}

TTextRange TAccessibleText::Around(std::int32_t Offset, TTextBoundary Boundary) const {
    const std::int32_t n = Count();
    if (n == 0 || Offset < 0 || Offset > n) return {};
    const std::int32_t at = std::min(Offset, n - 1);
    // NextCut starts one past at, so the piece holds the character at at even when at itself cuts.
    // In "ab cd" with WordStart, offset 2 gives {0, 3} ("ab "), and offset 3 or 5 gives {3, 5}.
    return {PreviousCut(at, Boundary), NextCut(at + 1, Boundary)};
}

TTextRange TAccessibleText::Before(std::int32_t Offset, TTextBoundary Boundary) const {
    const TTextRange at = Around(Offset, Boundary);
    if (at.Start == 0) return {};
    return {PreviousCut(at.Start - 1, Boundary), at.Start};
}

TTextRange TAccessibleText::After(std::int32_t Offset, TTextBoundary Boundary) const {
    const TTextRange at = Around(Offset, Boundary);
    // Past the last piece the empty range lies at the end, {Count, Count}, not at 0.
    if (at.End >= Count()) return {Count(), Count()};
    return {at.End, NextCut(at.End + 1, Boundary)};
}

TTextRange TAccessibleText::At(std::int32_t Offset, TTextGranularity Granularity) const {
    switch (Granularity) {
    case TTextGranularity::Char: return Around(Offset, TTextBoundary::Char);
    // A word runs from its start to the next word's start, so it carries the spaces that follow
    // it.
    case TTextGranularity::Word: return Around(Offset, TTextBoundary::WordStart);
    case TTextGranularity::Sentence: return Around(Offset, TTextBoundary::SentenceStart);
    case TTextGranularity::Line:
    case TTextGranularity::Paragraph: return Around(Offset, TTextBoundary::LineStart);
    }
    return {};
}
