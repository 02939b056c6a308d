/*
 * Checks the Window tables. For each shape, the periodic table is compared with long double
 * formulas, the symmetric table is checked for mirroring, and the shifted table is checked as the
 * periodic one advanced by a sample. Further tests cover unknown shapes, sizes 0 and 1, and a
 * bitwise digest that builds must share. The table helper fills a Window and copies length()
 * values out of ptr().
 */
#include "nemra/dsp/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>


using namespace nemra;

namespace {

// The values are copied out, so the result stays valid after the local Window is gone.
std::vector<float> table(WindowShape shape, WindowSymmetry symmetry, int size, float param = 0.0f)
{
    Window w;
    w.initialize(WindowDesc{shape, symmetry, param}, size);
    return std::vector<float>(w.ptr(), w.ptr() + w.length());
}

// The window formulas written out independently, in long double, for the periodic table.
long double reference(WindowShape shape, int n, int N, long double alpha)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    // The angle runs over N intervals, which is what makes the table periodic: a sample N would
    // repeat sample 0.
    const long double x = 2 * pi * n / N;
    auto sum4 = [&](long double a0, long double a1, long double a2, long double a3) {
        return a0 - a1 * std::cos(x) + a2 * std::cos(2 * x) - a3 * std::cos(3 * x);
    };
    switch (shape)
    {
        case rectangle: return 1;
        // Peaks at n = N/2 and is 0 at n = 0; for N = 4 it gives 0, 0.5, 1, 0.5.
        case bartlett: return 1 - std::fabs(n - N / 2.0L) / (N / 2.0L);
        case hann: return 0.5L - 0.5L * std::cos(x);
        case hamming: return 0.54L - 0.46L * std::cos(x);
        case nuttall: return sum4(0.355768L, 0.487396L, 0.144232L, 0.012604L);
        case blackmanNuttall: return sum4(0.3635819L, 0.4891775L, 0.1365995L, 0.0106411L);
        case blackmanHarris: return sum4(0.35875L, 0.48829L, 0.14128L, 0.01168L);
        case flatTop:
            return 1 - 1.93L * std::cos(x) + 1.29L * std::cos(2 * x) - 0.388L * std::cos(3 * x)
                   + 0.028L * std::cos(4 * x);
        case kaiser:
        {
            // r is 0 at the centre n = N/2, where the ratio is 1, and -1 at n = 0, where it is 1 /
            // I0(pi alpha).
            const long double r = 2.0L * n / N - 1;
            return std::cyl_bessel_il(0, pi * alpha * std::sqrt(1 - r * r)) / std::cyl_bessel_il(0, pi * alpha);
        }
    }
    // A shape outside the cases gets 1, as the rectangle does.
    return 1;
}

} // namespace

TEST(Window, HannOfFourSamplesPerSymmetry)
{
    EXPECT_EQ(table(hann, periodic, 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
    // Symmetric spreads the cosine over size - 1 intervals: 0.5 - 0.5 cos(2 pi n / 3) gives 0,
    // 0.75, 0.75, 0.
    EXPECT_EQ(table(hann, symmetric, 4), (std::vector<float>{0.0f, 0.75f, 0.75f, 0.0f}));
    EXPECT_EQ(table(hann, shifted, 4), (std::vector<float>{0.5f, 1.0f, 0.5f, 0.0f}));
}

TEST(Window, EveryShapeFollowsItsFormula)
{
    const WindowShape shapes[] = {rectangle, bartlett, hann, hamming, nuttall, blackmanNuttall,
                                  blackmanHarris, flatTop, kaiser};
    for (WindowShape shape : shapes)
        for (int size : {7, 64, 257})
        {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " size " << size);
            const float alpha = 3.0f;
            const std::vector<float> w = table(shape, periodic, size, alpha);
            ASSERT_EQ(w.size(), static_cast<size_t>(size));
            for (int i = 0; i < size; ++i)
            {
                const long double expected = reference(shape, i, size, alpha);
                // The bound is relative with a 1e-7 floor, so samples at or near zero are held to
                // an absolute tolerance.
                EXPECT_NEAR(w[i], static_cast<double>(expected), 1e-6 * std::fabs(static_cast<double>(expected)) + 1e-7)
                    << "sample " << i;
            }
            // Symmetric tables mirror; the shifted one is the periodic one advanced by a sample.
            const std::vector<float> sym = table(shape, symmetric, size, alpha);
            for (int i = 0; i < size; ++i)
                EXPECT_EQ(sym[i], sym[size - 1 - i]) << "symmetric sample " << i;
            const std::vector<float> sh = table(shape, shifted, size, alpha);
            for (int i = 0; i < size; ++i)
                EXPECT_NEAR(sh[i], w[(i + 1) % size], 1e-7f) << "shifted sample " << i;
        }
}

TEST(Window, OddShapesAndSizes)
{
    // An unknown shape is the rectangle; a one-sample symmetric window is 1, not 0/0; size 0 is empty.
    EXPECT_EQ(table(static_cast<WindowShape>(42), periodic, 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(table(static_cast<WindowShape>(-1), symmetric, 2), (std::vector<float>{1.0f, 1.0f}));
    for (WindowShape shape : {bartlett, hann, kaiser, flatTop})
        EXPECT_EQ(table(shape, symmetric, 1, 2.0f), (std::vector<float>{1.0f})) << shape;
    EXPECT_TRUE(table(hann, periodic, 0).empty());
    // A symmetric Bartlett of odd length parameter is a true triangle, zero at both ends.
    const std::vector<float> tri = table(bartlett, symmetric, 4);
    EXPECT_FLOAT_EQ(tri[0], 0.0f);
    // Four samples span three intervals: 1 - |n - 1.5| / 1.5 gives 0, 2/3, 2/3, 0.
    EXPECT_FLOAT_EQ(tri[1], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(tri[2], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(tri[3], 0.0f);
    // A table re-initialised smaller keeps only the new values.
    Window w;
    w.initialize({hamming, periodic, 0.0f}, 256);
    w.initialize({rectangle, periodic, 0.0f}, 5);
    EXPECT_EQ(w.length(), 5);
}

TEST(Window, SameBitsOnEveryBuild)
{
    // A digest of a few tables: native, mingw x86-64 and i686 builds must agree.
    uint64_t h = 1469598103934665603ull;
    const WindowDesc descs[] = {{hamming, periodic, 0.0f}, {kaiser, symmetric, 2.5f}, {flatTop, shifted, 0.0f},
                                {blackmanNuttall, periodic, 0.0f}};
    for (const WindowDesc& d : descs)
    {
        Window w;
        w.initialize(d, 1000);
        const auto* p = reinterpret_cast<const unsigned char*>(w.ptr());
        // FNV-1a over the raw bytes of every table, so a change in any bit of any sample almost
        // surely changes the digest.
        for (size_t i = 0; i < sizeof(float) * 1000; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    // The expected value holds only for these four descriptors at size 1000.
    EXPECT_EQ(h, 0xea1a926a4c665791ull) << std::hex << h;
}
