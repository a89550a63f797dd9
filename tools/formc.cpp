// formc: compiles a text form description to the binary component stream,
// and dumps any binary stream back to text.
//
//   formc compile <in.form> <out.bin>
//   formc dump <in.bin>            (text on standard output)

#include "Streaming.h"
#include "SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class EFormSyntax : public Exception {
public:
    using Exception::Exception;
};

std::vector<std::uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception(std::string("cannot open ") + path + ": " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const char* path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw Exception(std::string("cannot write ") + path + ": " + std::strerror(errno));
}

// ---- text to stream ----

class TParser {
public:
    explicit TParser(std::string text) : FText(std::move(text)) {}

    TComponentImage Root() {
        TComponentImage root = Component();
        SkipSpace();
        if (FPos != FText.size()) Fail("text after the final end");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        int line = 1 + int(std::count(FText.begin(), FText.begin() + std::ptrdiff_t(FPos), '\n'));
        throw EFormSyntax("line " + std::to_string(line) + ": " + what);
    }

    void SkipSpace() {
        while (FPos < FText.size()) {
            if (std::isspace((unsigned char)FText[FPos])) {
                ++FPos;
            } else if (FText.compare(FPos, 2, "//") == 0) {
                while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
            } else {
                break;
            }
        }
    }

    char Peek() {
        SkipSpace();
        return FPos < FText.size() ? FText[FPos] : '\0';
    }

    void Expect(char c) {
        if (Peek() != c) Fail(std::string("'") + c + "' expected");
        ++FPos;
    }

    static bool IdentStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
    static bool IdentPart(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

    std::string Ident(bool dotted = false) {
        if (!IdentStart(Peek())) Fail("name expected");
        std::size_t start = FPos;
        while (FPos < FText.size() && (IdentPart(FText[FPos]) || (dotted && FText[FPos] == '.'))) ++FPos;
        return FText.substr(start, FPos - start);
    }

    bool PeekWord(std::string_view word) {
        SkipSpace();
        std::size_t end = FPos + word.size();
        return SameText(std::string_view(FText).substr(FPos, word.size()), word) &&
               (end >= FText.size() || !IdentPart(FText[end]));
    }

    TComponentImage Component() {
        if (!PeekWord("object")) Fail("'object' expected");
        Ident();
        TComponentImage c;
        c.Name = Ident();
        Expect(':');
        c.ClassName = Ident();
        while (!PeekWord("end")) {
            if (PeekWord("object")) {
                c.Children.push_back(Component());
            } else if (PeekWord("inherited") || PeekWord("inline")) {
                Fail("inherited and inline components are not supported");
            } else {
                c.Properties.push_back(Property());
            }
        }
        Ident();
        return c;
    }

    // Name = value; the name may be dotted (Font.Name).
    TProperty Property() {
        TProperty p;
        p.Name = Ident(true);
        Expect('=');
        p.Value = Value();
        return p;
    }

    TValue Value() {
        char c = Peek();
        if (c == '\'' || c == '#') return TWriter::String(StringLiteral());
        if (c == '-' || c == '+' || c == '$' || std::isdigit((unsigned char)c)) return Number();
        if (c == '[') return Set();
        if (c == '(') return List();
        if (c == '{') return Binary();
        if (c == '<') return Collection();
        if (IdentStart(c)) {
            std::string word = Ident(true);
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
            do {
                if (FText[FPos] == '\'') {
                    for (++FPos;; ++FPos) {
                        if (FPos >= FText.size() || FText[FPos] == '\n') Fail("unterminated string");
                        if (FText[FPos] == '\'') {
                            if (FPos + 1 >= FText.size() || FText[FPos + 1] != '\'') break;
                            ++FPos;
                        }
                        s += FText[FPos];
                    }
                    ++FPos;
                } else {
                    unsigned code = 0;
                    auto [end, ec] = std::from_chars(FText.data() + FPos + 1, FText.data() + FText.size(), code);
                    if (ec != std::errc() || code > 255) Fail("character code 0 to 255 expected after '#'");
                    FPos = std::size_t(end - FText.data());
                    s += char(code);
                }
            } while (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#'));
            if (Peek() != '+') return s;
            ++FPos;
            if (Peek() != '\'' && Peek() != '#') Fail("string expected after '+'");
        }
    }

    TValue Number() {
        std::size_t start = FPos;
        bool negative = FText[FPos] == '-';
        if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
        int base = 10;
        if (FPos < FText.size() && FText[FPos] == '$') {
            base = 16;
            ++FPos;
        }
        std::size_t digits = FPos;
        while (FPos < FText.size() && (std::isxdigit((unsigned char)FText[FPos]) || FText[FPos] == '.' ||
                                       ((FText[FPos] == 'e' || FText[FPos] == 'E') && base == 10) ||
                                       ((FText[FPos] == '-' || FText[FPos] == '+') &&
                                        (FText[FPos - 1] == 'e' || FText[FPos - 1] == 'E'))))
            ++FPos;
        std::string token = FText.substr(digits, FPos - digits);
        if (token.empty()) Fail("number expected");
        if (base == 10 && token.find_first_of(".eE") != token.npos) {
            long double value = std::strtold(FText.substr(start, FPos - start).c_str(), nullptr);
            static_assert(sizeof(long double) >= 10, "vaExtended needs the x87 extended format");
            std::vector<std::uint8_t> raw(10);
            std::memcpy(raw.data(), &value, 10);
            return {TValueType::vaExtended, raw};
        }
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), magnitude, base);
        if (ec != std::errc() || end != token.data() + token.size()) Fail("integer out of range: " + token);
        if (!negative && magnitude > std::uint64_t(INT64_MAX)) return {TValueType::vaQWord, magnitude};
        if (negative && magnitude > std::uint64_t(INT64_MAX) + 1) Fail("integer out of range: -" + token);
        return TWriter::Integer(negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude));
    }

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

    TValue List() {
        Expect('(');
        std::vector<TValue> items;
        while (Peek() != ')') items.push_back(Value());
        ++FPos;
        return {TValueType::vaList, items};
    }

    TValue Binary() {
        Expect('{');
        std::vector<std::uint8_t> bytes;
        int nibbles = 0;
        unsigned byte = 0;
        while (Peek() != '}') {
            char c = FText[FPos++];
            if (!std::isxdigit((unsigned char)c)) Fail("hexadecimal digit expected in binary data");
            byte = byte * 16 + unsigned(std::isdigit((unsigned char)c) ? c - '0' : std::tolower(c) - 'a' + 10);
            if (++nibbles % 2 == 0) {
                bytes.push_back(std::uint8_t(byte));
                byte = 0;
            }
        }
        ++FPos;
        if (nibbles % 2) Fail("binary data has an odd number of digits");
        return {TValueType::vaBinary, bytes};
    }

    TValue Collection() {
        Expect('<');
        std::vector<TCollectionItem> items;
        while (Peek() != '>') {
            if (!PeekWord("item")) Fail("'item' expected in a collection");
            Ident();
            TCollectionItem item;
            if (Peek() == '[') {
                ++FPos;
                TValue order = Number();
                item.HasOrder = true;
                item.Order = std::get<std::int64_t>(order.Data);
                Expect(']');
            }
            while (!PeekWord("end")) item.Properties.push_back(Property());
            Ident();
            items.push_back(std::move(item));
        }
        ++FPos;
        return {TValueType::vaCollection, items};
    }

    std::string FText;
    std::size_t FPos = 0;
};

// ---- stream to text ----

class TPrinter {
public:
    std::string Text;

    void Component(const TComponentImage& c, int depth) {
        Line(depth, "object " + c.Name + ": " + c.ClassName);
        Properties(c.Properties, depth + 1);
        for (const auto& child : c.Children) Component(child, depth + 1);
        Line(depth, "end");
    }

private:
    void Line(int depth, const std::string& s) { Text += std::string(std::size_t(depth) * 2, ' ') + s + '\n'; }

    void Properties(const std::vector<TProperty>& props, int depth) {
        for (const auto& p : props) {
            Text += std::string(std::size_t(depth) * 2, ' ') + p.Name + " = ";
            Value(p.Value, depth);
            Text += '\n';
        }
    }

    static std::string Quote(const std::string& s) {
        std::string out;
        bool open = false;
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

    void Value(const TValue& v, int depth) {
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
        case vaExtended: case vaSingle: case vaDate: case vaCurrency: {
            auto b = raw();
            long double x = 0;
            if (v.Type == vaExtended) {
                std::memcpy(&x, b.data(), 10);
            } else if (v.Type == vaSingle) {
                float f;
                std::memcpy(&f, b.data(), 4);
                x = f;
            } else if (v.Type == vaDate) {
                double d;
                std::memcpy(&d, b.data(), 8);
                x = d;
            } else {
                std::int64_t c;
                std::memcpy(&c, b.data(), 8);
                x = (long double)c / 10000;
            }
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.19Lg", x);
            Text += buffer;
            if (!std::strpbrk(buffer, ".eEni")) Text += ".0";
            break;
        }
        case vaBinary: {
            Text += "{";
            auto b = raw();
            static const char* hex = "0123456789ABCDEF";
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (i % 32 == 0) Text += '\n' + std::string(std::size_t(depth + 1) * 2, ' ');
                Text += hex[b[i] >> 4];
                Text += hex[b[i] & 15];
            }
            Text += "}";
            break;
        }
        case vaSet: {
            Text += '[';
            const auto& m = std::get<std::vector<std::string>>(v.Data);
            for (std::size_t i = 0; i < m.size(); ++i) Text += (i ? ", " : "") + m[i];
            Text += ']';
            break;
        }
        case vaList:
            Text += "(\n";
            for (const auto& item : std::get<std::vector<TValue>>(v.Data)) {
                Text += std::string(std::size_t(depth + 1) * 2, ' ');
                Value(item, depth + 1);
                Text += '\n';
            }
            Text += std::string(std::size_t(depth) * 2, ' ') + ")";
            break;
        case vaCollection:
            Text += "<";
            for (const auto& item : std::get<std::vector<TCollectionItem>>(v.Data)) {
                Text += '\n';
                Line(depth + 1, item.HasOrder ? "item [" + std::to_string(item.Order) + "]" : "item");
                Properties(item.Properties, depth + 2);
                Text += std::string(std::size_t(depth + 1) * 2, ' ') + "end";
            }
            Text += ">";
            break;
        }
    }
};

int Usage() {
    std::fputs("usage: formc compile <in.form> <out.bin>\n       formc dump <in.bin>\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    try {
        if (command == "compile" && argc == 4) {
            auto text = ReadFile(argv[2]);
            TComponentImage root = TParser(std::string(text.begin(), text.end())).Root();
            WriteFile(argv[3], TWriter::WriteImage(root));
            return 0;
        }
        if (command == "dump" && argc == 3) {
            TPrinter printer;
            printer.Component(TReader::ReadImage(ReadFile(argv[2])), 0);
            std::fputs(printer.Text.c_str(), stdout);
            return 0;
        }
        return Usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "formc: %s: %s\n", argv[2], e.what());
        return 1;
    }
}
