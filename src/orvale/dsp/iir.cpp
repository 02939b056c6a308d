/*
 * Designs recursive filters of order 1 or 2 and runs them on float buffers. design() goes through
 * three steps in order. generateSPlaneHalfBandLowPass places the analog poles and zeros in long
 * double. poleFilterTransform maps them into the z-plane for the wanted kind and cutoff.
 * generateCoefficients folds the layout into one second-order section and scales its numerator.
 * nextBuffer and response then use those coefficients and the x/y histories. IIRUpsampler2x chains
 * two such filters behind a sample-doubling hold.
 */
#include "orvale/dsp/iir.h"

#include <cmath>
#include <limits>

#include "nemra/core/nogc.h"
#include "orvale/dsp/mathf.h"

namespace orvale {

namespace {

using ext = long double;

constexpr ext kPiL = 3.141592653589793238462643383279502884L;

struct ComplexL
{
    ext re;
    ext im;
};

// Multiplies a by the conjugate of b and divides by |b|^2; a zero divisor gives infinities or NaNs
// rather than stopping.
ComplexL div(ComplexL a, ComplexL b) noexcept
{
    const ext d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

ComplexL scale(ComplexL a, ext k) noexcept
{
    return {a.re * k, a.im * k};
}

// e^(re) (cos im + j sin im), in long double.
ComplexL cexp(ComplexL a) noexcept
{
    const ext m = expl(a.re);
    return {m * cosl(a.im), m * sinl(a.im)};
}

ComplexL widen(Complexd c) noexcept
{
    return {static_cast<ext>(c.re), static_cast<ext>(c.im)};
}

Complexd narrow(ComplexL c) noexcept
{
    return {static_cast<double>(c.re), static_cast<double>(c.im)};
}

bool isInfinite(Complexd c) noexcept
{
    return std::isinf(c.re) || std::isinf(c.im);
}

const Complexd kInfinity = {std::numeric_limits<double>::infinity(), 0.0};

// Narrows the point to double as it stores it; a third pole stops the process, which is what
// limits every design to order 2.
void addPole(IIRLayout& l, ComplexL p) noexcept
{
    if (l.numPoles >= 2)
        nemra::fatalStop("IIR layout holds two poles");
    l.poles[l.numPoles++] = narrow(p);
}

void addZero(IIRLayout& l, Complexd z) noexcept
{
    if (l.numZeros >= 2)
        nemra::fatalStop("IIR layout holds two zeros");
    l.zeros[l.numZeros++] = z;
}

// The pair of a complex point and its conjugate gives (-(p1 + p2), p1 p2); a complex first point gives
// (-2 Re p1, |p1|^2) with the square rounded to single precision.
void pairCoefficients(Complexd p1, Complexd p2, double* c1, double* c2) noexcept
{
    // For two real points the result is the monic quadratic through them: both at -1 give c1 = 2
    // and c2 = 1, the usual low-pass numerator 1 + 2z^-1 + z^-2.
    if (p1.im != 0.0)
    {
        *c1 = -2.0 * p1.re;
        *c2 = static_cast<float>(p1.re * p1.re + p1.im * p1.im);
    }
    else
    {
        *c1 = -(p1.re + p2.re);
        *c2 = p1.re * p2.re - p1.im * p2.im;
    }
}

struct Complexdd
{
    double re, im;
};

Complexdd cmulD(Complexdd a, Complexdd b) noexcept
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

Complexdd cdivD(Complexdd a, Complexdd b) noexcept
{
    const double d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at z^-1 = e^(-jw).
Complexdd sectionResponse(const IIRFilter& f, double w) noexcept
{
    // z1 is e^(-jw) and z2 its square, e^(-2jw), so numerator and denominator are each evaluated
    // as one complex number before the division.
    const Complexdd z1 = {std::cos(w), -std::sin(w)};
    const Complexdd z2 = cmulD(z1, z1);
    const Complexdd num = {f.b0 + f.b1 * z1.re + f.b2 * z2.re, f.b1 * z1.im + f.b2 * z2.im};
    const Complexdd den = {1.0 + f.a1 * z1.re + f.a2 * z2.re, f.a1 * z1.im + f.a2 * z2.im};
    return cdivD(num, den);
}

} // namespace

IIRLayout generateSPlaneHalfBandLowPass(IIRDesign design, int order, float passBandRippleDb,
                                        float stopBandAttenuationDb) noexcept
{
    ExtendedPrecisionScope extended;
    IIRLayout l;
    const int n = order;
    if (n < 1 || n > 2)
        nemra::fatalStop("IIR prototype: order must be 1 or 2");
    switch (design)
    {
        case butterworth:
        {
            // Places poles at angle (2k + n - 1) pi / 2n on the unit circle. For n = 2, k = 1
            // gives 3pi/4, a pair at -0.707 +- 0.707j; n = 1 takes only the real pole at -1. No
            // zeros are added; the transform pads them.
            for (int k = 1; k <= n / 2; ++k)
            {
                const ext theta = (2 * k + n - 1) * kPiL / (2 * n);
                addPole(l, {cosl(theta), sinl(theta)});
                addPole(l, {cosl(theta), -sinl(theta)});
            }
            if (n % 2 == 1)
                addPole(l, {-1.0L, 0.0L});
            break;
        }
        case bessel:
        {
            if (n != 2)
                nemra::fatalStop("IIR prototype: Bessel of order 2 only");
            addPole(l, {-1.5L, 0.8660L});
            addPole(l, {-1.5L, -0.8660L});
            break;
        }
        case chebyshevI:
        {
            // eps comes from the pass-band ripple, e.g. 1 dB: sqrt(10^0.1 - 1) is about 0.509, and
            // mu = asinh(1/eps)/n sets how far the poles sit from the imaginary axis.
            const ext eps = sqrtl(powl(10.0L, static_cast<ext>(passBandRippleDb) / 10.0L) - 1.0L);
            const ext mu = asinhl(1.0L / eps) / n;
            for (int k = 0; k < n / 2; ++k)
            {
                const ext theta = (1 - n + 2 * k) * kPiL / (2 * n);
                const ext re = -sinhl(mu) * cosl(theta);
                const ext im = coshl(mu) * sinl(theta);
                addPole(l, {re, im});
                addPole(l, {re, -im});
                addZero(l, kInfinity);
                addZero(l, kInfinity);
            }
            if (n % 2 == 1)
            {
                // -1/sinh(mu), which is -eps exactly for the first order
                addPole(l, {n == 1 ? -eps : -1.0L / sinhl(mu), 0.0L});
                addZero(l, kInfinity);
            }
            break;
        }
        case chebyshevII:
        {
            const ext mu = asinhl(sqrtl(powl(10.0L, static_cast<ext>(stopBandAttenuationDb) / 10.0L) - 1.0L)) / n;
            for (int k = 0; k < n / 2; ++k)
            {
                const ext theta = (1 - n + 2 * k) * kPiL / (2 * n);
                const ext phi = (2 * k + 1) * kPiL / (2 * n);
                const ext sh = sinhl(mu), ch = coshl(mu), ct = cosl(theta), st = sinl(theta);
                const ext q = sh * sh * ct * ct + ch * ch * st * st;
                addPole(l, {-sh * ct / q, ch * st / q});
                addPole(l, {-sh * ct / q, -ch * st / q});
                const ext zi = 1.0L / cosl(phi);
                addZero(l, {0.0, static_cast<double>(zi)});
                addZero(l, {0.0, static_cast<double>(-zi)});
            }
            if (n % 2 == 1)
            {
                addPole(l, {-1.0L / sinhl(mu), 0.0L});
                addZero(l, kInfinity);
            }
            break;
        }
        default:
            nemra::fatalStop("IIR prototype: unknown design");
    }
    return l;
}

IIRLayout poleFilterTransform(const IIRLayout& prototype, const IIRDescriptor& desc, double sampleRate) noexcept
{
    ExtendedPrecisionScope extended;
    IIRLayout z;
    z.normalizeGain = prototype.normalizeGain;
    z.normalizeW = prototype.normalizeW;
    // Cutoff as a fraction of the sample rate; a cutoff of 0.25 with sample rate 1 gives t =
    // tan(pi/4) = 1.
    const ext f = static_cast<ext>(desc.cutoff) / static_cast<ext>(sampleRate);
    const bool matched = desc.design == bessel;

    if (desc.kind != lowPass && desc.kind != highPass)
        nemra::fatalStop("IIR transform: unknown filter kind");
    const bool low = desc.kind == lowPass;

    ext t = 0, c = 0;
    if (low)
        t = tanl(kPiL * f);
    else
    {
        // A high-pass is normalised at pi radians per sample (Nyquist); a low-pass keeps the
        // prototype's frequency, which the prototype leaves at 0 (DC).
        z.normalizeW = static_cast<double>(kPiL);
        c = 1.0L / tanl(kPiL * f);
    }

    // Low-pass bilinear: z = (1 + ts)/(1 - ts), so with t = 1 the pole s = -1 lands at z = 0.
    // High-pass uses c = cot(pi f) and negates the result, which mirrors the map to the Nyquist
    // side. Matched designs use e^(sT) instead.
    auto map = [&](Complexd s) -> ComplexL {
        const ComplexL p = widen(s);
        if (low)
        {
            if (matched)
                return cexp(scale(p, 2.0L * kPiL * f));
            const ComplexL ts = scale(p, t);
            return div({1.0L + ts.re, ts.im}, {1.0L - ts.re, -ts.im});
        }
        if (matched)
        {
            const ComplexL e = cexp(scale(p, c));
            return {-e.re, -e.im};
        }
        const ComplexL cs = scale(p, c);
        const ComplexL q = div({1.0L + cs.re, cs.im}, {1.0L - cs.re, -cs.im});
        return {-q.re, -q.im};
    };

    // Zeros at infinity go to z = -1 for a low-pass and z = +1 for a high-pass, the points of zero
    // response at Nyquist and at DC.
    const Complexd atInfinity = {low ? -1.0 : 1.0, 0.0};
    for (int i = 0; i < prototype.numPoles; ++i)
        z.poles[z.numPoles++] = isInfinite(prototype.poles[i]) ? atInfinity : narrow(map(prototype.poles[i]));
    for (int i = 0; i < prototype.numZeros; ++i)
        z.zeros[z.numZeros++] = isInfinite(prototype.zeros[i]) ? atInfinity : narrow(map(prototype.zeros[i]));
    // Prototypes without zeros, such as Butterworth, get one zero at infinity per pole, so the
    // numerator has the same order as the denominator.
    while (z.numZeros < z.numPoles)
        z.zeros[z.numZeros++] = atInfinity;
    return z;
}

void IIRFilter::generateCoefficients(const IIRLayout& layout) noexcept
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    // With no poles there is no section, and nextBuffer and response pass the signal through
    // unchanged.
    numSections = layout.numPoles > 0 ? 1 : 0;
    if (layout.numPoles == 2)
    {
        pairCoefficients(layout.poles[0], layout.poles[1], &a1, &a2);
        // With fewer than two zeros the numerator stays 1, b1 = b2 = 0.
        if (layout.numZeros >= 2)
            pairCoefficients(layout.zeros[0], layout.zeros[1], &b1, &b2);
    }
    else if (layout.numPoles == 1)
    {
        // (-z0 + z^-1) / (1 - p z^-1): 1 + z^-1 for the usual zero at -1
        const double z0 = layout.numZeros >= 1 ? layout.zeros[0].re : -1.0;
        b0 = -z0;
        b1 = 1.0;
        b2 = 0.0;
        a1 = -layout.poles[0].re;
        a2 = 0.0;
    }
    if (numSections == 0)
        return;
    // Scales only the numerator so that |H| at normalizeW equals normalizeGain. For zeros at -1 at
    // DC the numerator is 1 + 2 + 1 = 4, and g divides that out along with the denominator's
    // value.
    const Complexdd h = sectionResponse(*this, layout.normalizeW);
    const double g = layout.normalizeGain / std::sqrt(h.re * h.re + h.im * h.im);
    b0 *= g;
    b1 *= g;
    b2 *= g;
}

void IIRFilter::design(const IIRDescriptor& desc, double sampleRate) noexcept
{
    const IIRLayout proto = generateSPlaneHalfBandLowPass(desc.design, desc.order, desc.passBandRippleDb,
                                                          desc.stopBandAttenuationDb);
    generateCoefficients(poleFilterTransform(proto, desc, sampleRate));
    clearState();
}

void IIRFilter::nextBuffer(const float* input, float* output, int frames) noexcept
{
    // Passthrough for an empty filter; the histories are not touched.
    if (numSections == 0)
    {
        for (int i = 0; i < frames; ++i)
            output[i] = input[i];
        return;
    }
    // Locals keep the history in registers across the loop.
    const double c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    double hx1 = x1, hx2 = x2, hy1 = y1, hy2 = y2;
    // Each input[i] is read before output[i] is written, so the same array may serve as both.
    for (int i = 0; i < frames; ++i)
    {
        const double x = input[i];
        const double y = c0 * x + c1 * hx1 + c2 * hx2 - d1 * hy1 - d2 * hy2;
        hx2 = hx1;
        hx1 = x;
        hy2 = hy1;
        hy1 = y;
        output[i] = static_cast<float>(y);
    }
    x1 = hx1;
    x2 = hx2;
    y1 = hy1;
    y2 = hy2;
}

Complexd IIRFilter::response(double f) const noexcept
{
    if (numSections == 0)
        return {1.0, 0.0};
    // f in cycles per sample becomes radians per sample, 2 pi f.
    const Complexdd h = sectionResponse(*this, 2.0 * static_cast<double>(kPiL) * f);
    return {h.re, h.im};
}

void designBesselLowPass2(IIRFilter& filter, float cutoffHz, double sampleRate) noexcept
{
    IIRDescriptor d;
    d.kind = lowPass;
    d.design = bessel;
    d.order = 2;
    d.cutoff = cutoffHz;
    // The Bessel branch reads neither ripple nor attenuation, so NaN here never reaches the
    // arithmetic.
    d.passBandRippleDb = std::numeric_limits<float>::quiet_NaN();
    d.stopBandAttenuationDb = std::numeric_limits<float>::quiet_NaN();
    filter.design(d, sampleRate);
}

void IIRUpsampler2x::initialize() noexcept
{
    IIRDescriptor d1;
    d1.kind = lowPass;
    d1.design = chebyshevI;
    d1.order = 2;
    d1.cutoff = 0.2625f;
    d1.passBandRippleDb = 1.0f;
    d1.stopBandAttenuationDb = std::numeric_limits<float>::quiet_NaN();
    // A sample rate of 1.0 makes the cutoffs fractions of the doubled rate the stages run at.
    stage1.design(d1, 1.0);

    IIRDescriptor d2 = d1;
    d2.order = 1;
    d2.cutoff = 0.4f;
    d2.passBandRippleDb = 2.0f;
    stage2.design(d2, 1.0);
}

void IIRUpsampler2x::upsample(const float* input, float* output, int frames) noexcept
{
    // Holds each input sample for two output steps, then both stages filter the 2 * frames samples
    // in place in output, stage1 before stage2.
    for (int i = 0; i < frames; ++i)
    {
        output[2 * i] = input[i];
        output[2 * i + 1] = input[i];
    }
    stage1.nextBuffer(output, output, 2 * frames);
    stage2.nextBuffer(output, output, 2 * frames);
}

} // namespace orvale
