#include "orvale/dsp/gammaenv.h"

#include <cmath>

#include "orvale/dsp/mathf.h"

namespace orvale {

namespace {

// One-pole coefficient whose stage has its cutoff at 2 pi / (R c T) rad per sample, pi at most.
float stageCoefficient(double c, float timeSeconds, double sampleRate) noexcept
{
    constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;
    const double denominator = sampleRate * c * static_cast<double>(timeSeconds);
    double omega = static_cast<double>(kTwoPiL / static_cast<long double>(denominator));
    const double pi = 3.14159265358979323846;
    if (!(omega <= pi)) // also a zero time
        omega = pi;
    // cos rounded once from extended precision: the correctly rounded double cosine, on every build.
    const double m = 2.0 - static_cast<double>(cosl(static_cast<long double>(omega)));
    return static_cast<float>(1.0 - (m - std::sqrt(m * m - 1.0)));
}

} // namespace

void GammaEnv::calcMults(float timeSeconds, double rate, float lanes[4], float* scalar) noexcept
{
    static const double kLane[4] = {0.4173268675804138, 0.17722190916538239, 0.32733213901519775,
                                    0.3226667046546936};
    const double kScalar = 0.09163803607225418;
    ExtendedPrecisionScope extended;
    for (int i = 0; i < 4; ++i)
        lanes[i] = stageCoefficient(kLane[i], timeSeconds, rate);
    *scalar = stageCoefficient(kScalar, timeSeconds, rate);
}

void GammaEnv::initialize(float attackSeconds, float releaseSeconds, double rate, float initialValue) noexcept
{
    attackTime = attackSeconds;
    releaseTime = releaseSeconds;
    sampleRate = rate;
    calcMults(attackSeconds, rate, a, &ka);
    calcMults(releaseSeconds, rate, r, &kr);
    restart(initialValue);
}

void GammaEnv::restart(float value) noexcept
{
    for (int s = 0; s < 4; ++s)
        for (int l = 0; l < 4; ++l)
        {
            S[s][l] = value;
            R[s][l] = value;
        }
    Ta = value;
    Tr = value;
    lastOutput = value;
}

} // namespace orvale
