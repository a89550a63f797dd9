/*
 * Converts UTF-8 text to the bytes X properties carry: a test for text STRING holds unchanged,
 * Latin-1 with '?' for anything it cannot hold, and COMPOUND_TEXT from Xlib's converter once
 * control characters are masked, with Xlib's buffer copied out and freed.
 */
#include "TextX11.h"

#include "Utf8.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace {

// The ICCCM allows STRING and COMPOUND_TEXT no control character but these two.
bool IsControl(char32_t C) noexcept { return (C < 0x20 && C != U'\t' && C != U'\n') || (C >= 0x7F && C < 0xA0); }

} // namespace

bool IsPlainText(std::string_view Text) noexcept {
    return std::ranges::all_of(Text, [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n'; });
}

std::string Latin1Of(std::string_view Utf8, bool* Exact) {
    std::string out;
    bool exact = true;
    for (std::size_t i = 0; i < Utf8.size();) {
        auto [cp, next] = DecodeUtf8(Utf8, i);
        i = next;
        if (cp > 0xFF || cp == U'\uFFFD' || IsControl(cp)) {
            cp = U'?';
            exact = false;
        }
        // After the check cp is at most 0xFF, so char(cp) is exact: U+00E9 becomes the byte 0xE9.
        out += char(cp);
    }
    if (Exact) *Exact = exact;
    return out;
}

TEncodedText CompoundTextOf(Display* D, std::string_view Utf8) {
    std::string text;
    for (std::size_t i = 0; i < Utf8.size();) {
        auto [cp, next] = DecodeUtf8(Utf8, i);
        if (IsControl(cp)) text += '?';
        else text.append(Utf8.substr(i, next - i));
        i = next;
    }
    text = ValidUtf8(text);
    XTextProperty property{};
    char* list[] = {text.data()};
    // Xlib returns a negative value on failure, which gives a result of type None.
    if (Xutf8TextListToTextProperty(D, list, 1, XCompoundTextStyle, &property) < Success) return {};
    TEncodedText out{property.encoding, property.format,
                      std::string(reinterpret_cast<const char*>(property.value), property.nitems)};
    XFree(property.value);
    return out;
}
