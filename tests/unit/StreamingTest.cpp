/*
 * Tests the binary description reader and writer. The compiled TForm1 description must equal the
 * Form1Stream table, read into an image in stream order, and write back byte for byte. Cut,
 * patched and deeply nested streams must be refused with an EReadError that names the problem and
 * its offset. Every value type must survive a write and a read, and each type byte, written by
 * hand with its payload, must decode to the expected value and be rewritten unchanged. Patched,
 * EndingWith and DeepList derive the bad streams from Form1Stream, and ExpectSameData compares
 * decoded values.
 */
#include "Streaming.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <type_traits>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The description of TForm1, byte for byte.
const Bytes Form1Stream = {
    'T', 'P', 'F', '0', 6, 'T', 'F', 'o', 'r', 'm', '1', 5, 'F', 'o', 'r', 'm', '1',
    4, 'L', 'e', 'f', 't', 2, 5,
    6, 'H', 'e', 'i', 'g', 'h', 't', 3, 0xC8, 0x00,
    3, 'T', 'o', 'p', 2, 5,
    5, 'W', 'i', 'd', 't', 'h', 3, 0x2C, 0x01,
    7, 'C', 'a', 'p', 't', 'i', 'o', 'n', 6, 5, 'F', 'o', 'r', 'm', '1',
    7, 'O', 'n', 'P', 'a', 'i', 'n', 't', 7, 9, 'F', 'o', 'r', 'm', 'P', 'a', 'i', 'n', 't',
    10, 'L', 'C', 'L', 'V', 'e', 'r', 's', 'i', 'o', 'n', 6, 7, '1', '.', '6', '.', '0', '.', '4',
    0, 0,
};

TEST(Description, CompiledStreamIsPinned) {
    std::ifstream in(FORM_BINARY, std::ios::binary);
    ASSERT_TRUE(in) << FORM_BINARY;
    // Reads the whole file as raw bytes; the table's size is pinned too, so the table itself
    // cannot drift unnoticed.
    Bytes compiled{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(Form1Stream.size(), 105u);
    EXPECT_EQ(compiled, Form1Stream);
}

TEST(Description, ReadsIntoTheImageInStreamOrder) {
    // Properties keep their stream order, with Height second; its value decodes as vaInt16 200,
    // and writing the image back must reproduce the original bytes exactly.
    TComponentImage root = TReader::ReadImage(Form1Stream);
    EXPECT_EQ(root.ClassName, "TForm1");
    EXPECT_EQ(root.Name, "Form1");
    std::vector<std::string> names;
    for (const auto& p : root.Properties) names.push_back(p.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Left", "Height", "Top", "Width", "Caption", "OnPaint", "LCLVersion"}));
    EXPECT_EQ(root.Properties[1].Value.Type, TValueType::vaInt16);
    EXPECT_EQ(std::get<std::int64_t>(root.Properties[1].Value.Data), 200);
    EXPECT_EQ(root.Properties[5].Value.Type, TValueType::vaIdent);
    EXPECT_TRUE(root.Children.empty());
    EXPECT_EQ(TWriter::WriteImage(root), Form1Stream);
}

// Lengths run from 0 up to one byte short of the whole stream; only the full 105 bytes are valid.
// Any exception other than EReadError escapes the loop and fails the test.
TEST(Stream, EveryPrefixFailsCleanly) {
    // A stream cut anywhere is refused with an offset, never read past its end.
    for (std::size_t n = 0; n < Form1Stream.size(); ++n) {
        Bytes cut(Form1Stream.begin(), Form1Stream.begin() + std::ptrdiff_t(n));
        try {
            TReader::ReadImage(cut);
            ADD_FAILURE() << "a stream of " << n << " bytes was accepted";
        } catch (const EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("at offset"), std::string::npos) << e.what();
        }
    }
}

struct TMalformed {
    const char* Name;
    Bytes Data;
    const char* Expected;
};

// Removes Remove bytes at At, then inserts Replacement there. With Remove left at 0 it only
// inserts, and at offset 105 that appends a byte.
Bytes Patched(std::size_t At, Bytes Replacement, std::size_t Remove = 0) {
    Bytes b = Form1Stream;
    b.erase(b.begin() + std::ptrdiff_t(At), b.begin() + std::ptrdiff_t(At + Remove));
    b.insert(b.begin() + std::ptrdiff_t(At), Replacement.begin(), Replacement.end());
    return b;
}

class MalformedStream : public testing::TestWithParam<TMalformed> {};

TEST_P(MalformedStream, IsRefusedWithWhatAndWhere) {
    try {
        TReader::ReadImage(GetParam().Data);
        FAIL() << "accepted";
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Expected), std::string::npos) << e.what();
    }
}

// The stream up to At, then Tail, and nothing after it.
Bytes EndingWith(std::size_t At, Bytes Tail) {
    Bytes b(Form1Stream.begin(), Form1Stream.begin() + std::ptrdiff_t(At));
    b.insert(b.end(), Tail.begin(), Tail.end());
    return b;
}

Bytes DeepList() {
    // The first 17 bytes are the signature, the class name and the component name, each name with
    // its length byte, so the new property starts right after them.
    Bytes b(Form1Stream.begin(), Form1Stream.begin() + 17);
    b.insert(b.end(), {4, 'D', 'e', 'e', 'p'});
    // The data ends without any terminator, so the expected message can only come if the reader
    // stops at the nesting limit before it runs out of data.
    b.insert(b.end(), 10000, 1); // vaList, nested ten thousand times
    return b;
}

// Offsets in the messages point at the payload a length describes. The string length patched at 58
// is reported at offset 59. The wide string with its type byte at 22 and its four-byte count at 23
// to 26 is reported at 27. Counts are little-endian, so 0, 0, 0, 0x80 is 2147483648. TrailingBytes
// adds a byte at 105, the stream's size, and MissingChildListEnd's cut is reported at 104.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedStream,
    testing::Values(
        TMalformed{"WrongSignature", Patched(0, {'T', 'P', 'F', '1'}, 4), "offset 0: the signature is not \"TPF0\""},
        TMalformed{"UnknownValueType", Patched(22, {23}, 1), "offset 22: unknown value type 23"},
        TMalformed{"StringPastTheEnd", Patched(58, {200}, 1), "offset 59: string of 200 bytes runs past the end"},
        TMalformed{"LongStringPastTheEnd", Patched(57, {12, 0xFF, 0xFF, 0xFF, 0x7F}, 2), "runs past the end"},
        TMalformed{"BinaryPastTheEnd", Patched(22, {10, 0, 0, 0, 0x80}, 2), "binary data of 2147483648 bytes"},
        TMalformed{"WideStringPastTheEnd", Patched(22, {18, 0xFF, 0xFF, 0xFF, 0xFF}, 2), "UTF-16 string"},
        // 2^31 units are 2^32 bytes, which is 0 in a 32-bit size_t; the high
        // surrogate at the end would make a look-ahead read past the data.
        TMalformed{"WideStringWhoseByteCountWraps", EndingWith(22, {18, 0, 0, 0, 0x80, 0x00, 0xD8}),
                   "offset 27: UTF-16 string of 2147483648 units of 2 bytes runs past the end"},
        TMalformed{"NullWhereAValueBelongs", Patched(22, {0}, 2), "offset 22: a value expected, found vaNull"},
        TMalformed{"MissingChildListEnd", Bytes(Form1Stream.begin(), Form1Stream.end() - 1), "offset 104: the data ends"},
        TMalformed{"TrailingBytes", Patched(105, {0}), "offset 105: 1 bytes follow the end of the component"},
        TMalformed{"InlineComponentFlags", Patched(4, {0xF1}), "offset 4: inherited and inline components"},
        TMalformed{"NestedTooDeep", DeepList(), "values nest deeper than 32 levels"}),
    [](const auto& info) { return info.param.Name; });

// What a value decodes to, compared alternative by alternative (a list or a
// collection item by item).
void ExpectSameData(const TValue& Got, const TValue& Expected) {
    ASSERT_EQ(Got.Data.index(), Expected.Data.index());
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            const T& g = std::get<T>(Got.Data);
            if constexpr (std::is_same_v<T, std::vector<TValue>>) {
                ASSERT_EQ(g.size(), e.size());
                for (std::size_t i = 0; i < e.size(); ++i) {
                    EXPECT_EQ(g[i].Type, e[i].Type);
                    ExpectSameData(g[i], e[i]);
                }
            } else if constexpr (std::is_same_v<T, std::vector<TCollectionItem>>) {
                ASSERT_EQ(g.size(), e.size());
                for (std::size_t i = 0; i < e.size(); ++i) {
                    EXPECT_EQ(g[i].HasOrder, e[i].HasOrder);
                    EXPECT_EQ(g[i].Order, e[i].Order);
                    ASSERT_EQ(g[i].Properties.size(), e[i].Properties.size());
                    for (std::size_t j = 0; j < e[i].Properties.size(); ++j) {
                        EXPECT_EQ(g[i].Properties[j].Name, e[i].Properties[j].Name);
                        EXPECT_EQ(g[i].Properties[j].Value.Type, e[i].Properties[j].Value.Type);
                        ExpectSameData(g[i].Properties[j].Value, e[i].Properties[j].Value);
                    }
                }
            } else if constexpr (!std::is_same_v<T, std::monostate>) {
                EXPECT_EQ(g, e);
            }
        },
        Expected.Data);
}

TEST(Stream, EveryValueTypeSurvivesAWriteAndARead) {
    using enum TValueType;
    // An ordered item with one property, paired below with a default-constructed one.
    TCollectionItem item{true, 3, {{"Caption", TWriter::String("x")}}};
    std::vector<TValue> values = {
        {vaNil, {}}, {vaFalse, {}}, {vaTrue, {}},
        TWriter::Integer(-128), TWriter::Integer(300), TWriter::Integer(-70000), TWriter::Integer(1LL << 40),
        {vaQWord, std::uint64_t(-1)},
        {vaExtended, Bytes(10, 0x3F)}, {vaSingle, Bytes{0, 0, 0x80, 0x3F}},
        {vaCurrency, Bytes(8, 1)}, {vaDate, Bytes(8, 2)},
        TWriter::String("short"), TWriter::String(std::string(300, 'z')),
        {vaIdent, std::string("clBlue")}, {vaUTF8String, std::string("bl\xC3\xA5")},
        {vaWString, std::string("\xE2\x82\xAC and \xF0\x9F\x98\x80")}, {vaUString, std::string("u")},
        {vaBinary, Bytes{1, 2, 3}},
        {vaSet, std::vector<std::string>{"biSystemMenu", "biMinimize"}},
        {vaList, std::vector<TValue>{TWriter::Integer(1), TWriter::String("two")}},
        {vaCollection, std::vector<TCollectionItem>{item, TCollectionItem{}}},
        // Every integer width at its limits, and the longest short string.
        TWriter::Integer(127), TWriter::Integer(-129), TWriter::Integer(128), TWriter::Integer(-32768),
        TWriter::Integer(32767), TWriter::Integer(-32769), TWriter::Integer(32768), TWriter::Integer(INT32_MIN),
        TWriter::Integer(INT32_MAX), TWriter::Integer(INT64_MIN), TWriter::Integer(INT64_MAX),
        TWriter::String(std::string(255, 'y')),
    };
    TComponentImage root{"TThing", "Thing1", {}, {TComponentImage{"TChild", "Child1", {}, {}}}};
    // Properties are named P0, P1 and so on, so a property's index matches its value's index in
    // values.
    for (std::size_t i = 0; i < values.size(); ++i) root.Properties.push_back({"P" + std::to_string(i), values[i]});

    TComponentImage back = TReader::ReadImage(TWriter::WriteImage(root));
    ASSERT_EQ(back.Properties.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(std::string(ValueTypeName(values[i].Type)));
        EXPECT_EQ(back.Properties[i].Value.Type, values[i].Type);
        EXPECT_EQ(back.Properties[i].Value.Data.index(), values[i].Data.index());
        ExpectSameData(back.Properties[i].Value, values[i]);
    }
    // Confirms that a string of 255 characters was still written as vaString.
    EXPECT_EQ(values.back().Type, TValueType::vaString);
    // Index 16 is the vaWString value; its UTF-8 text, a four-byte sequence included, must come
    // back unchanged after the trip through UTF-16.
    EXPECT_EQ(std::get<std::string>(back.Properties[16].Value.Data), "\xE2\x82\xAC and \xF0\x9F\x98\x80");
    // Writing the read-back image gives the same bytes as writing the original, so reading loses
    // nothing the writer uses.
    EXPECT_EQ(TWriter::WriteImage(back), TWriter::WriteImage(root));
    ASSERT_EQ(back.Children.size(), 1u);
    EXPECT_EQ(back.Children[0].Name, "Child1");
}

TEST(Stream, ValueTypesKeepTheirNumbers) {
    // The reader maps each type byte straight to its enumerator, as the rows below check, so
    // renumbering the enum would misread every stored stream.
    EXPECT_EQ(int(TValueType::vaNull), 0);
    EXPECT_EQ(int(TValueType::vaIdent), 7);
    EXPECT_EQ(int(TValueType::vaCollection), 14);
    EXPECT_EQ(int(TValueType::vaQWord), 22);
    EXPECT_EQ(ValueTypeName(TValueType::vaUTF8String), "vaUTF8String");

    // Each type byte written by hand, with its payload, and what it must
    // decode to; the writer must give the same bytes back.
    using enum TValueType;
    // Multi-byte integers are little-endian two's complement: 0x7F, 0xFF is 0xFF7F, which is -129
    // as a 16-bit value, and 0x38, 0xFF is 0xFF38, which is -200. vaWString and vaUString count
    // 16-bit units of two bytes each, while vaUTF8String, vaLString and vaBinary count bytes.
    struct {
        std::uint8_t Byte;
        const char* Name;
        Bytes Payload;
        TValue Expected;
    } rows[] = {
        {1, "vaList", {2, 5, 0}, {vaList, std::vector<TValue>{{vaInt8, std::int64_t(5)}}}},
        {2, "vaInt8", {0x80}, {vaInt8, std::int64_t(-128)}},
        {2, "vaInt8", {0x7F}, {vaInt8, std::int64_t(127)}},
        {3, "vaInt16", {0x7F, 0xFF}, {vaInt16, std::int64_t(-129)}},
        {3, "vaInt16", {0x00, 0x80}, {vaInt16, std::int64_t(-32768)}},
        {3, "vaInt16", {0xFF, 0x7F}, {vaInt16, std::int64_t(32767)}},
        {3, "vaInt16", {0x38, 0xFF}, {vaInt16, std::int64_t(-200)}},
        {4, "vaInt32", {0xFF, 0x7F, 0xFF, 0xFF}, {vaInt32, std::int64_t(-32769)}},
        {4, "vaInt32", {0x00, 0x00, 0x00, 0x80}, {vaInt32, std::int64_t(INT32_MIN)}},
        {4, "vaInt32", {0xFF, 0xFF, 0xFF, 0x7F}, {vaInt32, std::int64_t(INT32_MAX)}},
        {5, "vaExtended", Bytes(10, 5), {vaExtended, Bytes(10, 5)}},
        {6, "vaString", {2, 'h', 'i'}, {vaString, std::string("hi")}},
        {7, "vaIdent", {2, 'i', 'd'}, {vaIdent, std::string("id")}},
        {8, "vaFalse", {}, {vaFalse, {}}},
        {9, "vaTrue", {}, {vaTrue, {}}},
        {10, "vaBinary", {2, 0, 0, 0, 9, 8}, {vaBinary, Bytes{9, 8}}},
        {11, "vaSet", {1, 'a', 2, 'b', 'c', 0}, {vaSet, std::vector<std::string>{"a", "bc"}}},
        {12, "vaLString", {2, 0, 0, 0, 'l', 's'}, {vaLString, std::string("ls")}},
        {13, "vaNil", {}, {vaNil, {}}},
        {14, "vaCollection", {2, 4, 1, 0, 0}, {vaCollection, std::vector<TCollectionItem>{{true, 4, {}}}}},
        {15, "vaSingle", Bytes(4, 15), {vaSingle, Bytes(4, 15)}},
        {16, "vaCurrency", Bytes(8, 16), {vaCurrency, Bytes(8, 16)}},
        {17, "vaDate", Bytes(8, 17), {vaDate, Bytes(8, 17)}},
        {18, "vaWString", {1, 0, 0, 0, 0xAC, 0x20}, {vaWString, std::string("\xE2\x82\xAC")}},
        {19, "vaInt64", {0, 0, 0, 0, 0, 0, 0, 0x80}, {vaInt64, std::int64_t(INT64_MIN)}},
        {20, "vaUTF8String", {2, 0, 0, 0, 0xC3, 0xA5}, {vaUTF8String, std::string("\xC3\xA5")}},
        {21, "vaUString", {1, 0, 0, 0, 'u', 0}, {vaUString, std::string("u")}},
        {22, "vaQWord", Bytes(8, 0xFF), {vaQWord, std::uint64_t(-1)}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        // A minimal stream: signature, class T, component A and one property P, then the type byte
        // under test. The two zero bytes appended after the payload end the property list and the
        // child list.
        Bytes data = {'T', 'P', 'F', '0', 1, 'T', 1, 'A', 1, 'P', r.Byte};
        data.insert(data.end(), r.Payload.begin(), r.Payload.end());
        data.insert(data.end(), {0, 0});
        TComponentImage image = TReader::ReadImage(data);
        ASSERT_EQ(image.Properties.size(), 1u);
        const TValue& v = image.Properties[0].Value;
        // The decoded type must keep the byte's number and its ValueTypeName, and rewriting the
        // image must give back the exact input.
        EXPECT_EQ(int(v.Type), r.Byte);
        EXPECT_EQ(v.Type, r.Expected.Type);
        EXPECT_EQ(ValueTypeName(v.Type), r.Name);
        ExpectSameData(v, r.Expected);
        EXPECT_EQ(TWriter::WriteImage(image), data);
    }
}

} // namespace
