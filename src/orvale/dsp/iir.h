#pragma once
// Recursive filters of order 1 or 2: analog low-pass prototypes, their mapping to the z-plane, one
// second-order section run in double precision on float signals, and the 2x upsampler.

#include <cstdint>

namespace orvale {

enum IIRDesign : int32_t
{
    butterworth = 0,
    bessel = 1,
    chebyshevI = 2,
    chebyshevII = 3,
};

enum IIRType : int32_t
{
    lowPass = 0,
    highPass = 1,
};

struct IIRDescriptor
{
    int32_t kind = lowPass; // IIRType
    IIRDesign design = butterworth;
    int32_t order = 2;
    float cutoff = 0.0f;          // in the unit of the sample rate passed with it
    float passBandRippleDb = 0.0f;
    float stopBandAttenuationDb = 0.0f;
};

struct Complexd
{
    double re = 0.0;
    double im = 0.0;
};

// Poles and zeros of one section; a zero at infinity is (+inf, +-0).
struct IIRLayout
{
    int32_t numZeros = 0;
    int32_t numPoles = 0;
    double normalizeGain = 1.0; // gain wanted at normalizeW
    double normalizeW = 0.0;    // radians per sample
    Complexd poles[2];
    Complexd zeros[2];
};

// The analog prototype with its cutoff at 1 rad/s. Orders 1 and 2 (bessel: 2 only); any other order
// stops the process, since the layout holds two poles.
IIRLayout generateSPlaneHalfBandLowPass(IIRDesign design, int order, float passBandRippleDb,
                                        float stopBandAttenuationDb) noexcept;

// Maps a prototype to the z-plane for the descriptor's kind and cutoff at this sample rate: the
// matched z-transform for Bessel low-passes, the prewarped bilinear transform otherwise.
IIRLayout poleFilterTransform(const IIRLayout& prototype, const IIRDescriptor& desc, double sampleRate) noexcept;

// One section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 in double, on float samples.
struct IIRFilter
{
    int32_t numSections = 0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    // Sets the coefficients from a z-plane layout, with the gain normalised at the layout's frequency;
    // the histories are left to the caller.
    void generateCoefficients(const IIRLayout& layout) noexcept;

    // Prototype, transform, coefficients, cleared histories.
    void design(const IIRDescriptor& desc, double sampleRate) noexcept;

    void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    // input and output may be the same array. Audio thread.
    void nextBuffer(const float* input, float* output, int frames) noexcept;

    // One sample, for code that runs several sections side by side.
    float nextSample(float input) noexcept
    {
        const double x = input;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }

    // Response at the normalised frequency f (cycles per sample).
    Complexd response(double f) const noexcept;
};

// A second-order Bessel low-pass at cutoffHz (matched z-transform, unity gain at 0 Hz), cleared.
void designBesselLowPass2(IIRFilter& filter, float cutoffHz, double sampleRate) noexcept;

// Two Chebyshev type I stages behind a sample-doubling hold: the effect's way to twice the rate.
struct IIRUpsampler2x
{
    IIRFilter stage1; // order 2, cutoff 0.2625 of the doubled rate, 1 dB ripple
    IIRFilter stage2; // order 1, cutoff 0.4 of the doubled rate, 2 dB ripple

    // Designs both stages and clears them.
    void initialize() noexcept;

    // frames input samples to 2 * frames output samples; output must not overlap input.
    void upsample(const float* input, float* output, int frames) noexcept;
};

} // namespace orvale
