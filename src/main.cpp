#include "main.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "nemra/core/cpuid.h"
#include "nemra/core/nogc.h"
#include "orvale/dsp/iirlanes.h"
#include "orvale/dsp/mathf.h"

namespace quiltra {

using nemra::Buffer;
using orvale::Decimator;
using orvale::DecimatorLanes;
using orvale::SignalUpsampling;
using orvale::SkewedGainUpsampling;

namespace {

constexpr size_t kAlign = 16; // SSE2 loads and stores
// Input samples beyond +120 dBFS are held there: nothing real comes near, and it keeps every
// recursive state of the detector and the filters finite.
constexpr float kInputLimit = 1.0e6f;

// The processing's constants. Times are in seconds, levels in dB.
constexpr double kLnTenOver20 = 0.11512925464970228; // a dB value times this is the natural exponent
constexpr float kLnTenOver20Float = 0.115129255f;     // the same, rounded as single-precision code has it
constexpr float kPercent = 0.01f;
// Sizes that follow from the rate R (sizesFor): the analysis size N, 256 up to kSmallAnalysisUpTo,
// 512 up to twice that and 1024 above; the smoother's delay of 0.75 N; the display's delay of
// kDisplayDelayPeriods (about 1 / (2 pi)) periods of kDisplayRate; and kFixedLatency samples more.
constexpr float kSmallAnalysisUpTo = 50000.0f; // Hz
constexpr float kSmootherDelayOfN = 0.75f;
constexpr float kDisplayRate = 25.0f; // Hz
constexpr double kDisplayDelayPeriods = 0.15915;
constexpr int kFixedLatency = 5;
// The level's peak and average start here and follow it with this time constant.
constexpr float kPeakStart = -15.0f;
constexpr float kAverageStart = -45.0f;
constexpr double kLevelTime = 0.2;
// The movement smoother's time constant, and its warm-up: kMovementWarmUpTime of kMovementStart.
constexpr double kMovementTime = 5.65e-6;
constexpr double kMovementWarmUpTime = 2.26e-5;
constexpr double kMovementStart = 30.0;
// Exact zeros for this long switch the processing off.
constexpr double kSilenceTime = 2.0;
// The time constants fade in from a reset; the fade state is let go below kFadeGone.
constexpr double kFadeInTime = 0.1;
constexpr double kFadeGone = 1e-20;
// The smoothing time's spread with the level's movement (see processRunSteps).
constexpr float kSmoothingSpread = 13.596f;
// The output and dry gains' smoothing time (the output's at twice the rate); they jump to their
// target once within kGainSnap.
constexpr float kGainSmoothingTime = 0.04f;
constexpr float kGainSnap = 1e-10f;
// "Gain Clip": the gain computer's limit with the "20 dB" setting, and one that never acts.
constexpr float kClipDb = 28.0f;
constexpr float kNoClipDb = 1000.0f;
// The output gain's make-up while "Saturation" is on.
constexpr double kSaturationMakeUp = 1.07;
// What the time arrays' spare lanes (past a block's end) hold after a reset: harmless finite values.
constexpr float kSpareTime = 0.001f;
constexpr float kSpareMovement = 1.0f;

template <class T>
void sizeZeroed(Buffer<T>& b, size_t n) noexcept
{
    nemra::resizeBuffer(b, n, kAlign);
    std::memset(static_cast<void*>(b.ptr), 0, n * sizeof(T));
}

template <class T>
void releaseBuffer(Buffer<T>& b) noexcept
{
    nemra::resizeBuffer(b, 0, kAlign);
}

// Not-a-number and infinities become 0; the rest is held within the input limit.
inline float sanitize(float x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    return x > kInputLimit ? kInputLimit : (x < -kInputLimit ? -kInputLimit : x);
}

inline bool sameBits(float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A level in dB to a linear factor; NaN gives 0 (a gain at minus infinity times an amount of 0).
double dbToGainOrZero(double db) noexcept
{
    if (db != db)
        return 0.0;
    return orvale::expOfDouble(db * kLnTenOver20);
}

} // namespace

bool QuiltraClient::Settings::sameAs(const Settings& o) const noexcept
{
    return weighting == o.weighting && sameBits(bassGain, o.bassGain) && sameBits(speed, o.speed)
           && sameBits(relRatio, o.relRatio) && sameBits(alpha, o.alpha) && sameBits(beta, o.beta)
           && sameBits(clip, o.clip) && sameBits(outputGain, o.outputGain) && sameBits(dryGain, o.dryGain);
}

double QuiltraClient::GainOfDb::of(double db) noexcept
{
    if (!(db == lastDb)) // NaN at first, and a NaN level is converted every time
    {
        lastGain = dbToGainOrZero(db);
        lastDb = db;
    }
    return lastGain;
}

namespace {

// The one-pole smoothing of the output and dry gains: jumps to the target once within kGainSnap.
inline float smoothToward(float state, float target, float coefficient) noexcept
{
    if (target != state)
    {
        const float diff = target - state;
        if (std::fabs(diff) < kGainSnap)
            return target;
        return state + diff * coefficient;
    }
    return state;
}

// A real parameter's value held within its range: a host may send normalised values outside
// [0, 1], which the logarithmic and gain mappings turn into values beyond it (a speed of 0, gains of
// hundreds of dB) that the recursive states of the processing could not survive.
double clampedValue(nemra::Parameter* p) noexcept
{
    auto* f = static_cast<nemra::FloatParameter*>(p);
    double v = f->value();
    if (v > f->maxValue())
        v = f->maxValue();
    if (v < f->minValue())
        v = f->minValue();
    return v;
}

int intValue(nemra::Parameter* p) noexcept
{
    return static_cast<nemra::IntegerParameter*>(p)->value();
}

bool boolValue(nemra::Parameter* p) noexcept
{
    return static_cast<nemra::BoolParameter*>(p)->value();
}

} // namespace

// ---- Description ----

QuiltraClient::QuiltraClient(EditorMaker makeEditor) noexcept : _makeEditor(makeEditor) {}

QuiltraClient::~QuiltraClient() noexcept
{
    releaseState();
}

nemra::IGraphics* QuiltraClient::createGraphics() noexcept
{
    return _makeEditor != nullptr ? _makeEditor(*this) : nullptr;
}

nemra::PluginInfo QuiltraClient::buildPluginInfo() noexcept
{
    nemra::PluginInfo info;
    info.vendor = "Orvale";
    std::memcpy(info.vendorCode, "Orvl", 4);
    info.supportEmail = "support@orvale.example";
    info.productName = "Quiltra";
    info.homepageAddress = "https://orvale.example/quiltra";
    std::memcpy(info.productCode, "Qltr", 4);
    info.releaseVersion = {1, 2, 0};
    info.hasEditor = true;
    info.isInstrument = false;
    info.takesMidi = false;
    info.categoryCode = 3; // dynamics
    info.vstBundleId = "example.orvale.quiltra.vst";
    info.auBundleId = "example.orvale.quiltra.audiounit";
    info.aaxBundleId = "example.orvale.quiltra.aax";
    return info;
}

Buffer<nemra::LegalIO> QuiltraClient::buildLegalIO() noexcept
{
    nemra::Vec<nemra::LegalIO> io;
    io.pushBack({1, 1});
    io.pushBack({2, 2});
    return io.detachData();
}

Buffer<nemra::Parameter*> QuiltraClient::buildParameters() noexcept
{
    using namespace nemra;
    static const char* const gainMul[] = {"x1", "x2", "x3"};
    static const char* const gainClip[] = {"OFF", "20 dB"};
    static const char* const weighting[] = {"Flat", "Loudness", "Sybil"};
    static const char* const satCurve[] = {"tube", "fuzz", "bass", "sin", "bitcrush", "rect"};
    static const char* const oversampling[] = {"x1", "x2", "x4", "x8", "x16", "x32", "x64", "x128", "x256"};
    const double inf = std::numeric_limits<double>::infinity();

    auto linear = [](int i, const char* name, const char* label, double lo, double hi, double def, int decimals) {
        auto* p = mallocNew<LinearFloatParameter>(i, name, label, lo, hi, def);
        p->setTextDecimals(decimals);
        return static_cast<Parameter*>(p);
    };
    auto logarithmic = [](int i, const char* name, const char* label, double lo, double hi, double def, int decimals) {
        auto* p = mallocNew<LogFloatParameter>(i, name, label, lo, hi, def);
        p->setTextDecimals(decimals);
        return static_cast<Parameter*>(p);
    };

    Vec<Parameter*> p;
    // Three range ends are the single-precision constants, held in double.
    p.pushBack(linear(paramGain, "Gain", "dB", -9.3f, 9.3f, 0.0, 1));
    p.pushBack(mallocNew<EnumParameter>(paramGainMul, "Gain Mul.", gainMul, 3, 1));
    p.pushBack(logarithmic(paramSpeed, "Speed", "ms", 0.1f, 30.0, 2.0, 1));
    p.pushBack(logarithmic(paramRelRatio, "Rel. Ratio", "", 0.4f, 10.0, 2.0, 1));
    p.pushBack(mallocNew<EnumParameter>(paramGainClip, "Gain Clip", gainClip, 2, 0));
    p.pushBack(mallocNew<EnumParameter>(paramWeighting, "Weighting", weighting, 3, 1));
    p.pushBack(mallocNew<GainParameter>(paramDetectorBass, "Detector Bass", 6.0, -6.0, 2.0));
    p.pushBack(mallocNew<BoolParameter>(paramSaturation, "Saturation", false));
    p.pushBack(linear(paramDrive, "Drive", "%", 0.0, 100.0, 0.0, 0));
    p.pushBack(mallocNew<EnumParameter>(paramSatCurve, "Sat. Curve", satCurve, 6, 2));
    p.pushBack(logarithmic(paramSatSmooth, "Sat. Smooth", "ms", 2.0, 500.0, 2.0, 1));
    p.pushBack(logarithmic(paramHP, "HP", "Hz", 10.0, 900.0, 10.0, 0));
    p.pushBack(mallocNew<BoolParameter>(paramHPPre, "HP pre", true));
    p.pushBack(logarithmic(paramLP, "LP", "Hz", 20.0, 60000.0, 40000.0, 0));
    p.pushBack(linear(paramMood, "Mood", "%", -100.0, 100.0, 0.0, 0));
    p.pushBack(mallocNew<BoolParameter>(paramLPPre, "LP pre", true));
    p.pushBack(mallocNew<GainParameter>(paramOutput, "Output", 12.0, 0.0, 2.0));
    p.pushBack(linear(paramAmount, "Amount", "%", 0.0, 100.0, 100.0, 0));
    p.pushBack(mallocNew<EnumParameter>(paramOversampling, "Oversampling", oversampling, 9, 1));
    p.pushBack(mallocNew<GainParameter>(paramDryMix, "Dry Mix", 12.0, -inf, 2.0));
    return p.detachData();
}

namespace {

enum class Weight
{
    flat,
    loudness,
    sybil
};

// A factory preset in plain choices for the enumerated parameters; a value that is not finite
// keeps the default.
struct PresetRecipe
{
    const char* name;
    float gain;
    int gainMultiplier; // 1 to 3
    float speed;
    float relRatio;
    bool clip;
    Weight weighting;
    float detectorBass;
    float output;
    float amount;
};

} // namespace

Buffer<nemra::Preset*> QuiltraClient::buildPresets() noexcept
{
    const float keep = std::numeric_limits<float>::quiet_NaN();
    static const PresetRecipe recipes[] = {
        {"Default", keep, 2, keep, keep, false, Weight::loudness, keep, keep, keep},
        {"More Dynamics", 0.9f, 1, 0.595f, 0.27f, false, Weight::loudness, 0.71f, keep, keep},
        {"Less Dynamics", 0.1f, 1, 0.595f, 0.27f, false, Weight::loudness, 0.71f, keep, keep},
        {"DRUMS Acoustic Gate", 1.0f, 3, 0.61f, 0.0f, false, Weight::loudness, 0.46f, 0.3f, 0.4f},
        {"KICK Declick", 0.0f, 2, 0.0f, 0.0f, false, Weight::sybil, 0.25f, 0.57f, keep},
        {"SNARE Piercing", 0.8225f, 2, 0.3f, 0.0f, true, Weight::loudness, 0.0f, keep, keep},
        {"SNARE More Room", 0.231f, 1, 1.0f, 1.0f, false, Weight::loudness, 0.71f, keep, keep},
        {"SNARE Less Room", 0.769f, 1, 1.0f, 1.0f, false, Weight::loudness, 0.71f, keep, keep},
        {"VOCALS Deesser", 0.1774f, 1, 0.2f, 0.0f, false, Weight::sybil, 0.71f, keep, keep},
        {"MASTER Clearer", 0.7152f, 1, 1.0f, 0.0f, false, Weight::loudness, 0.61f, keep, keep},
    };

    nemra::Vec<nemra::Preset*> presets;
    for (const PresetRecipe& r : recipes)
    {
        nemra::Preset* p = makeDefaultPreset();
        p->setName(r.name);
        auto setReal = [p](int index, float v) {
            if (std::isfinite(v))
                p->setNormalizedValue(index, v);
        };
        setReal(paramGain, r.gain);
        p->setNormalizedValue(paramGainMul, static_cast<float>(r.gainMultiplier - 1) * 0.5f);
        setReal(paramSpeed, r.speed);
        setReal(paramRelRatio, r.relRatio);
        p->setNormalizedValue(paramGainClip, r.clip ? 1.0f : 0.0f);
        p->setNormalizedValue(paramWeighting, r.weighting == Weight::flat ? 0.0f
                                              : r.weighting == Weight::loudness ? 0.5f : 1.0f);
        setReal(paramDetectorBass, r.detectorBass);
        setReal(paramOutput, r.output);
        setReal(paramAmount, r.amount);
        presets.pushBack(p);
    }
    return presets.detachData();
}

// ---- Processing state ----

bool QuiltraClient::isUsableSampleRate(double sampleRate) noexcept
{
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate; // false for NaN
}

QuiltraSizes QuiltraClient::sizesFor(float R) noexcept
{
    QuiltraSizes s;
    s.analysisSize = R <= kSmallAnalysisUpTo ? 256 : (R <= 2.0f * kSmallAnalysisUpTo ? 512 : 1024);
    const float N = static_cast<float>(s.analysisSize);
    s.smootherDelay = static_cast<int>(N / R * kSmootherDelayOfN * R + 0.5f);
    s.displayDelay =
        static_cast<int>(static_cast<float>(static_cast<double>(R / kDisplayRate) * kDisplayDelayPeriods) + 0.5f);
    s.latency = s.analysisSize / 2 + kFixedLatency + s.smootherDelay + s.displayDelay;
    return s;
}

int QuiltraClient::latencySamples(double sampleRate) noexcept
{
    if (isUsableSampleRate(sampleRate))
        return sizesFor(static_cast<float>(sampleRate)).latency;
    return _latencyInUse.load(std::memory_order_relaxed);
}

void QuiltraClient::releaseState() noexcept
{
    for (auto& r : _inputRing)
        r.release();
    _displayRing.release();
    for (auto& b : _in)
        releaseBuffer(b);
    for (auto& b : _out)
        releaseBuffer(b);
    releaseBuffer(_zero);
    releaseBuffer(_monoIn);
    releaseBuffer(_monoOut);
    releaseBuffer(_level);
    releaseBuffer(_movement);
    releaseBuffer(_gain);
    releaseBuffer(_outputGains);
    releaseBuffer(_dryGains);
    releaseBuffer(_attackTimes);
    releaseBuffer(_releaseTimes);
    releaseBuffer(_smoothingTimes);
}

void QuiltraClient::reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept
{
    if (!isUsableSampleRate(sampleRate))
        return; // keep what runs now (or the silence before the first usable reset)
    const float R = static_cast<float>(sampleRate);
    const QuiltraSizes sizes = sizesFor(R);
    if (sizes.latency - 2 < 0 || sizes.displayDelay < 0)
        return;

    // resetFromHost already holds maxFrames within maxFramesInProcess. A host that sends longer
    // blocks than it announced here (or announced none) is handled by cutting them in processAudio.
    int M = maxFrames;
    if (M < 1)
        M = 1;

    _sampleRate = R;
    _sizes = sizes;
    _maxFrames = M;
    _numInputs = numInputs;
    _numOutputs = numOutputs;

    // 1. The detector.
    _detector.setUp(R, M);

    // 2. Rings and work arrays.
    const int L = sizes.latency;
    for (auto& r : _inputRing)
        r.initialize(L, M, L);
    _displayRing.initialize(sizes.displayDelay + 3, M, sizes.displayDelay + 3);

    const size_t m = static_cast<size_t>(M);
    for (auto& b : _in)
        sizeZeroed(b, m);
    for (auto& b : _out)
        sizeZeroed(b, m);
    sizeZeroed(_zero, m);
    sizeZeroed(_monoIn, m);
    sizeZeroed(_monoOut, m);
    sizeZeroed(_level, m);
    sizeZeroed(_gain, m);
    sizeZeroed(_outputGains, 2 * m);
    sizeZeroed(_dryGains, m);
    // These are worked on eight at a time: their extra entries hold harmless values.
    const size_t m4 = (m + 7) / 8 * 8;
    for (Buffer<float>* b : {&_attackTimes, &_releaseTimes, &_smoothingTimes})
    {
        nemra::resizeBuffer(*b, m4, kAlign);
        for (size_t i = 0; i < m4; ++i)
            (*b)[i] = kSpareTime;
    }
    nemra::resizeBuffer(_movement, m4, kAlign);
    for (size_t i = 0; i < m4; ++i)
        _movement[i] = kSpareMovement;

    // 3. The gain computer.
    _gainComputer.initialize(R, M);

    // 4. to 6. The coefficients of the level's peak and average, the movement smoother, the fade-in
    // and the output and dry gains; the silence threshold.
    const double rate = R;
    _levelCoefficient = static_cast<float>(orvale::expOfDouble(-1.0 / (kLevelTime * rate)));
    _movementQ = orvale::expOfDouble(-1.0 / (kMovementTime * rate));
    _movementB0 = 1.0 - _movementQ;
    _movementWarmUp = static_cast<int>(kMovementWarmUpTime * rate + 0.5);
    _silenceThreshold = static_cast<int64_t>(kSilenceTime * rate + 0.5);
    _fadeFactor = orvale::expOfDouble(-1.0 / (kFadeInTime * rate));
    _dryGainCoefficient =
        static_cast<float>(1.0 - orvale::expOfDouble(-1.0 / (rate * static_cast<double>(kGainSmoothingTime))));
    _outputGainCoefficient =
        static_cast<float>(1.0 - orvale::expOfDouble(-1.0 / (2.0 * rate * static_cast<double>(kGainSmoothingTime))));

    // Every history from its start.
    restartHistories();
    _settingsKnown = false;

    _kernels = nemra::kernelLevel();
    _latencyInUse.store(sizes.latency, std::memory_order_relaxed);
    _ready = true;
}

void QuiltraClient::restartHistories() noexcept
{
    // The detector; the upsamplers, decimators and output-gain smoother wait for the next block.
    _detector.restart();
    _firstBlock = true;
    for (auto& r : _inputRing)
        r.clear();
    _gainComputer.restart();

    _peak = kPeakStart;
    _average = kAverageStart;

    // The movement smoother, started from a short run of kMovementStart.
    _movementHistory = 0.0;
    for (int i = 0; i < _movementWarmUp; ++i)
        _movementHistory = _movementB0 * kMovementStart + _movementQ * _movementHistory;

    _silentFrames = 0;
    _fadeState = 1.0;
    _dryGainState = 0.0f;
    _dryGainsSteady = 0;
    _outputGainState = 1.0f;
    _outputGainsSteady = 0;
    _fresh = true;
}

// ---- Processing ----

QuiltraClient::Settings QuiltraClient::readSettings() noexcept
{
    Settings s;
    s.weighting = intValue(param(paramWeighting)) + 1;
    const float bassDb = static_cast<float>(clampedValue(param(paramDetectorBass)));
    if (!(bassDb == _bassDb)) // NaN at first
    {
        _bassGain = orvale::expOfFloat(bassDb * kLnTenOver20Float);
        _bassDb = bassDb;
    }
    s.bassGain = _bassGain;
    s.speed = static_cast<float>(clampedValue(param(paramSpeed)));
    s.relRatio = static_cast<float>(clampedValue(param(paramRelRatio)));

    const float t = static_cast<float>(clampedValue(param(paramAmount))) * kPercent;
    const float gainDb = static_cast<float>(clampedValue(param(paramGain)));
    s.alpha = static_cast<float>(intValue(param(paramGainMul)) + 1) * (gainDb * t);
    if (s.relRatio != _betaRatio || s.alpha != _betaAlpha)
    {
        orvale::ExtendedPrecisionScope extended;
        _beta = static_cast<float>(2.0L * log10l(static_cast<long double>(s.relRatio)) * s.alpha / 20.0L);
        _betaRatio = s.relRatio;
        _betaAlpha = s.alpha;
    }
    s.beta = _beta;
    s.clip = intValue(param(paramGainClip)) != 0 ? kClipDb : kNoClipDb;

    double o = _outputLinear.of(clampedValue(param(paramOutput)) * static_cast<double>(t) - 1.0);
    if (boolValue(param(paramSaturation)))
        o *= kSaturationMakeUp;
    s.outputGain = static_cast<float>(o);
    s.dryGain = static_cast<float>(_dryLinear.of(clampedValue(param(paramDryMix)) * static_cast<double>(t)));
    return s;
}

void QuiltraClient::processAudio(const float* const* inputs, float** outputs, int frames, nemra::TimeInfo) noexcept
{
    if (frames < 0)
        frames = 0;
    if (!_ready)
    {
        // No usable reset yet: silence, and nothing for the editor.
        if (outputs != nullptr)
            for (int c = 0; c < widestOutputCount(); ++c)
                if (outputs[c] != nullptr)
                    std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        return;
    }

    const float* inL = nullptr;
    const float* inR = nullptr;
    if (inputs != nullptr && _numInputs >= 1)
    {
        inL = inputs[0];
        inR = (_numInputs >= 2 && inputs[1] != nullptr) ? inputs[1] : inL;
    }
    float* outL = nullptr;
    float* outR = nullptr;
    if (outputs != nullptr && _numOutputs >= 1)
    {
        outL = outputs[0];
        outR = (_numOutputs >= 2 && outputs[1] != nullptr) ? outputs[1] : outL;
    }

    if (frames == 0)
    {
        handOffToEditor(0);
        return;
    }

    const Settings s = readSettings();
    // Nothing but exact zeros since the host's reset (a host's stopped transport): the histories hold
    // only the reset's start transient, settled under the settings of those zeros, and keep it through
    // the silence. New settings start them again, so that the sound that follows meets what a reset
    // under these settings would give it, whenever the change came.
    if (_fresh && _settingsKnown && !s.sameAs(_lastSettings))
        restartHistories();
    _lastSettings = s;
    _settingsKnown = true;
    for (int done = 0; done < frames;)
    {
        const int n = frames - done < _maxFrames ? frames - done : _maxFrames;
        processSlice(inL ? inL + done : nullptr, inR ? inR + done : nullptr, outL ? outL + done : nullptr,
                     outR ? outR + done : nullptr, n, s);
        done += n;
    }
}

void QuiltraClient::processSlice(const float* inL, const float* inR, float* outL, float* outR, int n,
                                 const Settings& s) noexcept
{
    // Copies of the inputs (the host may process in place), made safe for the recursive filters.
    float* l = _in[0].ptr;
    float* r = _in[1].ptr;
    uint8_t* zero = _zero.ptr;
    int anySilent = 0; // frames with both inputs at exactly zero
    int allSilent = 1;
    int i = 0;
    if (inL != nullptr && inR != nullptr)
    {
        const __m128 limit = _mm_set1_ps(kInputLimit);
        const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
        const __m128 sign = _mm_set1_ps(-0.0f);
        auto safe = [&](__m128 x) {
            const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(sign, x), largest); // false for NaN, inf
            const __m128 held = _mm_min_ps(_mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
            return _mm_and_ps(finite, held);
        };
        for (; i + 4 <= n; i += 4)
        {
            const __m128 a = _mm_loadu_ps(inL + i);
            const __m128 b = _mm_loadu_ps(inR + i);
            const int silent = _mm_movemask_ps(
                _mm_and_ps(_mm_cmpeq_ps(a, _mm_setzero_ps()), _mm_cmpeq_ps(b, _mm_setzero_ps())));
            anySilent |= silent;
            allSilent &= silent == 0xF ? 1 : 0;
            for (int k = 0; k < 4; ++k)
                zero[i + k] = static_cast<uint8_t>((silent >> k) & 1);
            _mm_storeu_ps(l + i, safe(a));
            _mm_storeu_ps(r + i, safe(b));
        }
    }
    for (; i < n; ++i)
    {
        const float a = inL != nullptr ? inL[i] : 0.0f;
        const float b = inR != nullptr ? inR[i] : 0.0f;
        zero[i] = (a == 0.0f && b == 0.0f) ? 1 : 0; // NaN is not silence
        anySilent |= zero[i];
        allSilent &= zero[i];
        l[i] = sanitize(a);
        r[i] = sanitize(b);
    }

    // Frames before the first sound since the reset or a restart: the histories hold only their start
    // transient there, which the editor must not show as a level the input does not have.
    int freshFrames = 0;
    if (_fresh)
    {
        while (freshFrames < n && zero[freshFrames])
            ++freshFrames;
        _fresh = freshFrames == n;
    }

    // Runs of normal and silent frames. Silence starts after silenceThreshold exact zeros and ends at
    // the first other sample, frame by frame, so that block sizes do not matter.
    if (!anySilent)
    {
        _silentFrames = 0;
        processRun(0, n, s);
    }
    else
    {
        for (int i = 0; i < n;)
        {
            int j = i;
            if (_silentFrames >= _silenceThreshold && zero[i])
            {
                while (j < n && zero[j])
                    ++j;
                _silentFrames += j - i;
                silentRun(i, j - i);
            }
            else
            {
                while (j < n && !(_silentFrames >= _silenceThreshold && zero[j]))
                {
                    _silentFrames = zero[j] ? _silentFrames + 1 : 0;
                    ++j;
                }
                processRun(i, j - i, s);
            }
            i = j;
        }
    }

    const float* o0 = _out[0].ptr;
    const float* o1 = _out[1].ptr;
    if (outL != nullptr && outL == outR)
        std::memcpy(outL, o1, sizeof(float) * static_cast<size_t>(n));
    else
    {
        if (outL != nullptr)
            std::memcpy(outL, o0, sizeof(float) * static_cast<size_t>(n));
        if (outR != nullptr)
            std::memcpy(outR, o1, sizeof(float) * static_cast<size_t>(n));
    }

    float* monoOut = _monoOut.ptr;
    for (int i = 0; i < n; ++i)
        monoOut[i] = (o0[i] + o1[i]) * 0.5f;
    showSilence(0, freshFrames);
    _displayRing.process(_level.ptr, _level.ptr, n);
    showSilence(0, freshFrames); // the ring starts from zeros at a reset
    handOffToEditor(n);
}

void QuiltraClient::showSilence(int offset, int n) noexcept
{
    for (int i = offset; i < offset + n; ++i)
    {
        _level[i] = orvale::HFCFollower::kFloorDb;
        _gain[i] = 1.0f;
    }
}

void QuiltraClient::silentRun(int offset, int n) noexcept
{
    for (int i = offset; i < offset + n; ++i)
    {
        _monoIn[i] = 0.0f;
        _out[0][i] = 0.0f;
        _out[1][i] = 0.0f;
    }
    showSilence(offset, n);
}

namespace {

// The smoother's state after each of n steps toward target. A step that leaves the state as it was
// will leave it so at every later step (the same operation on the same values): the rest is filled in
// without computing. steady counts the leading entries of out known to hold the state's bits; when
// they cover the n steps, out is left as it is.
float smoothInto(float* out, int n, float state, float target, float coefficient, int& steady) noexcept
{
    int j = 0;
    for (; j < n; ++j)
    {
        const float next = smoothToward(state, target, coefficient);
        if (sameBits(next, state))
            break;
        state = next;
        out[j] = state;
    }
    if (j == 0 && steady >= n)
        return state;
    steady = j == 0 ? n : 0;
    for (; j < n; ++j)
        out[j] = state;
    return state;
}

// How much the level moves: its peak against its average, smoothed, one sample at a time.
struct LevelMovement
{
    float c, oneMinusC, peak, average;
    double b0, q, history;

    float next(float x) noexcept
    {
        average = average * c + oneMinusC * x;
        const float decayed = peak * c + oneMinusC * x;
        peak = x > decayed ? x : decayed;
        const float T = peak - average;
        history = b0 * static_cast<double>(T) + q * history;
        return static_cast<float>(history);
    }
};

} // namespace

void QuiltraClient::processRun(int offset, int n, const Settings& s) noexcept
{
    if (n <= 0)
        return;
    if (_kernels == nemra::KernelLevel::avx512)
        processRunWide512(offset, n, s);
    else if (_kernels == nemra::KernelLevel::avx2)
        processRunWide(offset, n, s);
    else
        processRunSteps<false>(offset, n, s);
}

NEMRA_AVX512_KERNEL void QuiltraClient::processRunWide512(int offset, int n, const Settings& s) noexcept
{
    processRunSteps<true>(offset, n, s);
}

NEMRA_WIDE_KERNEL void QuiltraClient::processRunWide(int offset, int n, const Settings& s) noexcept
{
    processRunSteps<true>(offset, n, s);
}

template <bool Wide>
inline void QuiltraClient::processRunSteps(int offset, int n, const Settings& s) noexcept
{
    const int channels = _numInputs >= 2 ? 2 : 1; // one input: both paths are the same
    const float* in[2] = {_in[0].ptr + offset, _in[1].ptr + offset};
    float* mono = _monoIn.ptr + offset;
    float* level = _level.ptr + offset;
    float* gain = _gain.ptr + offset;
    float* movement = _movement.ptr;
    float* attack = _attackTimes.ptr;
    float* release = _releaseTimes.ptr;
    float* smoothing = _smoothingTimes.ptr;

    // Weighting of the detector, and the set-up of the first block after a reset.
    if (_detector.updateWeighting(s.weighting))
        ++_weightingComputations;
    if (_firstBlock)
    {
        for (auto& u : _upsampler)
            u.initialize();
        for (auto& d : _decimator)
            d.clear();
        _outputGainState = 1.0f;
        _outputGainsSteady = 0;
        _firstBlock = false;
    }

    // The delays, read where they lie in the rings: the processed signal L - 2 samples late, the dry
    // one L samples.
    const int latency = _sizes.latency;
    const float* delayed[2];
    const float* dry[2];
    for (int c = 0; c < channels; ++c)
    {
        _inputRing[c].write(in[c], n);
        delayed[c] = _inputRing[c].read(latency - 2);
        dry[c] = _inputRing[c].read(latency);
    }

    // The detector, and beside it, sample by sample, how much the level moves (its peak against its
    // average, smoothed): short chains of dependent operations that run while the detector's long
    // ones wait.
    for (int i = 0; i < n; ++i)
        mono[i] = (in[0][i] + in[1][i]) * 0.5f;
    {
        LevelMovement m{_levelCoefficient, 1.0f - _levelCoefficient, _peak, _average, _movementB0, _movementQ,
                        _movementHistory};
        _detector.nextBuffer<Wide>(mono, level, n, s.bassGain, [&](int i, float x) noexcept { movement[i] = m.next(x); });
        _peak = m.peak;
        _average = m.average;
        _movementHistory = m.history;
    }

    // Per-sample times, faded in after a reset, as the gain computer's coefficients.
    {
        // The fade factor f per sample (the release array holds it for a moment). f is exactly 1 once
        // the fade state is below 2^-25; the state is then let go to 0 before it reaches the slow
        // denormal range.
        float* fade = release;
        double state = _fadeState;
        if (state < kFadeGone)
            state = 0.0;
        if (state == 0.0)
            for (int i = 0; i < n; ++i)
                fade[i] = 1.0f;
        else
        {
            const double fadeFactor = _fadeFactor;
            for (int i = 0; i < n; ++i)
            {
                state = state * fadeFactor;
                fade[i] = static_cast<float>(1.0 - state);
            }
        }
        _fadeState = state;

        // The times, at once turned into the gain computer's coefficients, eight samples at a time
        // (in one register of eight lanes, or two of four): the six long chains of a step go side by
        // side. The arrays hold a multiple of eight: the lanes past n compute values nobody reads.
        using F = std::conditional_t<Wide, orvale::F32x8, orvale::F32x4>;
        constexpr int kW = orvale::kLanesOf<F>;
        constexpr int kH = 8 / kW;
        const F speed = orvale::splat<F>(s.speed);
        const F sqrtRatio = orvale::splat<F>(std::sqrt(s.relRatio));
        const F rate = orvale::splat<F>(_gainComputer.sampleRate());
        const auto load = [](const float* p) noexcept {
            F v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        for (int i = 0; i < n; i += 8)
        {
            F t[3 * kH]; // attack, release and smoothing times of samples i to i + 7
#pragma GCC unroll 2
            for (int h = 0; h < kH; ++h)
            {
                const F f = load(fade + i + kW * h);
                const F inverse = 1.0f / load(movement + i + kW * h);
                const F k = inverse * speed * f;
                const F halfF = f * 0.5f;
                t[h] = k / sqrtRatio;
                t[kH + h] = k * sqrtRatio;
                t[2 * kH + h] = (inverse * kSmoothingSpread * halfF + halfF) * 0.5f;
            }
            timesToCoefficientsLanes(t, rate);
#pragma GCC unroll 2
            for (int h = 0; h < kH; ++h)
            {
                std::memcpy(attack + i + kW * h, &t[h], sizeof(F));
                std::memcpy(release + i + kW * h, &t[kH + h], sizeof(F));
                std::memcpy(smoothing + i + kW * h, &t[2 * kH + h], sizeof(F));
            }
        }
    }

    _gainComputer.nextBufferFromCoefficients(level, s.alpha, attack, release, smoothing, s.beta, s.clip, gain, n);

    // The gain at twice the rate on the signals, the output gain, back to the host rate, dry mix.
    if (channels == 1)
        twiceRateMono(gain, delayed[0], dry[0], _out[0].ptr + offset, _out[1].ptr + offset, n, s);
    else if constexpr (Wide)
        twiceRateWide(gain, delayed, dry, _out[0].ptr + offset, _out[1].ptr + offset, n, s);
    else
        twiceRate(gain, delayed, dry, _out[0].ptr + offset, _out[1].ptr + offset, n, s);
    for (int c = 0; c < channels; ++c)
        _inputRing[c].advance(n);
}

// Two channels: the signals' and the gain's upsamplers, the gain on the upsampled signals, the
// output-gain smoother, the decimators and the dry mix, sample by sample: the left and right paths
// share SSE2 lanes and the gain path runs beside them. Each lane does exactly the operations of the
// plain steps, in the same order.
inline void QuiltraClient::twiceRate(const float* gain, const float* const delayed[2], const float* const dry[2], float* outL,
                              float* outR, int n, const Settings& s) noexcept
{
    const float* outputGains = _outputGains.ptr; // per step at twice the rate
    const float* dryGains = _dryGains.ptr;       // per frame
    smoothGains(n, s);

    SignalUpsampling up(_upsampler[0], _upsampler[1]);
    const float* delayedL = delayed[0];
    const float* delayedR = delayed[1];
    const float* dryL = dry[0];
    const float* dryR = dry[1];
    Decimator& dL = _decimator[0];
    Decimator& dR = _decimator[1];
    SkewedGainUpsampling g(_upsampler[2], gain[0]);
    DecimatorLanes d(dL, dR);
    // One host sample, given the gain at its two steps (in lane 1).
    const auto frame = [&](int i, __m128d h0, __m128d h1) __attribute__((always_inline)) {
        const __m128 w0 = _mm_cvtpd_ps(h0);
        const __m128 w1 = _mm_cvtpd_ps(h1);
        const __m128 v = up.next(delayedL[i], delayedR[i]);
        const __m128 p0 = _mm_mul_ps(_mm_mul_ps(v, _mm_shuffle_ps(w0, w0, _MM_SHUFFLE(1, 1, 1, 1))),
                                     _mm_load1_ps(outputGains + 2 * i));
        const __m128 p1 = _mm_mul_ps(_mm_mul_ps(_mm_movehl_ps(v, v), _mm_shuffle_ps(w1, w1, _MM_SHUFFLE(1, 1, 1, 1))),
                                     _mm_load1_ps(outputGains + 2 * i + 1));
        const __m128 decimated = _mm_cvtpd_ps(d.o1); // one sample late
        d.next(_mm_cvtps_pd(p0), _mm_cvtps_pd(p1));
        const __m128 dry = _mm_unpacklo_ps(_mm_load_ss(dryL + i), _mm_load_ss(dryR + i));
        const __m128 out = _mm_add_ps(decimated, _mm_mul_ps(dry, _mm_load1_ps(dryGains + i)));
        outL[i] = _mm_cvtss_f32(out);
        outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
    };
    for (int i = 0; i + 1 < n; ++i)
    {
        const __m128d h0 = g.next(gain[i]);
        frame(i, h0, g.next(gain[i + 1]));
    }
    const __m128d h0 = g.next(gain[n - 1]);
    frame(n - 1, h0, g.last());
    up.storeTo(_upsampler[0], _upsampler[1], delayedL[n - 1], delayedR[n - 1]);
    g.storeTo(_upsampler[2]);
    d.store(dL, dR);
}

// twiceRate with the left, right and gain upsamplers in the lanes of one register of four doubles:
// each of their sections takes one step for the three, lane by lane the operations of the plain steps.
inline void QuiltraClient::twiceRateWide(const float* gain, const float* const delayed[2], const float* const dry[2],
                                         float* outL, float* outR, int n, const Settings& s) noexcept
{
    using orvale::F32x4;
    const float* outputGains = _outputGains.ptr; // per step at twice the rate
    const float* dryGains = _dryGains.ptr;       // per frame
    smoothGains(n, s);

    orvale::IIRUpsampler2x* lanes[4] = {&_upsampler[0], &_upsampler[1], &_upsampler[2], nullptr};
    orvale::UpsamplingLanesOf<orvale::F64x4> up(lanes); // {left, right, gain, -}
    const float* delayedL = delayed[0];
    const float* delayedR = delayed[1];
    const float* dryL = dry[0];
    const float* dryR = dry[1];
    DecimatorLanes d(_decimator[0], _decimator[1]);
    F32x4 x = {};
    for (int i = 0; i < n; ++i)
    {
        x = F32x4{delayedL[i], delayedR[i], gain[i], 0.0f};
        F32x4 v0, v1; // {left, right, gain, -} of each step
        up.next(x, v0, v1);
        const F32x4 p0 = v0 * __builtin_shufflevector(v0, v0, 2, 2, 2, 2) * outputGains[2 * i];
        const F32x4 p1 = v1 * __builtin_shufflevector(v1, v1, 2, 2, 2, 2) * outputGains[2 * i + 1];
        const __m128 decimated = _mm_cvtpd_ps(d.o1); // one sample late
        d.next(_mm_cvtps_pd(p0), _mm_cvtps_pd(p1));
        const __m128 dryPair = _mm_unpacklo_ps(_mm_load_ss(dryL + i), _mm_load_ss(dryR + i));
        const __m128 out = _mm_add_ps(decimated, _mm_mul_ps(dryPair, _mm_load1_ps(dryGains + i)));
        outL[i] = _mm_cvtss_f32(out);
        outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
    }
    up.storeTo(lanes, x);
    d.store(_decimator[0], _decimator[1]);
}

// The output-gain smoother for the 2n steps at twice the rate and the dry-gain smoother for the n
// frames, into their arrays.
inline void QuiltraClient::smoothGains(int n, const Settings& s) noexcept
{
    _outputGainState =
        smoothInto(_outputGains.ptr, 2 * n, _outputGainState, s.outputGain, _outputGainCoefficient, _outputGainsSteady);
    _dryGainState = smoothInto(_dryGains.ptr, n, _dryGainState, s.dryGain, _dryGainCoefficient, _dryGainsSteady);
}

// twiceRate for one channel: the signal and the gain go to twice the rate in the two lanes of one
// register, and the one result goes to both outputs. Each lane does exactly the operations of the
// two-channel path, so the outputs are the bits that path gives for the same signal on both sides.
inline void QuiltraClient::twiceRateMono(const float* gain, const float* delayed, const float* dry, float* outL, float* outR,
                                  int n, const Settings& s) noexcept
{
    const float* outputGains = _outputGains.ptr;
    const float* dryGains = _dryGains.ptr;
    smoothGains(n, s);

    orvale::IIRUpsampler2x& upS = _upsampler[0];
    orvale::IIRUpsampler2x& upG = _upsampler[2];
    Decimator& dL = _decimator[0];
    SignalUpsampling up(upS, upG); // {signal, gain}
    DecimatorLanes d(dL, dL);
    for (int i = 0; i < n; ++i)
    {
        __m128 v0, v1; // {signal, gain} of each step
        up.nextSteps(delayed[i], gain[i], v0, v1);
        const __m128 p0 =
            _mm_mul_ss(_mm_mul_ss(v0, _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 1, 1, 1))), _mm_load_ss(outputGains + 2 * i));
        const __m128 p1 = _mm_mul_ss(_mm_mul_ss(v1, _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(1, 1, 1, 1))),
                                     _mm_load_ss(outputGains + 2 * i + 1));
        const __m128 decimated = _mm_cvtpd_ps(d.o1); // one sample late
        d.next(_mm_cvtps_pd(_mm_unpacklo_ps(p0, p0)), _mm_cvtps_pd(_mm_unpacklo_ps(p1, p1)));
        const float out = _mm_cvtss_f32(_mm_add_ss(decimated, _mm_mul_ss(_mm_load_ss(dry + i), _mm_load_ss(dryGains + i))));
        outL[i] = out;
        outR[i] = out;
    }
    up.storeTo(upS, upG, delayed[n - 1], gain[n - 1]);
    d.storeLane0(dL);
}

void QuiltraClient::handOffToEditor(int frames) noexcept
{
    // One compare-and-swap; the editor gets nothing for this slice when there is none yet or someone
    // else holds it.
    nemra::IGraphics* editor = tryClaimGraphics();
    if (editor == nullptr)
        return;
    if (editor != _receiverOwner)
    {
        _receiverOwner = editor;
        _receiver = dynamic_cast<IProcessedDataReceiver*>(editor);
    }
    if (_receiver != nullptr)
        _receiver->fetchProcessedData(_monoIn.ptr, _monoOut.ptr, _level.ptr, _gain.ptr, frames, _sampleRate);
    releaseGraphics();
}

} // namespace quiltra
