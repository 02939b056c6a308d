#include "nemra/core/cpuid.h"
#include "nemra/dsp/fft.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using nemra::Complexf;
using nemra::RFFT;

namespace {

// Deterministic input in [-1, 1) that does not depend on the standard library's generators.
const auto noise = testsupport::signedNoise;

std::vector<Complexf> transform(RFFT& fft, const std::vector<float>& x)
{
    std::vector<Complexf> out(x.size() / 2 + 1);
    fft.forwardTransform(x.data(), out.data());
    return out;
}

// The same bits, except that any NaN equals any NaN: which operand of an operation on two NaNs gives
// the result's sign is the compiler's choice (it may swap the operands of an addition or a
// multiplication), in every build.
bool sameBitsNaNsAlike(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(a + i, b + i, sizeof(float)) != 0)
            return false;
    return true;
}

struct Errors
{
    double maxRelative; // max |X - Xref| / max |Xref|
    double rmsRelative; // sqrt(sum |X - Xref|^2 / sum |Xref|^2)
};

// Compares against the DFT summed in long double with twiddles taken from one exact table.
Errors compareWithDFT(const std::vector<float>& x, const std::vector<Complexf>& X)
{
    const int n = static_cast<int>(x.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
    {
        c[j] = std::cos(2.0L * pi * j / n);
        s[j] = std::sin(2.0L * pi * j / n);
    }
    long double maxErr = 0, maxRef = 0, sumErr = 0, sumRef = 0;
    for (int k = 0; k <= n / 2; ++k)
    {
        long double re = 0, im = 0;
        for (int t = 0; t < n; ++t)
        {
            const int j = static_cast<int>((static_cast<int64_t>(k) * t) % n);
            re += x[t] * c[j];
            im -= x[t] * s[j];
        }
        const long double dr = X[k].re - re, di = X[k].im - im;
        const long double err2 = dr * dr + di * di, ref2 = re * re + im * im;
        maxErr = std::max(maxErr, std::sqrt(err2));
        maxRef = std::max(maxRef, std::sqrt(ref2));
        sumErr += err2;
        sumRef += ref2;
    }
    return {static_cast<double>(maxErr / maxRef), static_cast<double>(std::sqrt(sumErr / sumRef))};
}

uint64_t hashBits(const void* data, size_t bytes, uint64_t h)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

} // namespace

TEST(RFFT, MatchesLongDoubleDFTForEveryPowerOfTwo)
{
    double worstMax = 0, worstRms = 0;
    for (int n = 1; n <= 8192; n *= 2)
    {
        SCOPED_TRACE(n);
        RFFT fft;
        fft.initialize(n);
        const std::vector<float> x = noise(n, 12345u + static_cast<uint32_t>(n));
        const std::vector<Complexf> X = transform(fft, x);
        const Errors e = compareWithDFT(x, X);
        EXPECT_LT(e.maxRelative, 1e-5);
        EXPECT_LT(e.rmsRelative, 1e-5);
        worstMax = std::max(worstMax, e.maxRelative);
        worstRms = std::max(worstRms, e.rmsRelative);
        // The end bins are real, not merely close to it.
        EXPECT_EQ(X[0].im, 0.0f);
        EXPECT_EQ(X[static_cast<size_t>(n / 2)].im, 0.0f);
    }
    std::printf("worst relative error up to 8192: max %.3g, rms %.3g\n", worstMax, worstRms);
}

TEST(RFFT, UnnormalisedScalingAndSign)
{
    // The detector's level constants rely on this scaling: a cosine of amplitude 1 at bin k gives
    // N/2 there, a sine gives -i N/2, a constant 1 gives N at bin 0.
    for (int n : {4, 32, 64, 256, 2048})
    {
        SCOPED_TRACE(n);
        RFFT fft;
        fft.initialize(n);
        const int k = n / 4 - 1 > 0 ? n / 4 - 1 : 1;
        const size_t size = static_cast<size_t>(n);
        std::vector<float> cosine(size), sine(size), ones(size, 1.0f);
        for (int t = 0; t < n; ++t)
        {
            cosine[t] = static_cast<float>(std::cos(2.0 * 3.14159265358979323846 * k * t / n));
            sine[t] = static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * k * t / n));
        }
        const float tol = 1e-5f * n;
        const auto C = transform(fft, cosine);
        EXPECT_NEAR(C[k].re, n / 2.0f, tol);
        EXPECT_NEAR(C[k].im, 0.0f, tol);
        const auto S = transform(fft, sine);
        EXPECT_NEAR(S[k].re, 0.0f, tol);
        EXPECT_NEAR(S[k].im, -n / 2.0f, tol);
        const auto D = transform(fft, ones);
        EXPECT_EQ(D[0].re, static_cast<float>(n));
        for (size_t b = 1; b < D.size(); ++b)
            EXPECT_NEAR(std::hypot(D[b].re, D[b].im), 0.0f, tol) << "bin " << b;
    }
}

TEST(RFFT, IgnoresOutputContentsAndAlignment)
{
    // The output doubles as scratch: what it held before, and where input and output sit, must not
    // change a bit of the result; the input and whatever lies past bin n/2 stay untouched.
    for (int n : {8, 32, 64, 128, 512, 1024})
    {
        SCOPED_TRACE(n);
        RFFT fft;
        fft.initialize(n);
        const std::vector<float> x = noise(n, 99u);
        const std::vector<Complexf> reference = transform(fft, x);

        std::vector<float> inputStore(static_cast<size_t>(n) + 1);
        std::vector<Complexf> outputStore(reference.size() + 4);
        float* in = inputStore.data() + 1; // 4-byte aligned only
        std::memcpy(in, x.data(), sizeof(float) * x.size());
        float* outFloats = reinterpret_cast<float*>(outputStore.data()) + 1;
        Complexf* out = reinterpret_cast<Complexf*>(outFloats);
        for (size_t i = 0; i < reference.size() + 3; ++i)
            out[i] = {std::numeric_limits<float>::quiet_NaN(), -1e30f};
        fft.forwardTransform(in, out);
        EXPECT_EQ(0, std::memcmp(out, reference.data(), sizeof(Complexf) * reference.size()));
        for (size_t i = reference.size(); i < reference.size() + 3; ++i)
            EXPECT_EQ(out[i].im, -1e30f);
        EXPECT_EQ(0, std::memcmp(in, x.data(), sizeof(float) * x.size()));
    }
}

TEST(RFFT, ReinitialisingChangesSize)
{
    RFFT fft;
    fft.initialize(512);
    fft.initialize(64);
    EXPECT_EQ(fft.size(), 64);
    const std::vector<float> x = noise(64, 7u);
    RFFT fresh;
    fresh.initialize(64);
    const auto a = transform(fft, x);
    const auto b = transform(fresh, x);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(Complexf) * a.size()));
}

TEST(RFFT, SameBitsOnEveryBuild)
{
    // A digest of the output bits for fixed inputs: native, mingw x86-64 and i686 builds, on the SSE2
    // baseline and on the kernels this processor selects, must agree. A change of the algorithm that
    // moves any bit has to update this value on purpose.
    for (bool baseline : {true, false})
    {
        uint64_t h = 1469598103934665603ull;
        uint64_t hp = h; // weighted powers
        for (int n : {2, 16, 32, 64, 128, 256, 512, 1024, 8192})
        {
            RFFT fft;
            nemra::forceBaselineKernels(baseline);
            fft.initialize(n);
            nemra::forceBaselineKernels(false);
            const auto X = transform(fft, noise(n, 2024u));
            h = hashBits(X.data(), sizeof(Complexf) * X.size(), h);
            std::vector<float> weights(static_cast<size_t>(n / 2 + 1), 0.75f), powers(weights.size());
            fft.forwardPowers(noise(n, 2025u).data(), weights.data(), powers.data());
            hp = hashBits(powers.data(), sizeof(float) * powers.size(), hp);
        }
        const char* level = baseline ? " SSE2" : " selected";
        EXPECT_EQ(h, 0x7aa18436dd5a3d37ull) << std::hex << h << level;
        EXPECT_EQ(hp, 0xd5a23630ba384493ull) << std::hex << hp << level;
    }
}

TEST(RFFT, WindowedTransformAndPowersGiveTheBitsOfTheSeparateSteps)
{
    // Windowing as the transform reads, and powers without the bins, against windowing into a buffer,
    // transforming and squaring the bins. Every size path (plain DFT below 32, odd and even pass
    // counts), values that round differently in another order of the products, an infinity and a
    // NaN, unaligned pointers.
    for (int n : {1, 16, 32, 64, 128, 256, 2048})
    {
        std::vector<float> x = noise(n + 1, 11u), w = noise(n + 1, 12u);
        if (n >= 64)
        {
            x[5] = std::numeric_limits<float>::infinity();
            w[9] = std::numeric_limits<float>::quiet_NaN();
        }
        const float* input = x.data() + 1;
        const float* window = w.data() + 1;
        const float scale = 0.3333333f;
        std::vector<float> windowed(static_cast<size_t>(n));
        for (int t = 0; t < n; ++t)
            windowed[static_cast<size_t>(t)] = input[t] * window[t] * scale;
        RFFT fft;
        fft.initialize(n);
        const auto expected = transform(fft, windowed);
        std::vector<Complexf> got(static_cast<size_t>(n) / 2 + 2);
        fft.forwardTransformWindowed(input, window, scale, got.data() + 1);
        EXPECT_TRUE(sameBitsNaNsAlike(&expected[0].re, &got[1].re, 2 * expected.size())) << n;

        const std::vector<float> weights = noise(n / 2 + 1, 13u);
        std::vector<float> powers(expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            powers[k] = weights[k] * (expected[k].re * expected[k].re + expected[k].im * expected[k].im);
        std::vector<float> plain(expected.size() + 1), inTransform(expected.size() + 1);
        fft.forwardPowers(windowed.data(), weights.data(), plain.data() + 1);
        fft.forwardPowersWindowed(input, window, scale, weights.data(), inTransform.data() + 1);
        EXPECT_TRUE(sameBitsNaNsAlike(powers.data(), plain.data() + 1, powers.size())) << n;
        EXPECT_TRUE(sameBitsNaNsAlike(powers.data(), inTransform.data() + 1, powers.size())) << n;
    }
}

TEST(RFFT, BatchedTransformsGiveEachLaneTheBitsOfTheOneSegmentTransform)
{
    // Every kernel level this processor has, every lane count it offers, sizes with odd and even pass
    // counts, periods from 2 to n/4; random segments with zeros of both signs and denormals (an infinity
    // and a NaN in the last one), a random window and scale. Each lane against forwardTransformWindowed and
    // forwardPowersWindowed of its segment, read from a plain copy; the lanes past `lanes` in the
    // stride and the memory past the last bin stay untouched.
    using nemra::KernelLevel;
    testsupport::Rng rng(57u);
    const float sentinel = -1.25e30f;
    for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
    {
        const int levelLanes = level == KernelLevel::avx512 ? 16 : (level == KernelLevel::avx2 ? 8 : 4);
        for (int n : {32, 64, 128, 256, 512, 2048})
        {
            RFFT fft;
            nemra::limitKernelLevel(level);
            fft.initialize(n);
            nemra::limitKernelLevel(KernelLevel::avx512);
            if (nemra::kernelLevel() < level)
            {
                std::printf("no %d-lane kernel level on this processor: not tested\n", levelLanes);
                break;
            }
            ASSERT_EQ(fft.maxLanes(), levelLanes);
            fft.prepareLanes();
            for (int period : {2, 4, n / 16, n / 4})
            {
                if (period < 2 || !fft.batchesPeriod(period))
                    continue;
                for (int lanes = 4; lanes <= levelLanes; lanes *= 2)
                {
                    SCOPED_TRACE(testing::Message() << "lanes " << lanes << " of " << levelLanes << ", n " << n
                                                    << ", period " << period);
                    const int length = (lanes - 1) * period + n;
                    std::vector<float> signal = noise(length, static_cast<uint32_t>(rng.next()));
                    for (int i = 0; i < 12; ++i)
                    {
                        const float specials[] = {0.0f, -0.0f, 1e-41f, -3e-39f};
                        signal[static_cast<size_t>(rng.below(length))] = rng.pick(specials);
                    }
                    // Only the last segment holds the last period's samples: the others stay finite.
                    const int last = length - period;
                    signal[static_cast<size_t>(last + rng.below(period))] = std::numeric_limits<float>::infinity();
                    signal[static_cast<size_t>(last + rng.below(period))] = std::numeric_limits<float>::quiet_NaN();
                    const std::vector<float> window = noise(n, static_cast<uint32_t>(rng.next()));
                    const float scale = static_cast<float>(rng.unit()) + 0.1f;
                    const std::vector<float> weights = noise(n / 2 + 1, static_cast<uint32_t>(rng.next()));

                    const size_t rows = static_cast<size_t>((length + period - 1) / period);
                    const size_t phaseStride = rows + 3;
                    std::vector<float> phases(phaseStride * static_cast<size_t>(period), sentinel);
                    for (int i = 0; i < length; ++i)
                        phases[static_cast<size_t>(i % period) * phaseStride + static_cast<size_t>(i / period)] =
                            signal[static_cast<size_t>(i)];
                    const nemra::PhaseSplitSegments segments{phases.data(), phaseStride, period};

                    const size_t stride = static_cast<size_t>(lanes) + 3;
                    const size_t bins = static_cast<size_t>(n / 2 + 1);
                    std::vector<float> re(bins * stride + 5, sentinel), im(re), powers(re);
                    fft.forwardTransformLanes(segments, lanes, window.data(), scale, re.data(), im.data(), stride);
                    fft.forwardPowersLanes(segments, lanes, window.data(), scale, weights.data(), powers.data(),
                                           stride);
                    for (int l = 0; l < lanes; ++l)
                    {
                        const float* segment = signal.data() + static_cast<size_t>(l) * static_cast<size_t>(period);
                        std::vector<Complexf> expected(bins);
                        std::vector<float> expectedPowers(bins);
                        fft.forwardTransformWindowed(segment, window.data(), scale, expected.data());
                        fft.forwardPowersWindowed(segment, window.data(), scale, weights.data(), expectedPowers.data());
                        std::vector<float> gotRe(bins), gotIm(bins), gotPowers(bins), wantRe(bins), wantIm(bins);
                        for (size_t k = 0; k < bins; ++k)
                        {
                            gotRe[k] = re[k * stride + static_cast<size_t>(l)];
                            gotIm[k] = im[k * stride + static_cast<size_t>(l)];
                            gotPowers[k] = powers[k * stride + static_cast<size_t>(l)];
                            wantRe[k] = expected[k].re;
                            wantIm[k] = expected[k].im;
                        }
                        EXPECT_TRUE(sameBitsNaNsAlike(wantRe.data(), gotRe.data(), bins)) << "lane " << l;
                        EXPECT_TRUE(sameBitsNaNsAlike(wantIm.data(), gotIm.data(), bins)) << "lane " << l;
                        EXPECT_TRUE(sameBitsNaNsAlike(expectedPowers.data(), gotPowers.data(), bins)) << "lane " << l;
                    }
                    size_t touched = 0;
                    for (size_t i = 0; i < re.size(); ++i)
                        if (i >= bins * stride || i % stride >= static_cast<size_t>(lanes))
                            touched += (re[i] != sentinel) + (im[i] != sentinel) + (powers[i] != sentinel);
                    EXPECT_EQ(touched, 0u);
                }
            }
        }
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(RFFTDeathTest, RefusesSizesThatAreNotPowersOfTwo)
{
    for (int n : {0, -4, 3, 48, 1000})
    {
        RFFT fft;
        EXPECT_DEATH(fft.initialize(n), "power of two") << n;
    }
}
#endif
