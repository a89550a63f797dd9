#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TComponent;

// The value types of the component stream, with their numbers on the wire.
enum class TValueType : std::uint8_t {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent,
    vaFalse, vaTrue, vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle,
    vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String, vaUString, vaQWord,
};
inline constexpr int ValueTypeCount = int(TValueType::vaQWord) + 1;

std::string_view ValueTypeName(TValueType Type) noexcept;

inline constexpr std::string_view FilerSignature = "TPF0";

struct TValue;
struct TProperty;

// One item of a collection: an optional order value and a property list.
struct TCollectionItem {
    bool HasOrder = false;
    std::int64_t Order = 0;
    std::vector<TProperty> Properties;
};

// Any value the stream can hold, decoded. Texts are UTF-8; numbers of the
// floating types keep their raw little-endian bytes, since their meaning is
// not needed to copy or check them.
struct TValue {
    TValueType Type = TValueType::vaNull;
    std::variant<std::monostate,
                 std::int64_t,                 // vaInt8 … vaInt32, vaInt64
                 std::uint64_t,                // vaQWord
                 std::string,                  // strings of every width, vaIdent
                 std::vector<std::uint8_t>,    // vaBinary, vaExtended, vaSingle, vaCurrency, vaDate
                 std::vector<std::string>,     // vaSet
                 std::vector<TValue>,          // vaList
                 std::vector<TCollectionItem>> // vaCollection
        Data;
};

struct TProperty {
    std::string Name;
    TValue Value;
    std::size_t Offset = 0; // where the property starts in the stream
};

// A component as the stream holds it, before it is applied to anything.
struct TComponentImage {
    std::string ClassName;
    std::string Name;
    std::vector<TProperty> Properties;
    std::vector<TComponentImage> Children;
    std::size_t Offset = 0;
};

// Reads a component stream. Every read is checked against the end of the
// data; anything malformed raises EReadError naming what and at which offset.
class TReader {
public:
    explicit TReader(std::span<const std::uint8_t> Data) noexcept : FData(Data) {}

    std::size_t Position() const noexcept { return FPos; }

    void ReadSignature();
    TValueType ReadValueType();
    bool EndOfList() const;         // the next byte ends a list (vaNull)
    void ReadListEnd();
    std::string ReadStr();          // length byte, then that many bytes
    TValue ReadValue();             // one value of any type, type byte first
    TProperty ReadProperty();
    TComponentImage ReadComponent();

    // The whole stream: signature, root component, nothing after it.
    static TComponentImage ReadRoot(std::span<const std::uint8_t> Data);

    // Reads the stream into Root: checks its class, sets its name, applies the
    // properties in stream order and binds events among Root's published methods.
    // Nothing is applied unless the whole stream is well formed.
    static void ReadRootComponent(std::span<const std::uint8_t> Data, TComponent& Root);

    [[noreturn]] void Fail(std::string_view What, std::size_t Offset) const;

private:
    const std::uint8_t* Take(std::size_t Count, std::string_view What);
    template <class T> T ReadLE(std::string_view What);
    std::string ReadWide(std::size_t Units);
    TValue ReadValueAt(int Depth);
    TProperty ReadPropertyAt(int Depth);
    TComponentImage ReadComponentAt(int Depth);

    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// Writes a component stream, choosing the smallest integer and string forms.
class TWriter {
public:
    const std::vector<std::uint8_t>& Data() const noexcept { return FData; }

    void WriteSignature();
    void WriteStr(std::string_view S);
    void WriteValue(const TValue& Value);
    void WriteListEnd() { FData.push_back(0); }
    void WriteComponent(const TComponentImage& Component);

    static std::vector<std::uint8_t> WriteRoot(const TComponentImage& Root);

    // The value a text description means by a literal, in its smallest form.
    static TValue Integer(std::int64_t V);
    static TValue String(std::string_view S);

private:
    void WriteType(TValueType T) { FData.push_back(std::uint8_t(T)); }
    template <class T> void WriteLE(T V);

    std::vector<std::uint8_t> FData;
};
