/*
 * Tests the IIR design chain. generateSPlaneHalfBandLowPass gives the s-plane poles and zeros of a
 * design at an order, and poleFilterTransform maps them to the z-plane for a descriptor and sample
 * rate. IIRFilter turns a layout into coefficients, evaluates response at a frequency in cycles
 * per sample (0.5 is Nyquist) and filters buffers with nextBuffer, carrying state between calls.
 * The squared magnitude of a complex pole pair is held in single precision, which sets several
 * tolerances. IIRUpsampler2x is checked as a sample hold followed by its two stages, and
 * unsupported orders end the process.
 */
#include "orvale/dsp/iir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvale {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Gain of a complex response value.
double magnitude(Complexd c) { return std::hypot(c.re, c.im); }

// Builds a low-pass descriptor and leaves the stop-band attenuation as NaN.
IIRDescriptor lowPassDesc(IIRDesign design, int order, float cutoff, float ripple)
{
    IIRDescriptor d;
    d.kind = lowPass;
    d.design = design;
    d.order = order;
    d.cutoff = cutoff;
    d.passBandRippleDb = ripple;
    d.stopBandAttenuationDb = std::numeric_limits<float>::quiet_NaN();
    return d;
}

TEST(IIRPrototype, PolesOfEachDesign)
{
    const IIRLayout bu = generateSPlaneHalfBandLowPass(butterworth, 2, 0, 0);
    ASSERT_EQ(bu.numPoles, 2);
    EXPECT_EQ(bu.numZeros, 0);
    // Order-2 Butterworth poles lie on the unit circle at -sqrt(0.5) ± j sqrt(0.5).
    EXPECT_NEAR(bu.poles[0].re, -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(std::fabs(bu.poles[0].im), std::sqrt(0.5), 1e-15);

    const IIRLayout be = generateSPlaneHalfBandLowPass(bessel, 2, 0, 0);
    ASSERT_EQ(be.numPoles, 2);
    // The Bessel poles are compared exactly, as the fixed values -1.5 ± j0.866.
    EXPECT_EQ(be.poles[0].re, -1.5);
    EXPECT_EQ(std::fabs(be.poles[0].im), 0.866);
    EXPECT_EQ(be.poles[1].im, -be.poles[0].im);

    // The first-order Chebyshev pole sits at -eps.
    const IIRLayout c1 = generateSPlaneHalfBandLowPass(chebyshevI, 1, 2.0f, 0);
    ASSERT_EQ(c1.numPoles, 1);
    ASSERT_EQ(c1.numZeros, 1);
    // eps = sqrt(10^(ripple/10) - 1); for 2 dB this is sqrt(10^0.2 - 1) ≈ sqrt(0.585) ≈ 0.7648,
    // computed in long double so that it matches bit for bit.
    EXPECT_EQ(c1.poles[0].re, -static_cast<double>(sqrtl(powl(10.0L, 0.2L) - 1.0L)));
    EXPECT_NEAR(c1.poles[0].re, -0.7648, 1e-4);
    // The lone zero sits at positive infinity.
    EXPECT_TRUE(std::isinf(c1.zeros[0].re) && c1.zeros[0].re > 0);

    // Second order, 1 dB: -sinh(mu) cos(pi/4) +- j cosh(mu) sin(pi/4), mu = asinh(1/eps)/2.
    const IIRLayout c2 = generateSPlaneHalfBandLowPass(chebyshevI, 2, 1.0f, 0);
    const double eps = std::sqrt(std::pow(10.0, 0.1) - 1.0);
    const double mu = std::asinh(1.0 / eps) / 2.0;
    ASSERT_EQ(c2.numPoles, 2);
    ASSERT_EQ(c2.numZeros, 2);
    EXPECT_NEAR(c2.poles[0].re, -std::sinh(mu) * std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(std::fabs(c2.poles[0].im), std::cosh(mu) * std::sqrt(0.5), 1e-14);

    const IIRLayout c3 = generateSPlaneHalfBandLowPass(chebyshevII, 2, 0, 40.0f);
    ASSERT_EQ(c3.numZeros, 2);
    EXPECT_EQ(c3.zeros[0].re, 0.0);
    // Order-2 Chebyshev II zeros lie on the imaginary axis at 1/cos(pi/4) = sqrt 2 ≈ 1.414.
    EXPECT_NEAR(c3.zeros[0].im, 1.0 / std::cos(kPi / 4), 1e-14);
}

TEST(IIRDesign, BesselLowPassAt25HzHasUnityDCAndZeroNyquist)
{
    const IIRLayout proto = generateSPlaneHalfBandLowPass(bessel, 2, 0, 0);
    // Maps the prototype to a 25 Hz low pass at 44.1 kHz.
    const IIRLayout z = poleFilterTransform(proto, lowPassDesc(bessel, 2, 25.0f, NAN), 44100.0);
    ASSERT_EQ(z.numZeros, 2);
    // Both zeros at z = -1 give a double null at Nyquist.
    EXPECT_EQ(z.zeros[0].re, -1.0);
    EXPECT_EQ(z.zeros[1].re, -1.0);
    // Matched z-transform: |p| = exp(2 pi f Re s).
    const double f = 25.0 / 44100.0;
    // With f = 25/44100 ≈ 0.000567 and Re s = -1.5, |p| = exp(-0.00534) ≈ 0.99467.
    EXPECT_NEAR(std::hypot(z.poles[0].re, z.poles[0].im), std::exp(2 * kPi * f * -1.5), 1e-15);

    IIRFilter lp;
    designBesselLowPass2(lp, 25.0f, 44100.0);
    EXPECT_EQ(lp.numSections, 1);
    // The numerator is b0 (1 + 2z^-1 + z^-2), the square of the factor from a zero at -1.
    EXPECT_EQ(lp.b1, 2.0 * lp.b0);
    EXPECT_EQ(lp.b2, lp.b0);
    EXPECT_EQ(lp.a2, static_cast<double>(static_cast<float>(lp.a2))); // |p|^2 held in single precision
    EXPECT_NEAR(magnitude(lp.response(0.0)), 1.0, 1e-12);
    EXPECT_NEAR(magnitude(lp.response(0.5)), 0.0, 1e-15);
    // At z = -1 the numerator b0 - b1 + b2 cancels to exactly 0, not just near it.
    EXPECT_EQ(lp.b0 - lp.b1 + lp.b2, 0.0);

    // A step settles to 1.
    std::vector<float> x(44100, 1.0f), y(x.size());
    lp.nextBuffer(x.data(), y.data(), static_cast<int>(x.size()));
    EXPECT_NEAR(y.back(), 1.0f, 1e-6f);
}

TEST(IIRCoefficients, ComplexPolePairKeepsItsSquaredMagnitudeInSinglePrecision)
{
    IIRLayout l;
    l.numPoles = 2;
    l.numZeros = 2;
    // Here |p|^2 = 0.25 + 0.45 = 0.7 and -2 Re p = -1; a2 is 0.7 rounded to float and then
    // widened.
    l.poles[0] = {0.5, std::sqrt(0.45)};
    l.poles[1] = {0.5, -std::sqrt(0.45)};
    l.zeros[0] = l.zeros[1] = {-1.0, 0.0};
    IIRFilter f;
    f.generateCoefficients(l);
    EXPECT_EQ(f.a2, 0.699999988079071);
    EXPECT_EQ(f.a1, -1.0);

    // Two real poles multiply out in double.
    l.poles[0] = {0.5, 0.0};
    l.poles[1] = {0.25, 0.0};
    f.generateCoefficients(l);
    EXPECT_EQ(f.a1, -0.75);
    EXPECT_EQ(f.a2, 0.125);
}

TEST(IIRUpsampler2x, StagesMatchTheirDesign)
{
    IIRUpsampler2x up;
    up.initialize();
    // Stage 1: 1 dB ripple, even order: the gain at the cutoff equals the gain at 0 Hz, and the
    // passband peaks 1 dB above it.
    EXPECT_NEAR(magnitude(up.stage1.response(0.0)), 1.0, 1e-12);
    // 0.2625 is stage 1's cutoff; it is passed as a float, hence the looser tolerance.
    EXPECT_NEAR(magnitude(up.stage1.response(0.2625f)), 1.0, 1e-7); // a2 is held in single precision
    // Scans 1001 points from 0 up to the cutoff for the passband peak.
    double peak = 0;
    for (int i = 0; i <= 1000; ++i)
        peak = std::max(peak, magnitude(up.stage1.response(0.2625 * i / 1000.0)));
    EXPECT_NEAR(20 * std::log10(peak), 1.0, 1e-3);

    // Stage 2, first order with its pole at -eps: at the cutoff |H|^2 = eps^2 / (1 + eps^2).
    const double eps2 = std::pow(10.0, 0.2) - 1.0;
    EXPECT_NEAR(magnitude(up.stage2.response(0.0)), 1.0, 1e-12);
    EXPECT_NEAR(std::pow(magnitude(up.stage2.response(0.4f)), 2), eps2 / (1 + eps2), 1e-7);
    // Equal b0 and b1 with zero b2 and a2 make a first-order section in biquad form, with its zero
    // at z = -1.
    EXPECT_EQ(up.stage2.b0, up.stage2.b1);
    EXPECT_EQ(up.stage2.b2, 0.0);
    EXPECT_EQ(up.stage2.a2, 0.0);
}

TEST(IIRUpsampler2x, ConstantInputSettlesToOneAndEachSampleIsHeldTwice)
{
    IIRUpsampler2x up;
    up.initialize();
    std::vector<float> in(64, 1.0f), out(128);
    // 64 inputs give 128 outputs.
    up.upsample(in.data(), out.data(), 64);
    for (int i = 100; i < 128; ++i)
        EXPECT_NEAR(out[i], 1.0f, 1e-6f) << i;

    // Without the filters the hold writes each sample twice: compare against the stages run by hand.
    IIRUpsampler2x a, b;
    a.initialize();
    b.initialize();
    const float x[3] = {0.5f, -1.0f, 0.25f};
    float ya[6];
    a.upsample(x, ya, 3);
    // Holding each sample twice and then running stage 1 and stage 2 in place must reproduce
    // upsample exactly, which pins that order.
    float held[6] = {0.5f, 0.5f, -1.0f, -1.0f, 0.25f, 0.25f};
    b.stage1.nextBuffer(held, held, 6);
    b.stage2.nextBuffer(held, held, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ya[i], held[i]);
}

TEST(IIRFilter, SplitBlocksAndInPlaceGiveTheSameBits)
{
    IIRFilter a, b;
    designBesselLowPass2(a, 440.0f, 48000.0);
    designBesselLowPass2(b, 440.0f, 48000.0);
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.1 * i) + ((i * 7919) % 13) * 0.05);
    std::vector<float> whole(x.size());
    a.nextBuffer(x.data(), whole.data(), 1000);
    std::vector<float> split = x;
    // Carrying state across two calls and filtering in place must not change any bit.
    b.nextBuffer(split.data(), split.data(), 333);
    b.nextBuffer(split.data() + 333, split.data() + 333, 667);
    EXPECT_EQ(whole, split);
}

TEST(IIRDesign, HighPassHasUnityGainAtNyquist)
{
    IIRDescriptor d = lowPassDesc(butterworth, 2, 1000.0f, 0);
    d.kind = highPass;
    IIRFilter hp;
    hp.design(d, 44100.0);
    EXPECT_NEAR(magnitude(hp.response(0.5)), 1.0, 1e-12);
    EXPECT_NEAR(magnitude(hp.response(0.0)), 0.0, 1e-12);
    // At its cutoff an order-2 Butterworth is 3 dB down, a magnitude of sqrt(0.5).
    EXPECT_NEAR(magnitude(hp.response(1000.0 / 44100.0)), std::sqrt(0.5), 1e-7);
}

TEST(IIRDesign, UnsupportedOrdersStopTheProcess)
{
    EXPECT_DEATH(generateSPlaneHalfBandLowPass(bessel, 3, 0, 0), "order");
    EXPECT_DEATH(generateSPlaneHalfBandLowPass(chebyshevI, 4, 1, 0), "order");
}

} // namespace
} // namespace orvale
