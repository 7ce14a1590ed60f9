#include "reader/kvr_xmlnumbers.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kvr::xml {

namespace {

/// A mantissa keeps at most this many decimal digits, which is far more than single precision
/// can show; later digits only move the decimal exponent.
constexpr std::uint64_t kMantissaLimit = (UINT64_MAX - 9) / 10;
/// Exponents beyond any double are all the same to the result; capping keeps the sum in range.
constexpr long kExponentCap = 100000;
/// Powers of ten that a double holds exactly.
constexpr int kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
    1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

int hexDigitValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// mantissa * 10^exponent; every step rounds once, which keeps the result well within single
/// precision of the exact value.
double scaleByPowerOfTen(std::uint64_t mantissa, long exponent)
{
    double result = static_cast<double>(mantissa);
    while (exponent > 0 && result != 0 && !std::isinf(result)) {
        const long step = exponent < kExactPowers ? exponent : kExactPowers;
        result *= kPowersOfTen[step];
        exponent -= step;
    }
    while (exponent < 0 && result != 0) {
        const long step = -exponent < kExactPowers ? -exponent : kExactPowers;
        result /= kPowersOfTen[step];
        exponent += step;
    }
    return result;
}

/// Appends the decimal digits of `value`, with leading zeros up to `minimumDigits`.
void appendUnsigned(String& text, std::uint64_t value, int minimumDigits)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < minimumDigits)
        digits[count++] = '0';
    while (count > 0)
        text += digits[--count];
}

const char* skipBlanks(const char* p)
{
    while (isNumberBlank(*p))
        ++p;
    return p;
}

/// The integer of `magnitude` and `negative`, saturated to the int range.
int saturate(std::uint64_t magnitude, bool negative)
{
    constexpr std::uint64_t kLargestMagnitude = std::uint64_t(INT_MAX) + 1;
    if (negative)
        return magnitude >= kLargestMagnitude ? INT_MIN : -static_cast<int>(magnitude);
    return magnitude > std::uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(magnitude);
}

/// The int with the two's complement bits of `bits`.
int fromBits(std::uint32_t bits)
{
    return bits <= std::uint32_t(INT_MAX) ? static_cast<int>(bits) : -static_cast<int>(~bits) - 1;
}

} // namespace

unsigned int readDecimal(const char* text, double* value)
{
    const char* p = skipBlanks(text);
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;

    std::uint64_t mantissa = 0;
    long exponent = 0;
    bool anyDigit = false;
    auto takeDigit = [&](char c, bool fraction) {
        anyDigit = true;
        if (mantissa <= kMantissaLimit) {
            mantissa = mantissa * 10 + std::uint64_t(c - '0');
            if (fraction)
                --exponent;
        } else if (!fraction) {
            ++exponent;
        }
    };
    for (; isDigit(*p); ++p)
        takeDigit(*p, false);
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p)
            takeDigit(*p, true);
    }
    if (!anyDigit)
        return 0;

    // An exponent counts only with at least one digit; "1e" and "1e+" are the number 1.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        const bool negativeExponent = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit(*q)) {
            long written = 0;
            for (; isDigit(*q); ++q) {
                if (written < kExponentCap)
                    written = written * 10 + (*q - '0');
            }
            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }

    const double magnitude = mantissa == 0 ? 0.0 : scaleByPowerOfTen(mantissa, exponent);
    *value = negative ? -magnitude : magnitude;
    return static_cast<unsigned int>(p - text);
}

unsigned int readInteger(const char* text, int* value)
{
    const char* p = skipBlanks(text);
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;

    constexpr std::uint64_t kBeyond32Bits = 0x100000000ull;
    std::uint64_t magnitude = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) {
        for (p += 2; hexDigitValue(*p) >= 0; ++p) {
            if (magnitude < kBeyond32Bits)
                magnitude = magnitude * 16 + std::uint64_t(hexDigitValue(*p));
        }
        if (magnitude >= kBeyond32Bits) {
            *value = negative ? INT_MIN : INT_MAX;
        } else {
            const std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
            *value = fromBits(negative ? 0u - bits : bits);
        }
        return static_cast<unsigned int>(p - text);
    }

    const bool octal = *p == '0';
    if (!isDigit(*p))
        return 0;
    const std::uint64_t base = octal ? 8 : 10;
    for (; octal ? isOctalDigit(*p) : isDigit(*p); ++p) {
        if (magnitude < kBeyond32Bits)
            magnitude = magnitude * base + std::uint64_t(*p - '0');
    }
    *value = saturate(magnitude, negative);
    return static_cast<unsigned int>(p - text);
}

float narrowToFloat(double value)
{
    // Halfway between the largest float and the next power of two: from here on the nearest
    // float is an infinity.
    constexpr double kOverflow = 3.4028235677973366e38;
    const double magnitude = std::fabs(value);
    if (magnitude >= kOverflow)
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (magnitude > double(FLT_MAX))
        return value < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(value);
}

void appendFixedSix(String& text, float value)
{
    if (std::isnan(value)) {
        text += "nan";
        return;
    }
    if (std::signbit(value))
        text += '-';
    if (std::isinf(value)) {
        text += "inf";
        return;
    }

    // |value| = significand * 2^exponent exactly.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr int kFractionBits = 23;
    constexpr std::uint32_t kFractionMask = (1u << kFractionBits) - 1;
    constexpr int kExponentMask = 0xFF;
    constexpr int kExponentBias = 150; // bias 127 plus the 23 fraction bits
    const int biased = int(bits >> kFractionBits) & kExponentMask;
    const std::uint64_t significand = (bits & kFractionMask) | (biased ? 1u << kFractionBits : 0u);
    const int exponent = (biased ? biased : 1) - kExponentBias;

    constexpr std::uint64_t kMillion = 1000000;
    constexpr int kDecimals = 6;
    if (exponent >= 0) {
        // An integer of up to 128 bits, doubled up in base 10^9 limbs, lowest limb first.
        constexpr std::uint32_t kLimbBase = 1000000000u;
        constexpr int kLimbs = 5;
        std::uint32_t limbs[kLimbs] = {std::uint32_t(significand % kLimbBase), std::uint32_t(significand / kLimbBase)};
        for (int doubling = 0; doubling < exponent; ++doubling) {
            std::uint32_t carry = 0;
            for (std::uint32_t& limb : limbs) {
                const std::uint64_t twice = std::uint64_t(limb) * 2 + carry;
                limb = std::uint32_t(twice % kLimbBase);
                carry = std::uint32_t(twice / kLimbBase);
            }
        }
        int top = kLimbs - 1;
        while (top > 0 && limbs[top] == 0)
            --top;
        constexpr int kLimbDigits = 9;
        for (int i = top; i >= 0; --i)
            appendUnsigned(text, limbs[i], i == top ? 1 : kLimbDigits);
        text += ".000000";
        return;
    }

    const int shift = -exponent;
    std::uint64_t whole = 0;
    std::uint64_t fraction = significand;
    constexpr int kWordBits = 64;
    if (shift < kWordBits) {
        whole = significand >> shift;
        fraction = significand - (whole << shift);
    }
    // fraction / 2^shift in millionths, rounded half to even; fraction * 10^6 < 2^44.
    const std::uint64_t scaled = fraction * kMillion;
    std::uint64_t millionths = 0;
    if (shift < kWordBits) {
        millionths = scaled >> shift;
        const std::uint64_t remainder = scaled - (millionths << shift);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        if (remainder > half || (remainder == half && (millionths & 1)))
            ++millionths;
    }
    if (millionths == kMillion) {
        ++whole;
        millionths = 0;
    }
    appendUnsigned(text, whole, 1);
    text += '.';
    appendUnsigned(text, millionths, kDecimals);
}

} // namespace kvr::xml
