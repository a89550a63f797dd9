// The reals' bytes and texts, made without the host's floating-point types:
// known values on every host, and on x86 the same as the x87's own
// conversions (glibc's strtold and printf), for many values drawn at random.

#include "RealBytes.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TExtendedBytes Bytes(std::uint64_t Significand, unsigned SignExponent) {
    TExtendedBytes b{};
    for (int i = 0; i < 8; ++i) b[std::size_t(i)] = std::uint8_t(Significand >> (8 * i));
    b[8] = std::uint8_t(SignExponent);
    b[9] = std::uint8_t(SignExponent >> 8);
    return b;
}

std::vector<std::uint8_t> LittleEndian(std::uint64_t V, int Size) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < Size; ++i) b.push_back(std::uint8_t(V >> (8 * i)));
    return b;
}

TEST(RealBytes, KnownExtendeds) {
    const std::uint64_t top = std::uint64_t(1) << 63;
    struct TCase {
        const char* Text;
        TExtendedBytes Expected;
    } cases[] = {
        {"1.5", Bytes(0xC000000000000000, 0x3FFF)},
        {"-2.5e-3", Bytes(0xA3D70A3D70A3D70A, 0xBFF6)},
        {"0.1", Bytes(0xCCCCCCCCCCCCCCCD, 0x3FFB)},
        {"1E+25", Bytes(0x84595161401484A0, 0x4052)},
        {"0.0", Bytes(0, 0)},
        {"-0.0", Bytes(0, 0x8000)},
        // 2^64 + 2^0 lies halfway between two extendeds: ties to the even one
        {"18446744073709551617.0", Bytes(top, 0x403F)},
        {"18446744073709551619.0", Bytes(top + 2, 0x403F)},
        // the largest finite extended, and a number just under halfway past it
        {"1.18973149535723176502e+4932", Bytes(~std::uint64_t(0), 0x7FFE)},
        {"1.18973149535723176505e+4932", Bytes(~std::uint64_t(0), 0x7FFE)},
        // the smallest normal, the smallest subnormal, and what rounds to them or to zero
        {"3.36210314311209350626e-4932", Bytes(top, 0x0001)},
        {"3.64519953188247460253e-4951", Bytes(1, 0)},
        {"2.7e-4951", Bytes(1, 0)},
        {"1.8e-4951", Bytes(0, 0)},
        {"-1e-5000", Bytes(0, 0x8000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto got = ExtendedFromDecimal(c.Text);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.Expected);
    }
    EXPECT_FALSE(ExtendedFromDecimal("1.1897314953572317651e+4932"));
    EXPECT_FALSE(ExtendedFromDecimal("-1e99999"));
    EXPECT_THROW(ExtendedFromDecimal("1.5x"), Exception);
}

TEST(RealBytes, KnownTexts) {
    const std::uint64_t top = std::uint64_t(1) << 63;
    struct TCase {
        TRealFormat Format;
        std::vector<std::uint8_t> Stored;
        const char* Expected;
    } cases[] = {
        {TRealFormat::Extended, LittleEndian(0xCCCCCCCCCCCCCCCD, 8), nullptr},
        {TRealFormat::Single, LittleEndian(0x3DCCCCCD, 4), "0.100000001490116119385"},
        {TRealFormat::Single, LittleEndian(0x00000001, 4), "1.4012984643248170709e-45"},
        {TRealFormat::Single, LittleEndian(0xFF800000, 4), "-inf"},
        {TRealFormat::Double, LittleEndian(0x3FB999999999999A, 8), "0.10000000000000000555"},
        {TRealFormat::Double, LittleEndian(0x7FF8000000000000, 8), "nan"},
        {TRealFormat::Currency, LittleEndian(std::uint64_t(-15000), 8), "-1.5"},
        {TRealFormat::Currency, LittleEndian(0x7FFFFFFFFFFFFFFF, 8), "922337203685477.5807"},
    };
    cases[0].Stored = {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F};
    cases[0].Expected = "0.1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(DecimalOfReal(c.Format, c.Stored), c.Expected);
    }
    auto extended = [](std::uint64_t s, unsigned e) {
        TExtendedBytes b = Bytes(s, e);
        return DecimalOfReal(TRealFormat::Extended, b);
    };
    EXPECT_EQ(extended(top, 0x7FFF), "inf");
    EXPECT_EQ(extended(top | 1, 0xFFFF), "-nan");
    EXPECT_EQ(extended(0, 0x7FFF), "nan");                  // pseudo-infinity
    EXPECT_EQ(extended(0x4000000000000000, 0x3FFF), "nan"); // unnormal
    EXPECT_EQ(extended(top, 0), extended(top, 1));          // pseudo-denormal
    EXPECT_EQ(extended(0, 0x8000), "-0");
    EXPECT_THROW(DecimalOfReal(TRealFormat::Double, LittleEndian(0, 4)), Exception);
}

#if defined(__i386__) || defined(__x86_64__)
static_assert(LDBL_MANT_DIG == 64, "x86's long double is the x87 extended format");

TExtendedBytes X87(long double X) {
    TExtendedBytes b;
    std::memcpy(b.data(), &X, b.size());
    return b;
}

// The text the x87 gave through glibc: the fewest of 15 to 21 digits that
// read back as the same value.
std::string X87Text(long double X) {
    char buffer[64];
    for (int digits = 15; digits <= 21; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, X);
        if (std::strtold(buffer, nullptr) == X) break;
    }
    return buffer;
}

std::string RandomDecimal(std::mt19937_64& Random) {
    std::string text = Random() % 2 ? "-" : "";
    const int digits = 1 + int(Random() % 25);
    for (int i = 0; i < digits; ++i) {
        text += char('0' + Random() % 10);
        if (i == 0) text += '.';
    }
    if (digits == 1) text += '0';
    // Mostly ordinary magnitudes, some near the ends of the range.
    const int kinds[] = {40, 400, 4950};
    int exponent = int(Random() % (2 * kinds[Random() % 3] + 1)) - kinds[0];
    if (Random() % 8 == 0) exponent = (Random() % 2 ? 4931 : -4951) + int(Random() % 40) - 20;
    return text + "e" + std::to_string(exponent);
}

TEST(RealBytes, SameAsTheX87) {
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = RandomDecimal(random);
        SCOPED_TRACE(text);
        const long double x87 = std::strtold(text.c_str(), nullptr);
        auto ours = ExtendedFromDecimal(text);
        if (x87 == HUGE_VALL || x87 == -HUGE_VALL) {
            EXPECT_FALSE(ours);
        } else {
            ASSERT_TRUE(ours);
            ASSERT_EQ(*ours, X87(x87));
            ASSERT_EQ(DecimalOfReal(TRealFormat::Extended, *ours), X87Text(x87));
        }
    }
    // Any stored bytes, including the x87's special encodings.
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t significand = random();
        unsigned exponent = unsigned(random());
        // Infinities and NaNs; subnormals; unnormals. (A pseudo-denormal, an
        // integer bit under the exponent field's 0, is left out: printf drops
        // the bit, the x87 does not.)
        if (i % 4 == 0) exponent = (exponent & 0x8000) | (i % 8 ? 0x7FFF : 0);
        if ((exponent & 0x7FFF) == 0 || i % 16 == 1) significand &= ~(std::uint64_t(1) << 63);
        const TExtendedBytes stored = Bytes(significand, exponent & 0xFFFF);
        long double x;
        std::memcpy(&x, stored.data(), stored.size());
        const std::string expected = X87Text(x);
        SCOPED_TRACE(expected);
        ASSERT_EQ(DecimalOfReal(TRealFormat::Extended, stored), expected);
    }
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        float f;
        double d;
        const auto single = std::uint32_t(bits);
        const std::uint64_t doubleBits = bits;
        std::memcpy(&f, &single, 4);
        std::memcpy(&d, &doubleBits, 8);
        const auto currency = std::int64_t(i % 2 ? bits : bits >> (bits % 64));
        ASSERT_EQ(DecimalOfReal(TRealFormat::Single, LittleEndian(single, 4)), X87Text(f));
        ASSERT_EQ(DecimalOfReal(TRealFormat::Double, LittleEndian(doubleBits, 8)), X87Text(d));
        ASSERT_EQ(DecimalOfReal(TRealFormat::Currency, LittleEndian(std::uint64_t(currency), 8)),
                  X87Text((long double)currency / 10000));
    }
}
#endif

} // namespace
