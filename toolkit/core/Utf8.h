#pragma once

// UTF-8, the toolkit's one text encoding, coded in one place.

#include <cstddef>
#include <string>
#include <string_view>

struct TUtf8Char {
    char32_t CodePoint;
    std::size_t Next; // where the following character starts
};

// The character that starts at Text[Index]. A malformed or overlong sequence,
// a surrogate or a code point past U+10FFFF reads as U+FFFD one byte long,
// so decoding always moves on and never reads past the end.
TUtf8Char DecodeUtf8(std::string_view Text, std::size_t Index) noexcept;

// Appends CodePoint; a surrogate or a value past U+10FFFF goes in as U+FFFD.
void AppendUtf8(std::string& Out, char32_t CodePoint);

// Text as valid UTF-8, as protocols that carry UTF-8 require: each byte that
// starts no character becomes U+FFFD.
std::string ValidUtf8(std::string_view Text);

// The text's code points, U+FFFD for each byte that starts no character.
std::u32string Utf8ToUtf32String(std::string_view Text);

// The text as UTF-16, surrogate pairs for what lies beyond the first plane.
std::u16string Utf8ToUtf16String(std::string_view Text);
