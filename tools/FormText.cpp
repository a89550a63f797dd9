/*
 * Reads the text form of a component tree into a TComponentImage, and prints an image back as
 * text. TParser is a recursive-descent reader over one string_view with a single cursor, FPos.
 * Each token reader skips spaces and // comments through Peek, and the first error throws
 * EFormSyntax with the line and column of its offset. TPrinter walks an image depth first and
 * appends two-space indented lines to Text, writing names and reals in forms the parser reads
 * back.
 */
#include "FormText.h"

#include "RealBytes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

// The reader's limits. A stream past them is refused at start-up, so the
// compiler refuses the text instead, where it can say which line is at fault.
//
// Components, lists and collection items nest no deeper than this; a
// component's property values count from the component's own depth.
constexpr int MaxDepth = 32;
// Names and identifiers are short strings: one length byte.
constexpr std::size_t MaxShortString = 255;
// A component whose first byte is F0..FF is read as an inherited or inline
// component, so its class name's length byte must stay below 0xF0.
constexpr std::size_t MaxClassName = 0xEF;

// The casts keep bytes above 127 from reaching <cctype> as negative values; IsDigit takes ASCII
// digits only, while the others follow the current C locale.
bool IdentStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool IdentPart(char c) { return std::isalnum((unsigned char)c) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return std::isxdigit((unsigned char)c) != 0; }

class TParser {
public:
    // FText only views the caller's text, which must outlive the parser.
    explicit TParser(std::string_view Text) : FText(Text) {}

    // Exactly one top-level component is read; only spaces and comments may follow its final end.
    TComponentImage Root() {
        TComponentImage root = Component(0);
        SkipSpace();
        if (FPos != FText.size()) Fail("text after the final end");
        return root;
    }

private:
    [[noreturn]] void FailAt(std::size_t Pos, const std::string& What) const {
        auto begin = FText.begin();
        auto at = begin + std::ptrdiff_t(std::min(Pos, FText.size()));
        int line = 1 + int(std::count(begin, at, '\n'));
        auto lineStart = std::find(std::make_reverse_iterator(at), FText.rend(), '\n').base();
        throw EFormSyntax(line, 1 + int(at - lineStart), What);
    }
    [[noreturn]] void Fail(const std::string& What) const { FailAt(FPos, What); }

    // A comment runs up to its newline, which the next pass skips as space; a lone '/' stops the
    // loop and is left for the caller to refuse.
    void SkipSpace() {
        while (FPos < FText.size()) {
            if (std::isspace((unsigned char)FText[FPos])) {
                ++FPos;
            } else if (FText.substr(FPos, 2) == "//") {
                while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
            } else {
                break;
            }
        }
    }

    // At the end '\0' matches no opening or closing character, so a loop waiting for ']', ')' or
    // '>' goes on into a reader that fails with its own message.
    char Peek() {
        SkipSpace();
        return FPos < FText.size() ? FText[FPos] : '\0';
    }

    void Expect(char c) {
        if (Peek() != c) Fail(std::string("'") + c + "' expected");
        ++FPos;
    }

    // With Dotted, a path such as Font.Name is one name; its dots count towards MaxLength, and the
    // error points at the name's start.
    std::string Ident(std::size_t MaxLength = MaxShortString, bool Dotted = false) {
        if (!IdentStart(Peek())) Fail("name expected");
        std::size_t start = FPos;
        while (FPos < FText.size() && (IdentPart(FText[FPos]) || (Dotted && FText[FPos] == '.'))) ++FPos;
        if (FPos - start > MaxLength)
            FailAt(start, "a name of " + std::to_string(FPos - start) + " characters (at most " +
                              std::to_string(MaxLength) + ")");
        return std::string(FText.substr(start, FPos - start));
    }

    void Keyword() { Ident(); }

    // A name as the printer writes it: plain, or quoted where the stream's
    // bytes cannot stand as a plain name (a keyword, control bytes, empty).
    // Only a component's own name may be empty: an empty class name has no
    // class to make, and an empty property name reads as the list's end.
    std::string Name(std::size_t MaxLength = MaxShortString, bool Dotted = false, bool MayBeEmpty = false) {
        char c = Peek();
        // A quoted name keeps its bytes as they are, so it may hold dots, spaces or a keyword
        // whatever Dotted says, and MaxLength applies to the decoded bytes.
        if (c != '\'' && c != '#') return Ident(MaxLength, Dotted);
        std::size_t start = FPos;
        std::string s = StringLiteral();
        if (s.empty() && !MayBeEmpty) FailAt(start, "a name expected, not an empty string");
        if (s.size() > MaxLength)
            FailAt(start, "a name of " + std::to_string(s.size()) + " characters (at most " +
                              std::to_string(MaxLength) + ")");
        return s;
    }

    // Matches case-insensitively and as a whole word without moving the cursor: in "endless" the
    // 'l' after "end" is an identifier character, so "end" does not match.
    bool PeekWord(std::string_view Word) {
        SkipSpace();
        std::size_t end = FPos + Word.size();
        return SameText(FText.substr(FPos, Word.size()), Word) && (end >= FText.size() || !IdentPart(FText[end]));
    }

    // Depth is 0 at the root, so levels 0 to 32 pass and 33 fails.
    void CheckDepth(int Depth, std::string_view What) const {
        if (Depth > MaxDepth)
            Fail(std::string(What) + " nested deeper than " + std::to_string(MaxDepth) + " levels");
    }

    // The depth is checked once 'object' is found, so its error points at that word. The
    // component's name may be written as '' but the class name may not.
    TComponentImage Component(int Depth) {
        if (!PeekWord("object")) Fail("'object' expected");
        CheckDepth(Depth, "a component");
        Keyword();
        TComponentImage c;
        c.Name = Name(MaxShortString, false, true);
        Expect(':');
        c.ClassName = Name(MaxClassName);
        // Properties and children may interleave in the text but go into two lists, so printing
        // writes all properties before all children.
        while (!PeekWord("end")) {
            if (PeekWord("object")) {
                c.Children.push_back(Component(Depth + 1));
            } else if (PeekWord("inherited") || PeekWord("inline")) {
                Fail("inherited and inline components are not supported");
            } else {
                c.Properties.push_back(Property(Depth));
            }
        }
        Keyword();
        return c;
    }

    // Name = value; the name may be dotted (Font.Name).
    TProperty Property(int Depth) {
        TProperty p;
        p.Name = Name(MaxShortString, true);
        Expect('=');
        p.Value = Value(Depth);
        return p;
    }

    // A list's items are read one level deeper, so under a component at depth 32 a list value
    // passes but any item in it fails.
    TValue Value(int Depth) {
        char c = Peek();
        CheckDepth(Depth, "a value");
        if (c == '\'' || c == '#') return TWriter::String(StringLiteral());
        if (c == '-' || c == '+' || c == '$' || IsDigit(c)) return Number();
        if (c == '[') return Set();
        if (c == '(') return List(Depth);
        if (c == '{') return Binary();
        if (c == '<') return Collection(Depth);
        if (IdentStart(c)) {
            std::string word = Ident(MaxShortString, true);
            if (SameText(word, "True")) return {TValueType::vaTrue, {}};
            if (SameText(word, "False")) return {TValueType::vaFalse, {}};
            if (SameText(word, "nil")) return {TValueType::vaNil, {}};
            return {TValueType::vaIdent, word};
        }
        Fail("value expected");
    }

    // 'text', #code and '' for a quote; parts join directly or with '+'.
    std::string StringLiteral() {
        std::string s;
        for (;;) {
            Peek();
            // Parts with nothing between them, as in 'a'#13'b', join here; after a space only '+'
            // continues the string.
            do {
                if (FText[FPos] == '\'') {
                    for (++FPos;; ++FPos) {
                        // A string cannot span lines: a newline or the text's end before the
                        // closing quote fails.
                        if (FPos >= FText.size() || FText[FPos] == '\n') Fail("unterminated string");
                        if (FText[FPos] == '\'') {
                            // A doubled quote stands for one: 'it''s' reads as it's.
                            if (FPos + 1 >= FText.size() || FText[FPos + 1] != '\'') break;
                            ++FPos;
                        }
                        s += FText[FPos];
                    }
                    ++FPos;
                } else {
                    unsigned code = 0;
                    // The code is decimal, 0 to 255, and from_chars takes every digit that
                    // follows, so #2555 fails instead of reading as #255 then 5; #$41 fails too.
                    auto [end, ec] = std::from_chars(FText.data() + FPos + 1, FText.data() + FText.size(), code);
                    if (ec != std::errc() || code > 255) Fail("character code 0 to 255 expected after '#'");
                    FPos = std::size_t(end - FText.data());
                    s += char(code);
                }
            } while (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#'));
            if (Peek() != '+') return s;
            ++FPos;
            // Each '+' must be followed by another part, as in 'a' + #10 + 'b'.
            if (Peek() != '\'' && Peek() != '#') Fail("string expected after '+'");
        }
    }

    // A number as written: an optional sign, then $ and hexadecimal digits, or
    // decimal digits with an optional fraction and exponent. The token runs
    // over everything a number could be made of, so that 1.2.3 or 5e is
    // refused whole rather than read in part.
    struct TNumberText {
        std::size_t Start;
        std::string_view Text;   // the whole token, sign included
        std::string_view Digits; // after the sign and the $
        bool Negative;
        bool Hex;
        bool Real;
    };

    TNumberText ScanNumber() {
        TNumberText n{};
        n.Start = FPos;
        std::size_t end = FPos;
        if (end < FText.size() && (FText[end] == '-' || FText[end] == '+')) {
            n.Negative = FText[end] == '-';
            ++end;
        }
        std::size_t digits = end;
        n.Hex = end < FText.size() && FText[end] == '$';
        if (n.Hex) digits = ++end;
        while (end < FText.size()) {
            char c = FText[end];
            // A sign joins the token only right after e or E in a decimal number: 1e-5 is one
            // token, while in $1E-5 the '-' ends it.
            bool exponentSign = !n.Hex && (c == '-' || c == '+') && (FText[end - 1] == 'e' || FText[end - 1] == 'E');
            if (!IdentPart(c) && c != '.' && c != '$' && !exponentSign) break;
            ++end;
        }
        n.Text = FText.substr(n.Start, end - n.Start);
        n.Digits = FText.substr(digits, end - digits);

        auto malformed = [&] { FailAt(n.Start, "malformed number '" + std::string(n.Text) + "'"); };
        std::string_view d = n.Digits;
        std::size_t i = 0;
        auto run = [&](bool (*is)(char)) {
            std::size_t from = i;
            while (i < d.size() && is(d[i])) ++i;
            return i > from;
        };
        // Hex takes one or more hex digits and nothing else. Decimal takes digits, then optionally
        // '.' and digits, then optionally e, a sign and digits, so .5, 1. and 1e fail. Either
        // optional part marks the number Real: 10 is an integer, 10.0 and 1e1 are reals.
        if (n.Hex) {
            if (!run(IsHexDigit) || i != d.size()) malformed();
        } else {
            if (!run(IsDigit)) malformed();
            if (i < d.size() && d[i] == '.') {
                ++i;
                if (!run(IsDigit)) malformed();
                n.Real = true;
            }
            if (i < d.size() && (d[i] == 'e' || d[i] == 'E')) {
                ++i;
                if (i < d.size() && (d[i] == '+' || d[i] == '-')) ++i;
                if (!run(IsDigit)) malformed();
                n.Real = true;
            }
            if (i != d.size()) malformed();
        }
        FPos = end;
        return n;
    }

    std::int64_t IntegerOf(const TNumberText& n) {
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(n.Digits.data(), n.Digits.data() + n.Digits.size(), magnitude, n.Hex ? 16 : 10);
        // Reading the magnitude unsigned lets the most negative value fit: for
        // -9223372036854775808 the limit is 2^63, which the magnitude equals, and 0 - magnitude
        // wraps to 2^63, which C++20 converts to INT64_MIN.
        std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (n.Negative ? 1 : 0);
        if (ec != std::errc() || magnitude > limit)
            FailAt(n.Start, "integer out of range: " + std::string(n.Text));
        return n.Negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    }

    TValue Number() {
        TNumberText n = ScanNumber();
        if (n.Real) {
            std::string text(n.Text);
            // The real keeps the bytes ExtendedFromDecimal returns; an empty optional means the
            // decimal text is out of range.
            std::optional<TExtendedBytes> value = ExtendedFromDecimal(text);
            if (!value) FailAt(n.Start, "real number out of range: " + text);
            return {TValueType::vaExtended, std::vector<std::uint8_t>(value->begin(), value->end())};
        }
        // Past the signed range only a positive number fits, as an unsigned 64-bit value.
        if (!n.Negative) {
            std::uint64_t magnitude = 0;
            auto [end, ec] =
                std::from_chars(n.Digits.data(), n.Digits.data() + n.Digits.size(), magnitude, n.Hex ? 16 : 10);
            if (ec == std::errc() && magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return {TValueType::vaQWord, magnitude};
        }
        return TWriter::Integer(IntegerOf(n));
    }

    // Members are plain identifiers separated by commas, and [] is an empty set; [a,] fails
    // because Ident then meets ']'.
    TValue Set() {
        Expect('[');
        std::vector<std::string> members;
        while (Peek() != ']') {
            if (!members.empty()) Expect(',');
            members.push_back(Ident());
        }
        ++FPos;
        return {TValueType::vaSet, members};
    }

    TValue List(int Depth) {
        Expect('(');
        std::vector<TValue> items;
        while (Peek() != ')') items.push_back(Value(Depth + 1));
        ++FPos;
        return {TValueType::vaList, items};
    }

    // Peek runs between digits, so spaces, line breaks and // comments may split the data
    // anywhere; two digits make a byte, high digit first: {0A ff} gives 0x0A, 0xFF.
    TValue Binary() {
        Expect('{');
        std::vector<std::uint8_t> bytes;
        int nibbles = 0;
        unsigned byte = 0;
        while (Peek() != '}') {
            // At the end Peek returns '\0', so this check reports the missing '}' before the digit
            // test can.
            if (FPos >= FText.size()) Fail("unterminated binary data");
            char c = FText[FPos];
            if (!IsHexDigit(c)) Fail("hexadecimal digit expected in binary data");
            ++FPos;
            byte = byte * 16 + unsigned(IsDigit(c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10);
            if (++nibbles % 2 == 0) {
                bytes.push_back(std::uint8_t(byte));
                byte = 0;
            }
        }
        if (nibbles % 2) Fail("binary data has an odd number of digits");
        ++FPos;
        return {TValueType::vaBinary, bytes};
    }

    // The reader takes an item's number only as a 32-bit integer.
    std::int64_t ItemNumber() {
        // A missing number gets its own message instead of being scanned as a malformed token.
        if (Peek() != '-' && Peek() != '+' && Peek() != '$' && !IsDigit(Peek())) Fail("item number expected");
        TNumberText n = ScanNumber();
        if (n.Real) FailAt(n.Start, "an item number is an integer, not " + std::string(n.Text));
        std::int64_t order = IntegerOf(n);
        if (order < std::numeric_limits<std::int32_t>::min() || order > std::numeric_limits<std::int32_t>::max())
            FailAt(n.Start, "item number " + std::string(n.Text) + " is outside the 32-bit range");
        return order;
    }

    TValue Collection(int Depth) {
        Expect('<');
        std::vector<TCollectionItem> items;
        while (Peek() != '>') {
            if (!PeekWord("item")) Fail("'item' expected in a collection");
            Keyword();
            TCollectionItem item;
            if (Peek() == '[') {
                ++FPos;
                // Peek moves to the number first, so a depth error points at it.
                Peek();
                CheckDepth(Depth + 1, "a value");
                item.HasOrder = true;
                item.Order = ItemNumber();
                Expect(']');
            }
            while (!PeekWord("end")) item.Properties.push_back(Property(Depth + 1));
            Keyword();
            items.push_back(std::move(item));
        }
        ++FPos;
        return {TValueType::vaCollection, items};
    }

    std::string_view FText;
    // Byte offset of the next unread character; it only moves forward, so a token's saved start
    // stays valid for FailAt.
    std::size_t FPos = 0;
};

// Text is built in one pass and read by the caller after Component returns; each depth indents two
// spaces.
class TPrinter {
public:
    std::string Text;

    void Component(const TComponentImage& c, int Depth) {
        Line(Depth, "object " + Name(c.Name, false) + ": " + Name(c.ClassName, false));
        Properties(c.Properties, Depth + 1);
        for (const auto& child : c.Children) Component(child, Depth + 1);
        Line(Depth, "end");
    }

private:
    void Indent(int Depth) { Text.append(std::size_t(Depth) * 2, ' '); }
    void Line(int Depth, const std::string& s) {
        Indent(Depth);
        Text += s;
        Text += '\n';
    }

    // The stream holds any bytes in a name; one the text cannot carry as a
    // plain name (empty, a keyword, control bytes) is quoted instead.
    static std::string Name(const std::string& s, bool Dotted) {
        bool plain = !s.empty() && IdentStart(s[0]) &&
                     std::all_of(s.begin(), s.end(), [&](char c) { return IdentPart(c) || (Dotted && c == '.'); });
        // These are the words the parser tests with PeekWord, compared case-insensitively as
        // there, so a name End is quoted as well.
        for (std::string_view keyword : {"object", "end", "inherited", "inline", "item"})
            if (SameText(s, keyword)) plain = false;
        return plain ? s : Quote(s);
    }

    void Properties(const std::vector<TProperty>& Props, int Depth) {
        for (const auto& p : Props) {
            Indent(Depth);
            Text += Name(p.Name, true) + " = ";
            Value(p.Value, Depth);
            Text += '\n';
        }
    }

    static std::string Quote(const std::string& s) {
        std::string out;
        bool open = false;
        // Printable bytes go inside quotes with ' doubled; bytes below 32 and 127 become #codes
        // between runs, so "a\tb" prints as 'a'#9'b'. Bytes above 127 are copied as they are, and
        // an empty string gives ''.
        for (unsigned char c : s) {
            if (c < 32 || c == 127) {
                if (open) out += '\'';
                open = false;
                out += '#' + std::to_string(c);
            } else {
                if (!open) out += '\'';
                open = true;
                out += char(c);
                if (c == '\'') out += '\'';
            }
        }
        if (open) out += '\'';
        return out.empty() ? "''" : out;
    }

    // The fewest digits that read back as the same value, so that the text
    // compiles back to the same bytes and 1.5e-3 stays 0.0015.
    void Real(TRealFormat Format, const std::vector<std::uint8_t>& Bytes) {
        const std::string text = DecimalOfReal(Format, Bytes);
        Text += text;
        // A text with none of the characters . e E n i, such as 3, gets ".0" so that ScanNumber
        // reads it back as a real.
        if (text.find_first_of(".eEni") == std::string::npos) Text += ".0";
    }

    void Value(const TValue& v, int Depth) {
        using enum TValueType;
        auto raw = [&] { return std::get<std::vector<std::uint8_t>>(v.Data); };
        switch (v.Type) {
        case vaNull: break;
        case vaNil: Text += "nil"; break;
        case vaFalse: Text += "False"; break;
        case vaTrue: Text += "True"; break;
        case vaInt8: case vaInt16: case vaInt32: case vaInt64:
            Text += std::to_string(std::get<std::int64_t>(v.Data));
            break;
        case vaQWord: Text += std::to_string(std::get<std::uint64_t>(v.Data)); break;
        case vaIdent: Text += std::get<std::string>(v.Data); break;
        case vaString: case vaLString: case vaUTF8String: case vaWString: case vaUString:
            Text += Quote(std::get<std::string>(v.Data));
            break;
        case vaExtended: Real(TRealFormat::Extended, raw()); break;
        case vaSingle: Real(TRealFormat::Single, raw()); break;
        case vaDate: Real(TRealFormat::Double, raw()); break;
        case vaCurrency: Real(TRealFormat::Currency, raw()); break;
        case vaBinary: {
            Text += "{";
            auto b = raw();
            static const char* hex = "0123456789ABCDEF";
            for (std::size_t i = 0; i < b.size(); ++i) {
                // A line break and indent come before every 32nd byte, the first included, so each
                // line holds 64 digits and empty data prints as {}.
                if (i % 32 == 0) {
                    Text += '\n';
                    Indent(Depth + 1);
                }
                Text += hex[b[i] >> 4];
                Text += hex[b[i] & 15];
            }
            Text += "}";
            break;
        }
        case vaSet: {
            Text += '[';
            const auto& m = std::get<std::vector<std::string>>(v.Data);
            for (std::size_t i = 0; i < m.size(); ++i) Text += (i ? ", " : "") + Name(m[i], false);
            Text += ']';
            break;
        }
        case vaList:
            // Each item gets its own line one level deeper; the ')' returns to the value's own
            // indent.
            Text += "(\n";
            for (const auto& item : std::get<std::vector<TValue>>(v.Data)) {
                Indent(Depth + 1);
                Value(item, Depth + 1);
                Text += '\n';
            }
            Indent(Depth);
            Text += ")";
            break;
        case vaCollection:
            Text += "<";
            for (const auto& item : std::get<std::vector<TCollectionItem>>(v.Data)) {
                Text += '\n';
                // An item with an order prints as item [n]; its properties go two levels below the
                // value and its end one level, with '>' right after the last end, or <> when there
                // are no items.
                Line(Depth + 1, item.HasOrder ? "item [" + std::to_string(item.Order) + "]" : "item");
                Properties(item.Properties, Depth + 2);
                Indent(Depth + 1);
                Text += "end";
            }
            Text += ">";
            break;
        }
    }
};

} // namespace

// The first error throws EFormSyntax; no partial image is returned.
TComponentImage ParseFormText(std::string_view Text) { return TParser(Text).Root(); }

std::string PrintFormText(const TComponentImage& Root) {
    TPrinter printer;
    printer.Component(Root, 0);
    return std::move(printer.Text);
}
