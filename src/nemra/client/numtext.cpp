#include "nemra/client/numtext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "nemra/client/text.h"

namespace nemra {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// White space of the "C" locale, as scanf skips it.
bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(const char* s, const char* word) noexcept
{
    for (; *word != '\0'; ++s, ++word)
    {
        if (lower(*s) != *word)
            return false;
    }
    return true;
}

// Reads an exponent "[+-]digits" at s; false (and nothing consumed) when no digit follows the sign.
bool readExponent(const char*& s, int& exponent) noexcept
{
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    if (!isDigit(*p))
        return false;
    int e = 0;
    for (; isDigit(*p); ++p)
    {
        if (e < 100000) // far past any float; saturating keeps the arithmetic in range
            e = e * 10 + (*p - '0');
    }
    exponent = negative ? -e : e;
    s = p;
    return true;
}

// 10^n for 0 <= n <= 27, each exact in the extended type.
long double exactPowerOf10(int n) noexcept
{
    long double p = 1.0L;
    for (int i = 0; i < n; ++i)
        p *= 10.0L;
    return p;
}

float decimalToFloat(uint64_t mantissa, int exponent10) noexcept
{
    if (mantissa == 0)
        return 0.0f;
    // A mantissa of at most 19 digits: beyond these bounds the float is infinite or zero for sure.
    if (exponent10 > 60)
        return std::numeric_limits<float>::infinity();
    if (exponent10 < -90)
        return 0.0f;
    long double v = static_cast<long double>(mantissa);
    // Each step rounds in extended precision only, far below a float's last place.
    while (exponent10 > 0)
    {
        const int step = exponent10 > 27 ? 27 : exponent10;
        v *= exactPowerOf10(step);
        exponent10 -= step;
    }
    while (exponent10 < 0)
    {
        const int step = -exponent10 > 27 ? 27 : -exponent10;
        v /= exactPowerOf10(step);
        exponent10 += step;
    }
    return static_cast<float>(v);
}

} // namespace

void useDotAsDecimalPoint(char* text) noexcept
{
    if (text == nullptr)
        return;
    char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '-' || *p == '+')
        ++p;
    if (!isDigit(*p))
        return; // "inf", "nan": nothing to replace
    while (isDigit(*p))
        ++p;
    if (*p == '\0' || *p == '.')
        return;
    char* radixEnd = p;
    while (*radixEnd != '\0' && !isDigit(*radixEnd))
        ++radixEnd;
    if (*radixEnd == '\0')
        return; // not a decimal point: no fraction digits follow
    *p = '.';
    std::memmove(p + 1, radixEnd, std::strlen(radixEnd) + 1);
}

namespace {

// True for a text printf made of a negative number that rounded to zero ("-0.0", "  -0"): a minus
// followed by digits that are all 0, whatever the decimal point.
bool roundsToNegativeZero(const char* text) noexcept
{
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p++ != '-')
        return false;
    bool digit = false;
    for (; *p != '\0'; ++p)
    {
        if (*p >= '1' && *p <= '9')
            return false;
        if (*p == '0')
            digit = true;
        else if (*p == 'e' || *p == 'E' || *p == 'i' || *p == 'n')
            return false; // an exponent, "-inf", "-nan"
    }
    return digit;
}

} // namespace

void formatRealText(const char* format, double value, char* buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    // "%f" of the largest double needs 309 integer digits plus the fraction.
    char text[400];
    const int n = std::snprintf(text, sizeof(text), format, value);
    if (n < 0)
    {
        buffer[0] = '\0';
        return;
    }
    text[sizeof(text) - 1] = '\0';
    if (roundsToNegativeZero(text))
    {
        // A value that shows as zero shows without a sign: "0.0", not "-0.0" for -0.04 or -0.0.
        // Zero itself through the same format keeps the width and the digits.
        std::snprintf(text, sizeof(text), format, 0.0);
    }
    useDotAsDecimalPoint(text);
    copyText(buffer, size, text, std::strlen(text));
}

namespace {

// Moves s past leading white space and one sign; true for a minus.
bool skipSpaceAndSign(const char*& s) noexcept
{
    while (isSpace(*s))
        ++s;
    if (*s == '+' || *s == '-')
        return *s++ == '-';
    return false;
}

} // namespace

bool parseIntegerText(const char* text, int& value) noexcept
{
    if (text == nullptr)
        return false;
    const char* s = text;
    const bool negative = skipSpaceAndSign(s);
    if (!isDigit(*s))
        return false;
    int64_t v = 0;
    for (; isDigit(*s); ++s)
    {
        if (v <= int64_t(1) << 32)
            v = v * 10 + (*s - '0');
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        v = std::numeric_limits<int32_t>::min();
    value = static_cast<int>(v);
    return true;
}

bool parseRealText(const char* text, float& value) noexcept
{
    if (text == nullptr)
        return false;
    const char* s = text;
    const bool negative = skipSpaceAndSign(s);

    float magnitude;
    if (startsWithNoCase(s, "inf"))
    {
        magnitude = std::numeric_limits<float>::infinity();
    }
    else if (startsWithNoCase(s, "nan"))
    {
        magnitude = std::numeric_limits<float>::quiet_NaN();
    }
    else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && (hexDigit(s[2]) >= 0 || (s[2] == '.' && hexDigit(s[3]) >= 0)))
    {
        s += 2;
        uint64_t mantissa = 0;
        int exponent2 = 0;
        for (; hexDigit(*s) >= 0; ++s)
        {
            if (mantissa >> 60 == 0)
                mantissa = (mantissa << 4) | static_cast<uint64_t>(hexDigit(*s));
            else
                exponent2 += 4;
        }
        if (*s == '.')
        {
            for (++s; hexDigit(*s) >= 0; ++s)
            {
                if (mantissa >> 60 == 0)
                {
                    mantissa = (mantissa << 4) | static_cast<uint64_t>(hexDigit(*s));
                    exponent2 -= 4;
                }
            }
        }
        if (*s == 'p' || *s == 'P')
        {
            const char* e = s + 1;
            int exponent = 0;
            if (readExponent(e, exponent))
                exponent2 += exponent;
        }
        magnitude = static_cast<float>(std::ldexp(static_cast<long double>(mantissa), exponent2));
    }
    else
    {
        uint64_t mantissa = 0;
        int significant = 0;
        int exponent10 = 0;
        bool anyDigit = false;
        for (; isDigit(*s); ++s)
        {
            anyDigit = true;
            const int d = *s - '0';
            if (significant < 19)
            {
                if (mantissa != 0 || d != 0)
                {
                    mantissa = mantissa * 10 + static_cast<uint64_t>(d);
                    ++significant;
                }
            }
            else
            {
                ++exponent10;
            }
        }
        if (*s == '.')
        {
            for (++s; isDigit(*s); ++s)
            {
                anyDigit = true;
                const int d = *s - '0';
                if (significant < 19)
                {
                    if (mantissa != 0 || d != 0)
                    {
                        mantissa = mantissa * 10 + static_cast<uint64_t>(d);
                        ++significant;
                    }
                    --exponent10;
                }
            }
        }
        if (!anyDigit)
            return false;
        if (*s == 'e' || *s == 'E')
        {
            const char* e = s + 1;
            int exponent = 0;
            if (readExponent(e, exponent))
                exponent10 += exponent;
        }
        magnitude = decimalToFloat(mantissa, exponent10);
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace nemra
