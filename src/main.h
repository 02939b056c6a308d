#pragma once
// QuiltraClient: the effect's description (parameters, presets, layouts, limits) and its audio
// processing: the spectral level detector and the transient gain computer give a gain that is
// applied at twice the sample rate, then the output gain, the way back to the host rate and the
// delayed dry signal.

#include <atomic>
#include <cstdint>
#include <limits>

#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"
#include "nemra/core/cpuid.h"
#include "nemra/core/vec.h"
#include "orvale/dsp/decimator.h"
#include "orvale/dsp/delayring.h"
#include "orvale/dsp/hfcfollower.h"
#include "orvale/dsp/iir.h"
#include "paramindex.h"
#include "transientdesign.h"

namespace quiltra {

// What the editor takes from the audio thread: one slice of display data. The editor object that
// createGraphics makes implements it beside IGraphics. Called on the audio thread while it holds the
// editor hand-off; must not wait.
class IProcessedDataReceiver
{
public:
    virtual ~IProcessedDataReceiver() noexcept = default;
    // frames values each: mono input, mono output, detector level in dB, linear gain (host rate,
    // without the output gain).
    virtual void fetchProcessedData(const float* input, const float* output, const float* detectorLevel,
                                    const float* gain, int frames, float sampleRate) noexcept = 0;
};

// Sizes that follow from a sample rate.
struct QuiltraSizes
{
    int analysisSize = 0; // N, the detector's FFT size
    int smootherDelay = 0; // A
    int displayDelay = 0; // D
    int latency = 0;      // L = N/2 + 5 + A + D
};

class QuiltraClient;

// Makes the effect's editor over a client. The editor library has the one the bundles pass in
// (makeQuiltraGUI); the engine never names the editor itself.
using EditorMaker = nemra::IGraphics* (*)(QuiltraClient& client) noexcept;

class QuiltraClient : public nemra::Client
{
public:
    // Without a maker the effect makes no editor (engine-only tests, benchmarks, tools).
    explicit QuiltraClient(EditorMaker makeEditor = nullptr) noexcept;
    ~QuiltraClient() noexcept override;

    // Sample rates the processing accepts; a reset with any other (0, negative, NaN, infinite or
    // absurdly large) is refused and the previous state kept.
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 10000000.0;
    static bool isUsableSampleRate(double sampleRate) noexcept;
    static QuiltraSizes sizesFor(float sampleRate) noexcept;

    // User-interface thread. A new editor from the maker given at construction (null without one);
    // the format client stores it with installGraphics.
    nemra::IGraphics* createGraphics() noexcept override;

    // Audio thread. Allocates only when the sizes change (every array is sized here for maxFrames);
    // a reset at the sizes in use allocates nothing.
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept override;
    // Any thread. The latency at a usable rate; otherwise that of the state in use (0 before any).
    int latencySamples(double sampleRate) noexcept override;
    float tailSizeInSeconds() noexcept override { return 2.0f; }
    int maxFramesInProcess() noexcept override { return 512; }
    // Audio thread. Allocates nothing, never waits. Before the first usable reset it outputs silence.
    void processAudio(const float* const* inputs, float** outputs, int frames, nemra::TimeInfo info) noexcept override;

    nemra::Buffer<nemra::Parameter*> buildParameters() noexcept override;
    nemra::Buffer<nemra::Preset*> buildPresets() noexcept override;
    nemra::PluginInfo buildPluginInfo() noexcept override;
    nemra::Buffer<nemra::LegalIO> buildLegalIO() noexcept override;

    // State, for the tests and the tools.
    bool isReady() const noexcept { return _ready; }
    float sampleRate() const noexcept { return _sampleRate; }
    const QuiltraSizes& sizes() const noexcept { return _sizes; }
    int64_t silenceThreshold() const noexcept { return _silenceThreshold; }
    int64_t silentFrames() const noexcept { return _silentFrames; }
    const orvale::HFCFollower& detector() const noexcept { return _detector; }
    int weightingComputations() const noexcept { return _weightingComputations; }
    bool runsWideKernels() const noexcept { return _kernels >= nemra::KernelLevel::avx2; }
    nemra::KernelLevel kernelLevel() const noexcept { return _kernels; }

private:
    // The parameter values one slice works with.
    struct Settings
    {
        int weighting;      // HFCFollower::WeightDistrib
        float bassGain;     // linear
        float speed;
        float relRatio;
        float alpha;
        float beta;
        float clip;
        float outputGain;   // linear, saturation factor included
        float dryGain;      // linear

        bool sameAs(const Settings& other) const noexcept; // bit for bit
    };

    Settings readSettings() noexcept;
    void processSlice(const float* inL, const float* inR, float* outL, float* outR, int frames,
                      const Settings& s) noexcept;
    void processRun(int offset, int frames, const Settings& s) noexcept;
    void processRunWide(int offset, int frames, const Settings& s) noexcept;   // its AVX2 build
    void processRunWide512(int offset, int frames, const Settings& s) noexcept; // and its AVX-512 build
    template <bool Wide>
    void processRunSteps(int offset, int frames, const Settings& s) noexcept;
    void silentRun(int offset, int frames) noexcept;
    void showSilence(int offset, int frames) noexcept; // the silent pair for the editor
    // The gain on the delayed signals at twice the rate, back to the host rate, with the dry signals.
    void twiceRate(const float* gain, const float* const delayed[2], const float* const dry[2], float* outL,
                   float* outR, int frames, const Settings& s) noexcept;
    // twiceRate with the left, right and gain filters in the lanes of one 256-bit register (AVX2).
    void twiceRateWide(const float* gain, const float* const delayed[2], const float* const dry[2], float* outL,
                       float* outR, int frames, const Settings& s) noexcept;
    void twiceRateMono(const float* gain, const float* delayed, const float* dry, float* outL, float* outR, int frames,
                       const Settings& s) noexcept;
    void smoothGains(int frames, const Settings& s) noexcept;
    void handOffToEditor(int frames) noexcept;
    void releaseState() noexcept;
    // Every history of the processing back to where a reset leaves it, under the sizes and
    // coefficients of that reset; the display's delay keeps what it shows. Allocates nothing.
    void restartHistories() noexcept;

    bool _ready = false;
    nemra::KernelLevel _kernels = nemra::KernelLevel::sse2; // the build of the kernels, chosen at reset
    std::atomic<int> _latencyInUse{0}; // read by latencySamples on any thread
    float _sampleRate = 0.0f;
    QuiltraSizes _sizes;
    int _maxFrames = 0;
    int _numInputs = 0;
    int _numOutputs = 0;

    orvale::HFCFollower _detector;
    int _weightingComputations = 0;

    float _peak = -15.0f;
    float _average = -45.0f;
    float _levelCoefficient = 0.0f; // c of the peak and the average
    double _movementQ = 0.0;
    double _movementB0 = 0.0;
    double _movementHistory = 0.0;
    int _movementWarmUp = 0; // samples of the movement smoother's start
    double _fadeState = 1.0;
    double _fadeFactor = 0.0;

    TransientDesign _gainComputer;

    orvale::DelayRing _inputRing[2]; // read twice: for the processed path and, two samples earlier, the dry
    orvale::DelayRing _displayRing;

    orvale::IIRUpsampler2x _upsampler[3]; // left, right, gain
    orvale::Decimator _decimator[2];
    bool _firstBlock = true;
    float _outputGainState = 1.0f;
    float _outputGainCoefficient = 0.0f;
    float _dryGainState = 0.0f;
    float _dryGainCoefficient = 0.0f;
    int _outputGainsSteady = 0; // leading entries of _outputGains known to hold _outputGainState
    int _dryGainsSteady = 0;    // the same for _dryGains

    int64_t _silentFrames = 0;
    int64_t _silenceThreshold = 0;
    // Only exact zeros since the last reset or restart; the settings of the last slice, known once
    // a slice has run since the reset.
    bool _fresh = true;
    bool _settingsKnown = false;
    Settings _lastSettings{};

    // beta depends on the ratio and alpha through a logarithm: kept between slices.
    // readSettings runs every block; its conversions are made again only when their input changes.
    struct GainOfDb
    {
        double lastDb = std::numeric_limits<double>::quiet_NaN();
        double lastGain = 0.0;
        double of(double db) noexcept; // dbToGainOrZero
    };
    GainOfDb _outputLinear;
    GainOfDb _dryLinear;
    float _bassDb = std::numeric_limits<float>::quiet_NaN();
    float _bassGain = 1.0f;
    float _betaRatio = -1.0f;
    float _betaAlpha = 0.0f;
    float _beta = 0.0f;

    // Work arrays of maxFrames each; the time arrays rounded up to a multiple of four.
    nemra::Buffer<float> _in[2];
    nemra::Buffer<float> _out[2];
    nemra::Buffer<uint8_t> _zero; // per frame: both inputs exactly 0
    nemra::Buffer<float> _monoIn;
    nemra::Buffer<float> _monoOut;
    nemra::Buffer<float> _level;
    nemra::Buffer<float> _movement;
    nemra::Buffer<float> _gain;
    nemra::Buffer<float> _outputGains; // 2 maxFrames: the output-gain smoother at twice the rate
    nemra::Buffer<float> _dryGains;    // the dry-gain smoother
    nemra::Buffer<float> _attackTimes;
    nemra::Buffer<float> _releaseTimes;
    nemra::Buffer<float> _smoothingTimes;

    EditorMaker _makeEditor = nullptr;
    nemra::IGraphics* _receiverOwner = nullptr; // the editor whose receiver is cached
    IProcessedDataReceiver* _receiver = nullptr;
};

} // namespace quiltra
