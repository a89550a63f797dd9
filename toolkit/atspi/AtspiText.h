#pragma once

// A text as AT-SPI's Text interface hands it out: offsets count characters
// (code points) of the text as it goes on the bus, valid UTF-8 with U+FFFD
// for each byte that starts no character, so that a count and the text cut
// at any offsets always agree.

#include <cstdint>
#include <string>
#include <string_view>

// What AT-SPI's older calls (GetTextAtOffset, ...Before..., ...After...) cut
// at, numbered as AT-SPI numbers them.
enum class TTextBoundary : std::uint32_t {
    Char, WordStart, WordEnd, SentenceStart, SentenceEnd, LineStart, LineEnd,
};

// What GetStringAtOffset cuts at.
enum class TTextGranularity : std::uint32_t { Char, Word, Sentence, Line, Paragraph };

struct TTextRange {
    std::int32_t Start = 0, End = 0;
};

class TAccessibleText {
public:
    explicit TAccessibleText(std::string_view Utf8);

    std::int32_t Count() const noexcept { return std::int32_t(FText.size()); }
    // The characters from Start to End (-1 or past the end: to the end), as UTF-8.
    std::string Slice(std::int32_t Start, std::int32_t End) const;
    std::string Slice(TTextRange Range) const { return Slice(Range.Start, Range.End); }
    // The character at Offset, 0 outside the text.
    char32_t At(std::int32_t Offset) const noexcept;

    // The piece between two boundaries of the kind asked for that holds
    // Offset (the last piece for the offset at the end), the piece before
    // it, the piece after it; an empty range where there is none.
    TTextRange Around(std::int32_t Offset, TTextBoundary Boundary) const;
    TTextRange Before(std::int32_t Offset, TTextBoundary Boundary) const;
    TTextRange After(std::int32_t Offset, TTextBoundary Boundary) const;
    // The word, sentence, line or paragraph at Offset, from its start to the
    // start of the next one, as GetStringAtOffset gives it. Lines are the
    // text's own: the box breaks its lines where the text does and wraps the
    // rest to its width.
    TTextRange At(std::int32_t Offset, TTextGranularity Granularity) const;

private:
    // Where Boundary cuts the text at Position (0 and the end always do).
    bool Cuts(std::int32_t Position, TTextBoundary Boundary) const noexcept;
    std::int32_t PreviousCut(std::int32_t Position, TTextBoundary Boundary) const noexcept;
    std::int32_t NextCut(std::int32_t Position, TTextBoundary Boundary) const noexcept;
    bool IsWordCharacter(std::int32_t Offset) const noexcept;
    bool EndsSentence(std::int32_t Offset) const noexcept;

    std::u32string FText;
};
