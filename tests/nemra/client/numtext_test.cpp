/*
 * Tests number text that does not depend on locale. useDotAsDecimalPoint rewrites any decimal
 * separator to a dot in place. formatRealText prints like snprintf but drops the sign of values
 * that show as zero. parseIntegerText and parseRealText read numbers the way scanf does in the C
 * locale. The last test switches the process to a decimal-comma locale to show that parameter
 * texts still use a dot.
 */
#include "nemra/client/numtext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "nemra/client/params.h"

using namespace nemra;

TEST(NumberText, DecimalPointOfAnyLocaleBecomesADot)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"0,50", "0.50"},
        {"-12,5", "-12.5"},
        {" 1,0", " 1.0"},
        {"1\xD9\xAB" "25", "1.25"}, // a two-byte decimal separator
        {"3.25", "3.25"},
        {" 5", " 5"},
        {"1234", "1234"},
        {"-inf", "-inf"},
        {"nan", "nan"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        char text[32];
        // Copied into a writable buffer because the separator is replaced in place; in the
        // two-byte case the text gets one byte shorter.
        std::snprintf(text, sizeof(text), "%s", c.in);
        useDotAsDecimalPoint(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(NumberText, FormatsLikePrintfAndTruncatesLikeSnprintf)
{
    struct Case
    {
        const char* format;
        double value;
        size_t size;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A value that rounds to zero loses its sign before truncation, so -0.001 at size 3 gives 0.
    // rather than -0. A value like -0.05000001 rounds to -0.1 and keeps its sign.
    const Case cases[] = {
        {"%2.2f", 0.125, 32, "0.12"}, // exact binary tie: rounds to even on every platform
        {"%2.2f", 0.375, 32, "0.38"},
        {"%2.1f", -9.300000190734863, 32, "-9.3"},
        {"%2.0f", 5.0, 32, " 5"},
        {"%2.0f", 0.5, 32, " 0"},
        {"%2.1f", -inf, 32, "-inf"},
        {"%2.1f", inf, 32, "inf"},
        {"%2.3f", 1234.5678, 32, "1234.568"},
        {"%2.2f", 1e300, 400, nullptr}, // long texts survive (checked below)
        {"%2.1f", -9.3, 3, "-9"},
        {"%2.1f", -0.0, 32, "0.0"}, // a value that shows as zero has no sign
        {"%2.1f", -0.04, 32, "0.0"},
        {"%2.2f", -1e-300, 32, "0.00"},
        {"%6.1f", -0.01, 32, "   0.0"},
        {"%2.0f", -0.4, 32, " 0"},
        {"%2.1f", -0.05000001, 32, "-0.1"},
        {"%2.1f", -0.001, 3, "0."},
        {"%2.1f", -9.3, 1, ""},
    };
    for (const Case& c : cases)
    {
        char buffer[400];
        // Filling the buffer with x shows that a terminator is always written; without one, the
        // string comparisons would read into the x's.
        std::memset(buffer, 'x', sizeof(buffer));
        formatRealText(c.format, c.value, buffer, c.size);
        if (c.expected != nullptr)
        {
            EXPECT_STREQ(buffer, c.expected) << c.format << " " << c.value;
        }
        else
        {
            // 1e300 prints as 301 digits plus .00, which is 304 characters, untruncated in the
            // 400-byte buffer.
            EXPECT_EQ(std::strlen(buffer), 304u);
        }
    }
    formatRealText("%2.1f", 1.0, nullptr, 0); // nothing to write into: no crash
}

TEST(NumberText, ParsesIntegersLikeScanfD)
{
    struct Case
    {
        const char* text;
        bool ok;
        int value;
    };
    // Leading whitespace is skipped, a sign must touch the digits, text after the number is
    // ignored, and out-of-range values clamp to the int limits.
    const Case cases[] = {
        {"12", true, 12},        {"  -7", true, -7},      {"+3", true, 3},   {"4x", true, 4},
        {"\t\n 9", true, 9},     {"007", true, 7},        {"", false, 0},    {"abc", false, 0},
        {"-", false, 0},         {" + 1", false, 0},      {"1.9", true, 1},
        {"99999999999", true, 2147483647}, {"-99999999999", true, -2147483647 - 1},
    };
    for (const Case& c : cases)
    {
        // Only successful parses are checked, so nothing relies on the value left after a failure.
        int v = -12345;
        EXPECT_EQ(parseIntegerText(c.text, v), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(NumberText, ParsesRealsLikeScanfFInTheCLocale)
{
    struct Case
    {
        const char* text;
        bool ok;
        float value; // compared bit for bit; NaN checked apart
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Failures are texts with no digits in the mantissa. -1e-50 underflows to zero but keeps its
    // sign.
    const Case cases[] = {
        {"0.5", true, 0.5f},
        {"  -12.25", true, -12.25f},
        {".5", true, 0.5f},
        {"5.", true, 5.0f},
        {"+3", true, 3.0f},
        {"1e3", true, 1000.0f},
        {"2.5E-2", true, 0.025f},
        {"1e", true, 1.0f},           // an exponent without digits is not consumed
        {"1e+", true, 1.0f},
        {"0,5", true, 0.0f},          // the comma ends the number whatever the locale
        {"9.3 dB", true, 9.3f},
        {"0.1", true, 0.1f},
        {"3.4028235e38", true, 3.4028235e38f},
        {"1e39", true, inf},
        {"-1e-50", true, -0.0f},
        {"1.17549435e-38", true, 1.17549435e-38f},
        {"1.4e-45", true, 1.4e-45f},   // the smallest subnormal
        {"123456789012345678901234567890", true, 1.2345679e29f},
        {"0.000000000000000000000000000000000000001", true, 1e-39f},
        {"inf", true, inf},
        {"-Infinity", true, -inf},
        {"0x1.8p1", true, 3.0f},
        {"0X10", true, 16.0f},
        {"", false, 0.0f},
        {".", false, 0.0f},
        {"-", false, 0.0f},
        {"abc", false, 0.0f},
        {"e5", false, 0.0f},
    };
    for (const Case& c : cases)
    {
        float v = -1.0f;
        EXPECT_EQ(parseRealText(c.text, v), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << c.text;
            // EXPECT_EQ counts -0.0 as equal to 0.0, so the sign is checked separately.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        }
    }
    float v = 0.0f;
    // NaN never equals itself, so it is tested with isnan.
    EXPECT_TRUE(parseRealText("NaN", v));
    EXPECT_TRUE(std::isnan(v));
}

TEST(NumberText, ParsingAgreesWithTheCLibraryInTheCLocale)
{
    // Typed texts of every shape: digits before and after the point, exponents, long fractions.
    unsigned seed = 12345;
    // A fixed seed makes the 20000 texts the same on every run. Each step keeps 24 bits, which is
    // at most eight decimal digits.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    for (int i = 0; i < 20000; ++i)
    {
        char text[64];
        // Four shapes: plain decimals, negatives with exponents from -40 to 39, a 16-digit
        // fraction, and two 24-bit numbers printed back to back.
        const int kind = static_cast<int>(next() % 4);
        if (kind == 0)
            std::snprintf(text, sizeof(text), "%u.%u", next() % 100000, next());
        else if (kind == 1)
            std::snprintf(text, sizeof(text), "-%u.%06ue%d", next() % 1000, next() % 1000000, static_cast<int>(next() % 80) - 40);
        else if (kind == 2)
            std::snprintf(text, sizeof(text), "0.%08u%08u", next() % 100000000, next() % 100000000);
        else
            std::snprintf(text, sizeof(text), "%u%u", next(), next());
        float mine = 0.0f, theirs = 0.0f;
        ASSERT_TRUE(parseRealText(text, mine)) << text;
        ASSERT_EQ(std::sscanf(text, "%f", &theirs), 1) << text;
        // The two results must match exactly, not just nearly.
        ASSERT_EQ(mine, theirs) << text;
    }
}

namespace {

// A locale with a decimal comma, where this machine has one.
bool setCommaLocale()
{
    // Tries each name until snprintf prints 0.5 as 0,5. On success the comma locale stays set, so
    // the caller must restore C.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German", "de-DE"};
    for (const char* n : names)
    {
        if (std::setlocale(LC_NUMERIC, n) != nullptr)
        {
            char probe[16];
            std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
            if (std::strcmp(probe, "0,5") == 0)
                return true;
        }
    }
    // No comma locale was found, so numeric formatting goes back to C before failure is reported.
    std::setlocale(LC_NUMERIC, "C");
    return false;
}

} // namespace

TEST(NumberText, ParameterTextsIgnoreTheHostsLocale)
{
    if (!setCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma on this machine";

    LinearFloatParameter p(0, "Gain", "dB", -9.3, 9.3, 0.0);
    p.setTextDecimals(1);
    char text[32];
    p.toStringN(text, sizeof(text));
    const std::string shown = text;
    p.stringFromNormalizedValue(1.0, text, sizeof(text));
    const std::string mapped = text;
    double n = 0.0;
    const bool parsed = p.normalizedValueFromString("4.65", n);
    char typed[16];
    formatRealText("%2.2f", 0.5, typed, sizeof(typed));

    // Restored before any check, so every text above was made under the comma locale and later
    // tests run in C.
    std::setlocale(LC_NUMERIC, "C");
    // The default 0 shows with one decimal, and normalized 1.0 shows the maximum, both with a dot.
    EXPECT_EQ(shown, "0.0");
    EXPECT_EQ(mapped, "9.3");
    EXPECT_TRUE(parsed);
    // 4.65 in -9.3 to 9.3 maps to (4.65 + 9.3) / 18.6 = 0.75.
    EXPECT_NEAR(n, 0.75, 1e-7);
    EXPECT_STREQ(typed, "0.50");
}
