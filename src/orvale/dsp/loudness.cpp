/*
 * Gives the equal-loudness contour level at a frequency, less the loudness level, from the tables
 * below. levelAtRow turns one row's parameters into a sound pressure level through
 * pressureForFrequency. The exported function uses one row at either end of the range, or the two
 * rows around hz with linear interpolation between them. Everything runs in long double inside an
 * ExtendedPrecisionScope, and only the final value is rounded to float.
 */
#include "orvale/dsp/loudness.h"

#include <cmath>

#include "orvale/dsp/mathf.h"

namespace orvale {

namespace {

using ext = long double;

// ISO 226:2003 Table 1, then a row at 20 kHz that repeats the 12.5 kHz parameters.
constexpr int kRows = 30;
// Ascending; the search below stops at the first i with kF[i] <= f < kF[i + 1], so this order
// matters.
constexpr ext kF[kRows] = {20, 25, 31.5L, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
                           800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500,
                           20000};
constexpr ext kAf[kRows] = {0.532L, 0.506L, 0.480L, 0.455L, 0.432L, 0.409L, 0.387L, 0.367L, 0.349L, 0.330L,
                            0.315L, 0.301L, 0.288L, 0.276L, 0.267L, 0.259L, 0.253L, 0.250L, 0.246L, 0.244L,
                            0.243L, 0.243L, 0.243L, 0.242L, 0.242L, 0.245L, 0.254L, 0.271L, 0.301L, 0.301L};
constexpr ext kLu[kRows] = {-31.6L, -27.2L, -23.0L, -19.1L, -15.9L, -13.0L, -10.3L, -8.1L, -6.2L, -4.5L,
                            -3.1L,  -2.0L,  -1.1L,  -0.4L,  0.0L,   0.3L,   0.5L,   0.0L,  -2.7L, -4.1L,
                            -1.0L,  1.7L,   2.5L,   1.2L,   -2.1L,  -7.1L,  -11.2L, -10.7L, -3.1L, -3.1L};
constexpr ext kTf[kRows] = {78.5L, 68.7L, 59.5L, 51.1L, 44.0L, 37.5L, 31.5L, 26.5L, 22.1L, 17.9L,
                            14.4L, 11.4L, 8.6L,  6.2L,  4.4L,  3.0L,  2.2L,  2.4L,  3.5L,  1.7L,
                            -1.3L, -4.2L, -6.0L, -5.4L, -1.5L, 6.0L,  12.6L, 13.9L, 12.3L, 12.3L};

// A_f of the standard for row i.
ext pressureForFrequency(int i, ext phon) noexcept
{
    return 0.00447L * (powl(10.0L, 0.025L * phon) - 1.15L)
           + powl(0.4L * powl(10.0L, (kTf[i] + kLu[i]) / 10.0L - 9.0L), kAf[i]);
}

// The level L_p of row i.
ext levelAtRow(int i, ext phon) noexcept
{
    return (10.0L / kAf[i]) * log10l(pressureForFrequency(i, phon)) - kLu[i] + 94.0L;
}

} // namespace

float equalLoudnessContourISO226(float phon, float hz) noexcept
{
    // Made before any long double arithmetic and kept to the return, so every step, including the
    // final rounding, runs under its control word.
    ExtendedPrecisionScope extended;
    const ext L = phon;
    const ext f = hz;
    ext result;
    if (!(f > kF[0])) // also NaN: the lowest row
        result = levelAtRow(0, L) - L;
    else if (f >= kF[28])
        result = levelAtRow(28, L) - L + 7.8L * (f - 12500.0L) / 10000.0L;
    else
    {
        int i = 0;
        // Reached only with 20 < f < 12500, so the loop ends at some i up to 27; for f = 1100 it
        // stops at i = 17 (1000 Hz), weighting row 18 (1250 Hz) by 0.4.
        while (!(kF[i] <= f && f < kF[i + 1]))
            ++i;
        const ext a = levelAtRow(i, L);
        const ext b = levelAtRow(i + 1, L);
        result = a + (b - a) * (f - kF[i]) / (kF[i + 1] - kF[i]) - L;
    }
    return static_cast<float>(result);
}

} // namespace orvale
