#pragma once

// The stream's real numbers, made from text and printed back without the build
// machine's floating-point types, so that every host writes the same bytes
// and prints the same text. Decimal conversions are GNU MPFR's, correctly
// rounded.
//
// The formats, every field little-endian:
//   extended  10 bytes: a 64-bit significand with its integer bit, then the
//             sign and a 15-bit exponent biased by 16383 (the x87 format)
//   single    4 bytes, IEEE 754 binary32
//   double    8 bytes, IEEE 754 binary64 (also the stream's date)
//   currency  8 bytes, a two's complement count of 1/10000ths

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

using TExtendedBytes = std::array<std::uint8_t, 10>;

enum class TRealFormat { Extended, Single, Double, Currency };

// The extended nearest to a decimal number (an optional sign, digits, an
// optional fraction and exponent), ties to even, with the format's gradual
// underflow; nullopt when it rounds past the largest finite extended.
std::optional<TExtendedBytes> ExtendedFromDecimal(const std::string& Decimal);

// The value's text: the fewest significant digits from 15 to 21 that read
// back as the same value, in the style of printf's %g; "inf", "-inf", "nan"
// or "-nan" for what is not a number. An extended whose exponent is in range
// but whose integer bit is clear (an unnormal) is not a number, as to the x87.
// Throws Exception when Bytes is not the format's size.
std::string DecimalOfReal(TRealFormat Format, std::span<const std::uint8_t> Bytes);
