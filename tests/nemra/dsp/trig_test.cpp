/*
 * Checks cosSinOfTurn, which writes the cosine and sine of num/den of a full turn through its two
 * pointers. Whole quarter turns must give the exact axis values, and every other tested fraction
 * must stay within 3e-16 of a long double reference.
 */
#include "nemra/dsp/trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using nemra::cosSinOfTurn;

TEST(Trig, TurnsAreExactAtTheAxesAndAccurateBetween)
{
    double c, s;
    for (int64_t den : {1, 4, 8, 12, 1024})
        for (int64_t q = -4; q <= 8; ++q)
        {
            // Quarter turns give exact axis values and no negative zeros.
            if ((q * den) % 4 != 0)
                continue;
            cosSinOfTurn(q * den / 4, den, &c, &s);
            const double ec[] = {1, 0, -1, 0}, es[] = {0, 1, 0, -1};
            // The remainder is made non-negative for negative q: q = -3 gives (-3 + 4) % 4 = 1,
            // the point (0, 1).
            const int quadrant = static_cast<int>(((q % 4) + 4) % 4);
            EXPECT_EQ(c, ec[quadrant]);
            EXPECT_EQ(s, es[quadrant]);
            EXPECT_FALSE(c == 0 && std::signbit(c));
            EXPECT_FALSE(s == 0 && std::signbit(s));
        }
    const long double pi = 3.141592653589793238462643383279502884L;
    double worst = 0;
    for (int64_t den : {3, 7, 256, 1000, 8192, 1 << 20})
        for (int64_t num = -den; num <= 2 * den; num += (den > 4096 ? den / 997 : 1))
        {
            cosSinOfTurn(num, den, &c, &s);
            const long double x = 2 * pi * static_cast<long double>(num) / den;
            worst = std::max(worst, static_cast<double>(std::fabs(c - std::cos(x))));
            worst = std::max(worst, static_cast<double>(std::fabs(s - std::sin(x))));
        }
    EXPECT_LT(worst, 3e-16);
}
