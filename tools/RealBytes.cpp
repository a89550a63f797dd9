#include "RealBytes.h"

#include "SysUtils.h"

#include <cstdint> // before mpfr.h, which then declares its intmax_t functions
#include <mpfr.h>

namespace {

constexpr int SignificandBits = 64;
constexpr int ExtendedBias = 16383;
constexpr unsigned MaxBiasedExponent = 0x7FFF;
// The extended's range in MPFR's terms (a significand in [1/2, 1)): the
// largest exponent is 16383 + 1, and the smallest subnormal, 2^-16445, is
// 1/2 * 2^-16444.
constexpr mpfr_exp_t ExtendedEmin = -16444;
constexpr mpfr_exp_t ExtendedEmax = 16384;

class TMpfr {
public:
    TMpfr() { mpfr_init2(F, SignificandBits); }
    ~TMpfr() { mpfr_clear(F); }
    TMpfr(const TMpfr&) = delete;
    TMpfr& operator=(const TMpfr&) = delete;
    operator mpfr_ptr() { return F; }
    operator mpfr_srcptr() const { return F; }

private:
    mpfr_t F;
};

// MPFR's exponent range belongs to the thread: the extended's while a
// conversion runs, and what it was afterwards.
class TExtendedRange {
public:
    TExtendedRange() {
        mpfr_set_emin(ExtendedEmin);
        mpfr_set_emax(ExtendedEmax);
    }
    ~TExtendedRange() {
        mpfr_set_emin(FEmin);
        mpfr_set_emax(FEmax);
    }
    TExtendedRange(const TExtendedRange&) = delete;
    TExtendedRange& operator=(const TExtendedRange&) = delete;

private:
    mpfr_exp_t FEmin = mpfr_get_emin(), FEmax = mpfr_get_emax();
};

std::uint64_t LittleEndian(std::span<const std::uint8_t> Bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = Bytes.size(); i-- > 0;) v = v << 8 | Bytes[i];
    return v;
}

// Decimal text to the extended nearest, in X (64 bits, in the extended's range).
void ReadDecimal(mpfr_ptr X, const std::string& Decimal) {
    char* end = nullptr;
    int ternary = mpfr_strtofr(X, Decimal.c_str(), &end, 10, MPFR_RNDN);
    if (Decimal.empty() || *end != '\0') throw Exception("not a decimal number: '" + Decimal + "'");
    ternary = mpfr_check_range(X, ternary, MPFR_RNDN);
    mpfr_subnormalize(X, ternary, MPFR_RNDN);
}

TExtendedBytes Encode(mpfr_srcptr X) {
    std::uint64_t significand = 0;
    unsigned exponent = 0;
    if (mpfr_inf_p(X)) {
        significand = std::uint64_t(1) << 63;
        exponent = MaxBiasedExponent;
    } else if (!mpfr_zero_p(X)) {
        // A normal's integer bit is the significand's top bit; a subnormal
        // counts in units of 2^-16445 under the exponent field's 0.
        const mpfr_exp_t e = mpfr_get_exp(X);
        const long biased = long(e) - 1 + ExtendedBias;
        TMpfr scaled;
        mpfr_abs(scaled, X, MPFR_RNDN);
        mpfr_mul_2si(scaled, scaled, biased >= 1 ? SignificandBits - long(e) : 16445, MPFR_RNDN);
        significand = mpfr_get_uj(scaled, MPFR_RNDN);
        exponent = biased >= 1 ? unsigned(biased) : 0;
    }
    if (mpfr_signbit(X)) exponent |= 0x8000;
    TExtendedBytes bytes{};
    for (int i = 0; i < 8; ++i) bytes[std::size_t(i)] = std::uint8_t(significand >> (8 * i));
    bytes[8] = std::uint8_t(exponent);
    bytes[9] = std::uint8_t(exponent >> 8);
    return bytes;
}

// An IEEE binary format's fields into X (exactly: 64 bits hold its
// significand); false for infinities and NaNs, whose text is set instead.
bool Decode(mpfr_ptr X, bool Negative, unsigned Biased, std::uint64_t Fraction, int FractionBits, int Bias,
            unsigned MaxBiased, std::string& Special) {
    const std::string sign = Negative ? "-" : "";
    if (Biased == MaxBiased) {
        Special = sign + (Fraction == 0 ? "inf" : "nan");
        return false;
    }
    const std::uint64_t significand = Biased ? Fraction | std::uint64_t(1) << FractionBits : Fraction;
    mpfr_set_uj_2exp(X, significand, long(Biased ? Biased : 1) - Bias - FractionBits, MPFR_RNDN);
    if (Negative) mpfr_neg(X, X, MPFR_RNDN);
    return true;
}

// The fewest digits that read back as X itself (21 always do).
std::string Shortest(mpfr_srcptr X) {
    char buffer[64];
    TMpfr back;
    for (int digits = 15; digits <= 21; ++digits) {
        mpfr_snprintf(buffer, sizeof buffer, "%.*RNg", digits, X);
        ReadDecimal(back, buffer);
        if (mpfr_equal_p(back, X)) break;
    }
    return buffer;
}

} // namespace

std::optional<TExtendedBytes> ExtendedFromDecimal(const std::string& Decimal) {
    TExtendedRange range;
    TMpfr x;
    ReadDecimal(x, Decimal);
    if (mpfr_inf_p(x)) return std::nullopt;
    return Encode(x);
}

std::string DecimalOfReal(TRealFormat Format, std::span<const std::uint8_t> Bytes) {
    static constexpr std::size_t Sizes[] = {10, 4, 8, 8};
    if (Bytes.size() != Sizes[int(Format)])
        throw Exception("a real of " + std::to_string(Bytes.size()) + " bytes (" +
                        std::to_string(Sizes[int(Format)]) + " expected)");
    TExtendedRange range;
    TMpfr x;
    std::string special;
    bool finite = true;
    switch (Format) {
    case TRealFormat::Extended: {
        const std::uint64_t significand = LittleEndian(Bytes.first(8));
        const unsigned top = unsigned(LittleEndian(Bytes.subspan(8)));
        const bool negative = top & 0x8000, integerBit = significand >> 63;
        const unsigned biased = top & MaxBiasedExponent;
        if (biased == MaxBiasedExponent || (biased != 0 && !integerBit)) {
            // Only the integer bit alone with the largest exponent is an infinity.
            special = std::string(negative ? "-" : "") +
                      (biased == MaxBiasedExponent && significand == std::uint64_t(1) << 63 ? "inf" : "nan");
            finite = false;
        } else {
            // Under the exponent field's 0 the integer bit counts as it would under a 1.
            mpfr_set_uj_2exp(x, significand, long(biased ? biased : 1) - ExtendedBias - (SignificandBits - 1),
                             MPFR_RNDN);
            if (negative) mpfr_neg(x, x, MPFR_RNDN);
        }
        break;
    }
    case TRealFormat::Single: {
        const auto bits = std::uint32_t(LittleEndian(Bytes));
        finite = Decode(x, bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF, 23, 127, 0xFF, special);
        break;
    }
    case TRealFormat::Double: {
        const std::uint64_t bits = LittleEndian(Bytes);
        finite = Decode(x, bits >> 63, unsigned(bits >> 52) & 0x7FF, bits & ((std::uint64_t(1) << 52) - 1), 52, 1023,
                        0x7FF, special);
        break;
    }
    case TRealFormat::Currency:
        // The count is exact in 64 bits; the division rounds once, to nearest.
        mpfr_set_sj(x, std::int64_t(LittleEndian(Bytes)), MPFR_RNDN);
        mpfr_div_ui(x, x, 10000, MPFR_RNDN);
        break;
    }
    return finite ? Shortest(x) : special;
}
