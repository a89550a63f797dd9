/*
 * Converts between UTF-8 and code points. DecodeUtf8 reads one character and maps any malformed,
 * overlong, surrogate or out-of-range sequence to U+FFFD, advancing one byte. AppendUtf8 encodes
 * one code point and replaces surrogates and values above U+10FFFF. The string functions loop
 * DecodeUtf8 over the text, so bad input gives replacement characters rather than errors.
 */
#include "Utf8.h"

namespace {
constexpr char32_t Replacement = U'\uFFFD';
constexpr bool IsSurrogate(char32_t C) noexcept { return C >= 0xD800 && C < 0xE000; }
} // namespace

TUtf8Char DecodeUtf8(std::string_view Text, std::size_t Index) noexcept {
    auto byte = [&](std::size_t i) { return (unsigned char)Text[i]; };
    unsigned char lead = byte(Index);
    if (lead < 0x80) return {lead, Index + 1};
    // Lead bytes 0x80 to 0xC1 are continuations or would start overlong two-byte forms, and 0xF5
    // and up would exceed U+10FFFF, so they get length 0.
    std::size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Index must be below Text.size(); this check keeps the continuation reads inside Text.
    if (length == 0 || length > Text.size() - Index) return {Replacement, Index + 1};
    // The lead keeps its low 7 − length bits: 0xE2 with length 3 uses mask 0x0F and leaves 2.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(Index + i) & 0xC0) != 0x80) return {Replacement, Index + 1};
        c = c << 6 | (byte(Index + i) & 0x3F);
    }
    // The shortest form only: a longer one could smuggle a character past a check.
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Smallest[length] || c > 0x10FFFF || IsSurrogate(c)) return {Replacement, Index + 1};
    return {c, Index + length};
}

void AppendUtf8(std::string& Out, char32_t C) {
    if (C > 0x10FFFF || IsSurrogate(C)) C = Replacement;
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | (C >> 6));
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | (C >> 12));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | (C >> 18));
        Out += char(0x80 | ((C >> 12) & 0x3F));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

std::u32string Utf8ToUtf32String(std::string_view Text) {
    std::u32string out;
    for (std::size_t i = 0; i < Text.size();) {
        auto [c, next] = DecodeUtf8(Text, i);
        out += c;
        i = next;
    }
    return out;
}

std::string ValidUtf8(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();) {
        auto [c, next] = DecodeUtf8(Text, i);
        AppendUtf8(out, c);
        i = next;
    }
    return out;
}

std::u16string Utf8ToUtf16String(std::string_view Text) {
    std::u16string out;
    for (std::size_t i = 0; i < Text.size();) {
        auto [c, next] = DecodeUtf8(Text, i);
        i = next;
        // Splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}
