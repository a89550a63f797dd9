#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// Raises EReadError for a stream that is malformed, or that does not fit what
// it is read into, naming what is wrong and the offset where it starts.
[[noreturn]] void StreamError(std::string_view What, std::size_t Offset);

// Turns the bytes of a component stream into its image; applying the image
// to a component is the binder's part (BindImage, Classes.h). Every read is
// checked against the end of the data.
class TReader {
public:
    // The whole stream: signature, root component, nothing after it.
    static TComponentImage ReadImage(std::span<const std::uint8_t> Data);

private:
    explicit TReader(std::span<const std::uint8_t> Data) noexcept : FData(Data) {}

    void ReadSignature();
    TValueType ReadValueType();
    bool EndOfList() const; // the next byte ends a list (vaNull)
    void ReadListEnd();
    std::string ReadStr(); // length byte, then that many bytes
    const std::uint8_t* Take(std::size_t Count, std::string_view What);
    const std::uint8_t* TakeItems(std::size_t Count, std::size_t ItemSize, std::string_view What);
    template <class T> T ReadLE(std::string_view What);
    std::string ReadWide(std::size_t Units);
    TValue ReadValue(int Depth);
    TProperty ReadProperty(int Depth);
    TComponentImage ReadComponent(int Depth);

    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// Writes a component stream, choosing the smallest integer and string forms.
class TWriter {
public:
    // The whole stream: signature and the root component.
    static std::vector<std::uint8_t> WriteImage(const TComponentImage& Root);

    // The value a text description means by a literal, in its smallest form.
    static TValue Integer(std::int64_t V);
    static TValue String(std::string_view S);

private:
    void WriteSignature();
    void WriteStr(std::string_view S);
    void WriteValue(const TValue& Value);
    void WriteListEnd() { FData.push_back(0); }
    void WriteComponent(const TComponentImage& Component);
    void WriteType(TValueType T) { FData.push_back(std::uint8_t(T)); }
    template <class T> void WriteLE(T V);

    std::vector<std::uint8_t> FData;
};
