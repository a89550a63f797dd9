/*
 * Reads and writes the binary component stream: a signature, then one root component made of a
 * class name, a name, a property list ended by vaNull and a child list ended by vaNull. TReader
 * walks the bytes with one cursor, FPos. Every read goes through TakeItems, so a short stream or
 * an oversized length raises EReadError with the offset where the bad part starts. ReadValue,
 * ReadProperty and ReadComponent recurse with a depth counter capped at MaxDepth. TWriter lays out
 * the same structure in a growing byte vector, and its Integer and String choose the smallest wire
 * form for a value.
 */
#include "Streaming.h"

#include "SysUtils.h"
#include "Utf8.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// Lists, collections and child components nest; deeper than this is not a
// description anyone wrote, and refusing it keeps the reader's stack bounded.
constexpr int MaxDepth = 32;

// Indexed by the enum's numeric value, so the order here must match TValueType entry for entry;
// ValueTypeCount fixes the size.
constexpr std::array<std::string_view, ValueTypeCount> ValueTypeNames{
    "vaNull", "vaList", "vaInt8", "vaInt16", "vaInt32", "vaExtended", "vaString", "vaIdent",
    "vaFalse", "vaTrue", "vaBinary", "vaSet", "vaLString", "vaNil", "vaCollection", "vaSingle",
    "vaCurrency", "vaDate", "vaWString", "vaInt64", "vaUTF8String", "vaUString", "vaQWord",
};

} // namespace

std::string_view ValueTypeName(TValueType Type) noexcept {
    auto i = std::size_t(Type);
    // A value from a cast byte at or above ValueTypeCount gets a fixed name instead of an index
    // past the array.
    return i < ValueTypeNames.size() ? ValueTypeNames[i] : "unknown value type";
}

// ---- reading ----

void StreamError(std::string_view What, std::size_t Offset) {
    throw EReadError("Invalid component stream at offset " + std::to_string(Offset) + ": " + std::string(What));
}

// A run of single bytes, checked like any other take.
const std::uint8_t* TReader::Take(std::size_t Count, std::string_view What) { return TakeItems(Count, 1, What); }

// The count is compared with what is left divided by the item size: a count
// from the stream times the size can wrap around in a 32-bit size_t and pass.
const std::uint8_t* TReader::TakeItems(std::size_t Count, std::size_t ItemSize, std::string_view What) {
    // FPos never exceeds FData.size(), so the subtraction cannot wrap. For example, with 10 bytes
    // left and ItemSize 2, a count of 5 passes and 6 fails.
    if (Count > (FData.size() - FPos) / ItemSize) {
        std::string count = ItemSize == 1 ? std::to_string(Count) + " bytes"
                                          : std::to_string(Count) + " units of " + std::to_string(ItemSize) + " bytes";
        StreamError(std::string(What) + " of " + count + " runs past the end of the data (" +
                        std::to_string(FData.size()) + " bytes)",
                    FPos);
    }
    // The pointer is taken before FPos advances, so it marks the start of the range just consumed.
    const std::uint8_t* p = FData.data() + FPos;
    FPos += Count * ItemSize;
    return p;
}

template <class T> T TReader::ReadLE(std::string_view What) {
    const std::uint8_t* p = Take(sizeof(T), What);
    std::make_unsigned_t<T> v = 0;
    // Byte i goes into bits 8i and up of the unsigned type, then the result is cast back, so bytes
    // FF FF read as int16_t give -1.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::make_unsigned_t<T>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

void TReader::ReadSignature() {
    // Saved because Take advances FPos, and the error should point at the start of the signature.
    std::size_t at = FPos;
    const std::uint8_t* p = Take(FilerSignature.size(), "signature");
    if (std::memcmp(p, FilerSignature.data(), FilerSignature.size()) != 0)
        StreamError("the signature is not \"TPF0\"", at);
}

TValueType TReader::ReadValueType() {
    std::size_t at = FPos;
    std::uint8_t b = *Take(1, "value type");
    // Bytes from ValueTypeCount (23) up are refused here, so every later switch on a read
    // TValueType sees a known value.
    if (b >= ValueTypeCount) StreamError("unknown value type " + std::to_string(b), at);
    return TValueType(b);
}

bool TReader::EndOfList() const {
    // Only peeks and does not advance; running out of data here is an error because every list
    // must end with a vaNull byte.
    if (FPos >= FData.size()) StreamError("the data ends inside a list (no vaNull ends it)", FPos);
    return FData[FPos] == std::uint8_t(TValueType::vaNull);
}

void TReader::ReadListEnd() {
    std::size_t at = FPos;
    if (ReadValueType() != TValueType::vaNull) StreamError("vaNull expected at the end of a list", at);
}

std::string TReader::ReadStr() {
    // One length byte limits a short string to 255 bytes; a length of 0 gives an empty string and
    // takes nothing.
    std::size_t length = ReadLE<std::uint8_t>("string length");
    const std::uint8_t* p = Take(length, "string");
    return {reinterpret_cast<const char*>(p), length};
}

std::string TReader::ReadWide(std::size_t Units) {
    // Taken whole first, so that pairing a surrogate never looks past the string.
    const std::uint8_t* p = TakeItems(Units, 2, "UTF-16 string");
    // Each unit is a little-endian byte pair.
    auto unit = [p](std::size_t i) -> char32_t { return char32_t(p[2 * i] | (p[2 * i + 1] << 8)); };
    std::string out;
    for (std::size_t i = 0; i < Units; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < Units) {
            char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                ++i;
                // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        // A lone surrogate is left as it is: AppendUtf8 writes U+FFFD for it.
        AppendUtf8(out, c);
    }
    return out;
}

TValue TReader::ReadValue(int Depth) {
    std::size_t at = FPos;
    // Checked before the type byte is read, so the error names the offset where the too-deep value
    // starts.
    if (Depth > MaxDepth) StreamError("values nest deeper than " + std::to_string(MaxDepth) + " levels", at);
    TValue v;
    v.Type = ReadValueType();
    // Copies n raw bytes into Data, checked against the end first.
    auto bytes = [&](std::size_t n, std::string_view what) {
        const std::uint8_t* p = Take(n, what);
        v.Data = std::vector<std::uint8_t>(p, p + n);
    };
    auto longString = [&](std::string_view what) {
        // Long strings carry a 32-bit length, checked by Take before anything is copied.
        std::size_t n = ReadLE<std::uint32_t>("string length");
        const std::uint8_t* p = Take(n, what);
        v.Data = std::string(reinterpret_cast<const char*>(p), n);
    };
    using enum TValueType;
    switch (v.Type) {
    case vaNull:
        // StreamError never returns, so this case does not fall through into vaNil.
        StreamError("a value expected, found vaNull", at);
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
    // A huge declared length fails in Take before any vector is allocated.
    case vaBinary: bytes(ReadLE<std::uint32_t>("binary length"), "binary data"); break;
    case vaString: case vaIdent: v.Data = ReadStr(); break;
    case vaLString: longString("vaLString"); break;
    case vaUTF8String: longString("vaUTF8String"); break;
    // The 32-bit length counts UTF-16 units, not bytes; the text is stored as UTF-8.
    case vaWString: case vaUString: v.Data = ReadWide(ReadLE<std::uint32_t>("string length")); break;
    case vaSet: {
        std::vector<std::string> members;
        // An empty name ends the set, so a set can never hold an empty member.
        for (std::string m = ReadStr(); !m.empty(); m = ReadStr()) members.push_back(std::move(m));
        v.Data = std::move(members);
        break;
    }
    case vaList: {
        std::vector<TValue> items;
        while (!EndOfList()) items.push_back(ReadValue(Depth + 1));
        ReadListEnd();
        v.Data = std::move(items);
        break;
    }
    case vaCollection: {
        std::vector<TCollectionItem> items;
        while (!EndOfList()) {
            TCollectionItem item;
            std::size_t orderAt = FPos;
            // Peeks at the type byte without consuming it; EndOfList has just confirmed that FPos
            // is inside the data.
            auto t = TValueType(FData[FPos]);
            if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
                item.HasOrder = true;
                // Safe because ReadValue stores vaInt8 to vaInt32 as std::int64_t.
                item.Order = std::get<std::int64_t>(ReadValue(Depth + 1).Data);
            } else if (t != vaList) {
                StreamError("a collection item starts with " + std::string(ValueTypeName(t)), orderAt);
            }
            std::size_t listAt = FPos;
            // An item is a vaList of properties ended by vaNull, and the whole collection ends
            // with one more vaNull.
            if (ReadValueType() != vaList) StreamError("vaList expected at the start of a collection item", listAt);
            while (!EndOfList()) item.Properties.push_back(ReadProperty(Depth + 1));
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

TProperty TReader::ReadProperty(int Depth) {
    TProperty p;
    // Offset is recorded before the name, so errors and later checks point at the start of the
    // property.
    p.Offset = FPos;
    p.Name = ReadStr();
    p.Value = ReadValue(Depth);
    return p;
}

TComponentImage TReader::ReadComponent(int Depth) {
    TComponentImage c;
    c.Offset = FPos;
    if (Depth > MaxDepth) StreamError("components nest deeper than " + std::to_string(MaxDepth) + " levels", FPos);
    // A leading byte of 0xF0 or more is refused before ReadStr could take it as a class-name
    // length.
    if (FPos < FData.size() && (FData[FPos] & 0xF0) == 0xF0)
        StreamError("inherited and inline components are not supported", FPos);
    c.ClassName = ReadStr();
    if (c.ClassName.empty()) StreamError("the component has no class name", c.Offset);
    c.Name = ReadStr();
    while (!EndOfList()) c.Properties.push_back(ReadProperty(Depth));
    ReadListEnd();
    while (!EndOfList()) c.Children.push_back(ReadComponent(Depth + 1));
    ReadListEnd();
    return c;
}

TComponentImage TReader::ReadImage(std::span<const std::uint8_t> Data) {
    TReader reader(Data);
    reader.ReadSignature();
    TComponentImage root = reader.ReadComponent(0);
    // Bytes left over after the root component are an error, not ignored.
    if (reader.FPos != Data.size())
        StreamError(std::to_string(Data.size() - reader.FPos) + " bytes follow the end of the component", reader.FPos);
    return root;
}

// ---- writing ----

template <class T> void TWriter::WriteLE(T V) {
    // Converted to unsigned first, so the shifts are well defined for negative values and the low
    // byte is written first.
    auto u = static_cast<std::make_unsigned_t<T>>(V);
    for (std::size_t i = 0; i < sizeof(T); ++i) FData.push_back(std::uint8_t(u >> (8 * i)));
}

void TWriter::WriteSignature() {
    for (char c : FilerSignature) FData.push_back(std::uint8_t(c));
}

void TWriter::WriteStr(std::string_view S) {
    // Throws instead of letting the length byte wrap.
    if (S.size() > 255) throw EInvalidOperation("a short string cannot hold " + std::to_string(S.size()) + " bytes");
    FData.push_back(std::uint8_t(S.size()));
    FData.insert(FData.end(), S.begin(), S.end());
}

TValue TWriter::Integer(std::int64_t V) {
    using enum TValueType;
    // Picks the narrowest range that holds V: 100 becomes vaInt8, 200 vaInt16, 40000 vaInt32.
    TValueType t = V >= INT8_MIN && V <= INT8_MAX     ? vaInt8
                   : V >= INT16_MIN && V <= INT16_MAX ? vaInt16
                   : V >= INT32_MIN && V <= INT32_MAX ? vaInt32
                                                      : vaInt64;
    return {t, V};
}

TValue TWriter::String(std::string_view S) {
    // The 255-byte limit matches WriteStr; a longer text becomes vaLString with a 32-bit length.
    return {S.size() <= 255 ? TValueType::vaString : TValueType::vaLString, std::string(S)};
}

void TWriter::WriteValue(const TValue& Value) {
    using enum TValueType;
    // The type byte is written before the payload, and each std::get throws
    // std::bad_variant_access when Data does not hold the alternative that Type needs.
    WriteType(Value.Type);
    auto str = [&] { return std::string_view(std::get<std::string>(Value.Data)); };
    auto raw = [&](std::size_t n) {
        const auto& b = std::get<std::vector<std::uint8_t>>(Value.Data);
        // n of 0 means any length, which vaBinary uses after writing its own length.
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
        // The length goes out first, then the bytes through raw(0).
        WriteLE(std::uint32_t(std::get<std::vector<std::uint8_t>>(Value.Data).size()));
        raw(0);
        break;
    case vaString: case vaIdent: WriteStr(str()); break;
    case vaLString: case vaUTF8String:
        WriteLE(std::uint32_t(str().size()));
        FData.insert(FData.end(), str().begin(), str().end());
        break;
    case vaWString: case vaUString: {
        // Re-encoded as UTF-16, and the length counts units, so a character above U+FFFF adds 2.
        std::u16string w = Utf8ToUtf16String(str());
        WriteLE(std::uint32_t(w.size()));
        for (char16_t c : w) WriteLE(std::uint16_t(c));
        break;
    }
    case vaSet:
        for (const auto& m : std::get<std::vector<std::string>>(Value.Data)) WriteStr(m);
        // The empty string ends the set, as the reader expects.
        WriteStr("");
        break;
    case vaList:
        for (const auto& v : std::get<std::vector<TValue>>(Value.Data)) WriteValue(v);
        WriteListEnd();
        break;
    case vaCollection:
        for (const auto& item : std::get<std::vector<TCollectionItem>>(Value.Data)) {
            // The order is written in the smallest integer form that Integer chooses.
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

// Writes the same layout that ReadComponent expects: class name, name, properties, vaNull,
// children, vaNull.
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

std::vector<std::uint8_t> TWriter::WriteImage(const TComponentImage& Root) {
    TWriter w;
    w.WriteSignature();
    w.WriteComponent(Root);
    return w.FData;
}
