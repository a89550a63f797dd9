#pragma once

// Text in the encodings the ICCCM gives properties and selections.

#include <X11/Xlib.h>

#include <string>
#include <string_view>

// Whether Text goes out as STRING byte for byte: printable ASCII, tabs and
// line breaks, the common case (a title such as "Form1").
bool IsPlainText(std::string_view Text) noexcept;

// Text as STRING carries it: ISO Latin-1's printable characters, tabs and
// line breaks. Every other character (one Latin-1 lacks, a control
// character, a malformed byte) becomes '?'. Exact, when given, says whether
// none had to.
std::string Latin1Of(std::string_view Utf8, bool* Exact = nullptr);

// Text as a property holds it: its type (None for none), format and bytes.
struct TEncodedText {
    Atom Type = None;
    int Format = 8;
    std::string Bytes;
};
// Text in COMPOUND_TEXT, as Xlib's converter writes it whatever the locale:
// the character sets it knows, what none of them has in UTF-8 segments.
// Control characters but tabs and line breaks become '?', as in STRING.
// Of type None when Xlib cannot convert it.
TEncodedText CompoundTextOf(Display* D, std::string_view Utf8);
