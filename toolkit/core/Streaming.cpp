#include "Streaming.h"

#include "Classes.h"
#include "SysUtils.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// Lists, collections and child components nest; deeper than this is not a
// description anyone wrote, and refusing it keeps the reader's stack bounded.
constexpr int MaxDepth = 32;

constexpr std::array<std::string_view, ValueTypeCount> ValueTypeNames{
    "vaNull", "vaList", "vaInt8", "vaInt16", "vaInt32", "vaExtended", "vaString", "vaIdent",
    "vaFalse", "vaTrue", "vaBinary", "vaSet", "vaLString", "vaNil", "vaCollection", "vaSingle",
    "vaCurrency", "vaDate", "vaWString", "vaInt64", "vaUTF8String", "vaUString", "vaQWord",
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string Quoted(std::string_view s) { return '"' + std::string(s) + '"'; }

} // namespace

std::string_view ValueTypeName(TValueType Type) noexcept {
    auto i = std::size_t(Type);
    return i < ValueTypeNames.size() ? ValueTypeNames[i] : "unknown value type";
}

// ---- reading ----

void TReader::Fail(std::string_view What, std::size_t Offset) const {
    throw EReadError("Invalid component stream at offset " + std::to_string(Offset) + ": " + std::string(What));
}

const std::uint8_t* TReader::Take(std::size_t Count, std::string_view What) {
    if (Count > FData.size() - FPos)
        Fail(std::string(What) + " of " + std::to_string(Count) + " bytes runs past the end of the data (" +
                 std::to_string(FData.size()) + " bytes)",
             FPos);
    const std::uint8_t* p = FData.data() + FPos;
    FPos += Count;
    return p;
}

template <class T> T TReader::ReadLE(std::string_view What) {
    const std::uint8_t* p = Take(sizeof(T), What);
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::make_unsigned_t<T>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

void TReader::ReadSignature() {
    std::size_t at = FPos;
    const std::uint8_t* p = Take(FilerSignature.size(), "signature");
    if (std::memcmp(p, FilerSignature.data(), FilerSignature.size()) != 0)
        Fail("the signature is not \"TPF0\"", at);
}

TValueType TReader::ReadValueType() {
    std::size_t at = FPos;
    std::uint8_t b = *Take(1, "value type");
    if (b >= ValueTypeCount) Fail("unknown value type " + std::to_string(b), at);
    return TValueType(b);
}

bool TReader::EndOfList() const {
    if (FPos >= FData.size()) Fail("the data ends inside a list (no vaNull ends it)", FPos);
    return FData[FPos] == std::uint8_t(TValueType::vaNull);
}

void TReader::ReadListEnd() {
    std::size_t at = FPos;
    if (ReadValueType() != TValueType::vaNull) Fail("vaNull expected at the end of a list", at);
}

std::string TReader::ReadStr() {
    std::size_t length = ReadLE<std::uint8_t>("string length");
    const std::uint8_t* p = Take(length, "string");
    return {reinterpret_cast<const char*>(p), length};
}

std::string TReader::ReadWide(std::size_t Units) {
    if (Units > (FData.size() - FPos) / 2) Take(Units * 2, "UTF-16 string"); // fails with the length
    std::string out;
    for (std::size_t i = 0; i < Units; ++i) {
        char32_t c = ReadLE<std::uint16_t>("UTF-16 string");
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < Units) {
            char32_t low = FData[FPos] | (FData[FPos + 1] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                FPos += 2;
                ++i;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD; // a lone surrogate
        AppendUtf8(out, c);
    }
    return out;
}

TValue TReader::ReadValue() { return ReadValueAt(0); }

TValue TReader::ReadValueAt(int Depth) {
    std::size_t at = FPos;
    if (Depth > MaxDepth) Fail("values nest deeper than " + std::to_string(MaxDepth) + " levels", at);
    TValue v;
    v.Type = ReadValueType();
    auto bytes = [&](std::size_t n, std::string_view what) {
        const std::uint8_t* p = Take(n, what);
        v.Data = std::vector<std::uint8_t>(p, p + n);
    };
    auto longString = [&](std::string_view what) {
        std::size_t n = ReadLE<std::uint32_t>("string length");
        const std::uint8_t* p = Take(n, what);
        v.Data = std::string(reinterpret_cast<const char*>(p), n);
    };
    using enum TValueType;
    switch (v.Type) {
    case vaNull:
        Fail("a value expected, found vaNull", at);
    case vaNil: case vaFalse: case vaTrue:
        break;
    case vaInt8: v.Data = std::int64_t(ReadLE<std::int8_t>("vaInt8 value")); break;
    case vaInt16: v.Data = std::int64_t(ReadLE<std::int16_t>("vaInt16 value")); break;
    case vaInt32: v.Data = std::int64_t(ReadLE<std::int32_t>("vaInt32 value")); break;
    case vaInt64: v.Data = ReadLE<std::int64_t>("vaInt64 value"); break;
    case vaQWord: v.Data = ReadLE<std::uint64_t>("vaQWord value"); break;
    case vaExtended: bytes(10, "vaExtended value"); break;
    case vaSingle: bytes(4, "vaSingle value"); break;
    case vaCurrency: bytes(8, "vaCurrency value"); break;
    case vaDate: bytes(8, "vaDate value"); break;
    case vaBinary: bytes(ReadLE<std::uint32_t>("binary length"), "binary data"); break;
    case vaString: case vaIdent: v.Data = ReadStr(); break;
    case vaLString: longString("vaLString"); break;
    case vaUTF8String: longString("vaUTF8String"); break;
    case vaWString: case vaUString: v.Data = ReadWide(ReadLE<std::uint32_t>("string length")); break;
    case vaSet: {
        std::vector<std::string> members;
        for (std::string m = ReadStr(); !m.empty(); m = ReadStr()) members.push_back(std::move(m));
        v.Data = std::move(members);
        break;
    }
    case vaList: {
        std::vector<TValue> items;
        while (!EndOfList()) items.push_back(ReadValueAt(Depth + 1));
        ReadListEnd();
        v.Data = std::move(items);
        break;
    }
    case vaCollection: {
        std::vector<TCollectionItem> items;
        while (!EndOfList()) {
            TCollectionItem item;
            std::size_t orderAt = FPos;
            auto t = TValueType(FData[FPos]);
            if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
                item.HasOrder = true;
                item.Order = std::get<std::int64_t>(ReadValueAt(Depth + 1).Data);
            } else if (t != vaList) {
                Fail("a collection item starts with " + std::string(ValueTypeName(t)), orderAt);
            }
            std::size_t listAt = FPos;
            if (ReadValueType() != vaList) Fail("vaList expected at the start of a collection item", listAt);
            while (!EndOfList()) item.Properties.push_back(ReadPropertyAt(Depth + 1));
            ReadListEnd();
            items.push_back(std::move(item));
        }
        ReadListEnd();
        v.Data = std::move(items);
        break;
    }
    }
    return v;
}

TProperty TReader::ReadProperty() { return ReadPropertyAt(0); }

TProperty TReader::ReadPropertyAt(int Depth) {
    TProperty p;
    p.Offset = FPos;
    p.Name = ReadStr();
    p.Value = ReadValueAt(Depth);
    return p;
}

TComponentImage TReader::ReadComponent() { return ReadComponentAt(0); }

TComponentImage TReader::ReadComponentAt(int Depth) {
    TComponentImage c;
    c.Offset = FPos;
    if (Depth > MaxDepth) Fail("components nest deeper than " + std::to_string(MaxDepth) + " levels", FPos);
    if (FPos < FData.size() && (FData[FPos] & 0xF0) == 0xF0)
        Fail("inherited and inline components are not supported", FPos);
    c.ClassName = ReadStr();
    if (c.ClassName.empty()) Fail("the component has no class name", c.Offset);
    c.Name = ReadStr();
    while (!EndOfList()) c.Properties.push_back(ReadPropertyAt(Depth));
    ReadListEnd();
    while (!EndOfList()) c.Children.push_back(ReadComponentAt(Depth + 1));
    ReadListEnd();
    return c;
}

TComponentImage TReader::ReadRoot(std::span<const std::uint8_t> Data) {
    TReader reader(Data);
    reader.ReadSignature();
    TComponentImage root = reader.ReadComponent();
    if (reader.FPos != Data.size())
        reader.Fail(std::to_string(Data.size() - reader.FPos) + " bytes follow the end of the component", reader.FPos);
    return root;
}

void TReader::ReadRootComponent(std::span<const std::uint8_t> Data, TComponent& Root) {
    TComponentImage image = ReadRoot(Data);
    TReader reader(Data);
    const TClass& cls = Root.ClassType();
    if (!SameText(image.ClassName, cls.ClassName))
        reader.Fail("the stream describes class " + image.ClassName + ", not " + std::string(cls.ClassName),
                    image.Offset);
    if (!image.Children.empty()) {
        const TComponentImage& child = image.Children.front();
        reader.Fail(std::string(cls.ClassName) + " cannot hold the child component " + child.Name + ": " +
                        child.ClassName + " is not a registered class",
                    child.Offset);
    }
    Root.SetName(image.Name);
    for (TProperty& p : image.Properties) {
        const TPublishedProperty* info = cls.FindProperty(p.Name);
        if (!info) reader.Fail(std::string(cls.ClassName) + " has no property " + Quoted(p.Name), p.Offset);
        auto wrongType = [&](std::string_view expected) {
            reader.Fail("property " + Quoted(p.Name) + " takes " + std::string(expected) + ", not " +
                            std::string(ValueTypeName(p.Value.Type)),
                        p.Offset);
        };
        TPropertyValue value;
        using enum TValueType;
        switch (info->Kind) {
        case TPropertyKind::Integer: {
            auto* i = std::get_if<std::int64_t>(&p.Value.Data);
            if (!i) wrongType("an integer");
            if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
                reader.Fail("property " + Quoted(p.Name) + ": " + std::to_string(*i) + " is out of range", p.Offset);
            value = std::int32_t(*i);
            break;
        }
        case TPropertyKind::String:
            if (p.Value.Type == vaIdent || !std::holds_alternative<std::string>(p.Value.Data)) wrongType("a string");
            value = std::get<std::string>(std::move(p.Value.Data));
            break;
        case TPropertyKind::Event:
            if (p.Value.Type == vaNil) {
                value = TNotifyEvent{};
            } else if (p.Value.Type == vaIdent) {
                const auto& name = std::get<std::string>(p.Value.Data);
                const TPublishedMethod* m = cls.FindMethod(name);
                if (!m)
                    reader.Fail(std::string(cls.ClassName) + " publishes no method " + Quoted(name) + " for " + p.Name,
                                p.Offset);
                value = TNotifyEvent{&Root, m->Code};
            } else {
                wrongType("a method name");
            }
            break;
        }
        info->Set(Root, std::move(value));
    }
}

// ---- writing ----

template <class T> void TWriter::WriteLE(T V) {
    auto u = static_cast<std::make_unsigned_t<T>>(V);
    for (std::size_t i = 0; i < sizeof(T); ++i) FData.push_back(std::uint8_t(u >> (8 * i)));
}

void TWriter::WriteSignature() {
    for (char c : FilerSignature) FData.push_back(std::uint8_t(c));
}

void TWriter::WriteStr(std::string_view S) {
    if (S.size() > 255) throw EInvalidOperation("a short string cannot hold " + std::to_string(S.size()) + " bytes");
    FData.push_back(std::uint8_t(S.size()));
    FData.insert(FData.end(), S.begin(), S.end());
}

TValue TWriter::Integer(std::int64_t V) {
    using enum TValueType;
    TValueType t = V >= INT8_MIN && V <= INT8_MAX     ? vaInt8
                   : V >= INT16_MIN && V <= INT16_MAX ? vaInt16
                   : V >= INT32_MIN && V <= INT32_MAX ? vaInt32
                                                      : vaInt64;
    return {t, V};
}

TValue TWriter::String(std::string_view S) {
    return {S.size() <= 255 ? TValueType::vaString : TValueType::vaLString, std::string(S)};
}

void TWriter::WriteValue(const TValue& Value) {
    using enum TValueType;
    WriteType(Value.Type);
    auto str = [&] { return std::string_view(std::get<std::string>(Value.Data)); };
    auto raw = [&](std::size_t n) {
        const auto& b = std::get<std::vector<std::uint8_t>>(Value.Data);
        if (n && b.size() != n) throw EInvalidOperation(std::string(ValueTypeName(Value.Type)) + " takes " + std::to_string(n) + " bytes");
        FData.insert(FData.end(), b.begin(), b.end());
    };
    switch (Value.Type) {
    case vaNull: throw EInvalidOperation("vaNull is not a value");
    case vaNil: case vaFalse: case vaTrue: break;
    case vaInt8: WriteLE(std::int8_t(std::get<std::int64_t>(Value.Data))); break;
    case vaInt16: WriteLE(std::int16_t(std::get<std::int64_t>(Value.Data))); break;
    case vaInt32: WriteLE(std::int32_t(std::get<std::int64_t>(Value.Data))); break;
    case vaInt64: WriteLE(std::get<std::int64_t>(Value.Data)); break;
    case vaQWord: WriteLE(std::get<std::uint64_t>(Value.Data)); break;
    case vaExtended: raw(10); break;
    case vaSingle: raw(4); break;
    case vaCurrency: case vaDate: raw(8); break;
    case vaBinary:
        WriteLE(std::uint32_t(std::get<std::vector<std::uint8_t>>(Value.Data).size()));
        raw(0);
        break;
    case vaString: case vaIdent: WriteStr(str()); break;
    case vaLString: case vaUTF8String:
        WriteLE(std::uint32_t(str().size()));
        FData.insert(FData.end(), str().begin(), str().end());
        break;
    case vaWString: case vaUString: {
        std::u16string w;
        std::string_view s = str();
        for (std::size_t i = 0; i < s.size();) {
            auto b = std::uint8_t(s[i]);
            int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
            for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (std::uint8_t(s[i + k]) & 0x3F);
            i += n;
            if (c >= 0x10000) {
                w += char16_t(0xD800 + ((c - 0x10000) >> 10));
                w += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                w += char16_t(c);
            }
        }
        WriteLE(std::uint32_t(w.size()));
        for (char16_t c : w) WriteLE(std::uint16_t(c));
        break;
    }
    case vaSet:
        for (const auto& m : std::get<std::vector<std::string>>(Value.Data)) WriteStr(m);
        WriteStr("");
        break;
    case vaList:
        for (const auto& v : std::get<std::vector<TValue>>(Value.Data)) WriteValue(v);
        WriteListEnd();
        break;
    case vaCollection:
        for (const auto& item : std::get<std::vector<TCollectionItem>>(Value.Data)) {
            if (item.HasOrder) WriteValue(Integer(item.Order));
            WriteType(vaList);
            for (const auto& p : item.Properties) {
                WriteStr(p.Name);
                WriteValue(p.Value);
            }
            WriteListEnd();
        }
        WriteListEnd();
        break;
    }
}

void TWriter::WriteComponent(const TComponentImage& Component) {
    WriteStr(Component.ClassName);
    WriteStr(Component.Name);
    for (const auto& p : Component.Properties) {
        WriteStr(p.Name);
        WriteValue(p.Value);
    }
    WriteListEnd();
    for (const auto& c : Component.Children) WriteComponent(c);
    WriteListEnd();
}

std::vector<std::uint8_t> TWriter::WriteRoot(const TComponentImage& Root) {
    TWriter w;
    w.WriteSignature();
    w.WriteComponent(Root);
    return w.FData;
}
