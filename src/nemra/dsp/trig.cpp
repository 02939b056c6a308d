#include "nemra/dsp/trig.h"

namespace nemra {

namespace {

// Taylor series on [0, pi/4]: sin to x^17 and cos to x^18, the first terms left out are below 1e-17.
void cosSinSmall(double x, double* cosine, double* sine) noexcept
{
    static const double sinCoef[] = {1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0,
                                     -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0,
                                     1.0 / 355687428096000.0};
    static const double cosCoef[] = {1.0, -1.0 / 2.0, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0,
                                     -1.0 / 3628800.0, 1.0 / 479001600.0, -1.0 / 87178291200.0,
                                     1.0 / 20922789888000.0, -1.0 / 6402373705728000.0};
    const double x2 = x * x;
    double s = sinCoef[8];
    for (int i = 7; i >= 0; --i)
        s = s * x2 + sinCoef[i];
    double c = cosCoef[9];
    for (int i = 8; i >= 0; --i)
        c = c * x2 + cosCoef[i];
    *sine = s * x;
    *cosine = c;
}

} // namespace

void cosSinOfTurn(int64_t num, int64_t den, double* cosine, double* sine) noexcept
{
    int64_t r = num % den;
    if (r < 0)
        r += den;
    // Octant o of the angle, and the distance t/den (in eighths of a turn) to the nearer octant edge
    // that the folding below measures from.
    const int64_t eighths = 8 * r;
    const int64_t o = eighths / den;
    const int64_t t = (o & 1) == 0 ? eighths - o * den : (o + 1) * den - eighths;
    const double quarterPi = 0.78539816339744830962;
    double c, s;
    cosSinSmall(quarterPi * (static_cast<double>(t) / static_cast<double>(den)), &c, &s);
    switch (o)
    {
        case 0: *cosine = c; *sine = s; break;
        case 1: *cosine = s; *sine = c; break;
        case 2: *cosine = -s; *sine = c; break;
        case 3: *cosine = -c; *sine = s; break;
        case 4: *cosine = -c; *sine = -s; break;
        case 5: *cosine = -s; *sine = -c; break;
        case 6: *cosine = s; *sine = -c; break;
        default: *cosine = c; *sine = -s; break;
    }
    // No negative zeros at the quarter turns.
    *cosine += 0.0;
    *sine += 0.0;
}

} // namespace nemra
