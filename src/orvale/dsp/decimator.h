#pragma once
// Back from twice the rate: a second-order low-pass over pairs of samples, in double precision on
// the float samples of the doubled rate. Each output j is
//     y[j] = c0 (x[2j] + 2 x[2j - 1] + x[2j - 2]) - e1 y[j - 1] - e2 y[j - 2].
// The effect hands its output on one sample late, as the last y rounded to float.

namespace orvale {

struct Decimator
{
    // The filter's published coefficients.
    static constexpr double kC0 = 0.3445081380659771;
    static constexpr double kE1 = 0.3139684953;
    static constexpr double kE2 = 0.064064057;

    double x1 = 0, x2 = 0; // the last two inputs at twice the rate (x1 the later)
    double y1 = 0, y2 = 0;

    void clear() noexcept { *this = Decimator(); }

    // One pair at twice the rate (first, then second): the new y. Audio thread.
    double next(double first, double second) noexcept
    {
        const double y = kC0 * ((first + 2.0 * x1) + x2) - kE1 * y1 - kE2 * y2;
        x2 = first;
        x1 = second;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace orvale
