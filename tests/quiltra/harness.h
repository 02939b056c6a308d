#pragma once
// What the effect's tests share: a client made and ended as a format client does, an editor double
// that records what the audio thread hands it, block-wise rendering and test signals.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "main.h"
#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/core/cpuid.h"
#include "nemra/core/nogc.h"
#include "nemra/dsp/trig.h"
#include "orvale/dsp/mathf.h"
#include "random.h"
#include "planar.h"

namespace quiltra::test {

// Records the display data of every slice. Storage is reserved up front so that recording does not
// allocate while the audio code runs.
struct RecordingEditor : nemra::IGraphics, IProcessedDataReceiver
{
    RecordingEditor()
    {
        input.reserve(1 << 20);
        output.reserve(1 << 20);
        level.reserve(1 << 20);
        gain.reserve(1 << 20);
        frames.reserve(1 << 16);
    }
    void* openUI(void*, void*, nemra::DAW, nemra::GraphicsBackend) noexcept override { return nullptr; }
    void closeUI() noexcept override {}
    void getGUISize(int* w, int* h) noexcept override { *w = *h = 0; }
    void fetchProcessedData(const float* in, const float* out, const float* lev, const float* g, int n,
                            float rate) noexcept override
    {
        if (input.size() + static_cast<size_t>(n) <= input.capacity())
        {
            input.insert(input.end(), in, in + n);
            output.insert(output.end(), out, out + n);
            level.insert(level.end(), lev, lev + n);
            gain.insert(gain.end(), g, g + n);
        }
        if (frames.size() < frames.capacity())
            frames.push_back(n);
        sampleRate = rate;
        ++calls;
    }

    std::vector<float> input, output, level, gain;
    std::vector<int> frames;
    float sampleRate = 0.0f;
    int calls = 0;
};

// The effect with an editor double in place of the editor.
class ClientWithEditor : public QuiltraClient
{
public:
    nemra::IGraphics* createGraphics() noexcept override { return nemra::mallocNew<RecordingEditor>(); }
    RecordingEditor* editor() { return static_cast<RecordingEditor*>(graphics()); }
};

// The engine's kernel levels, each at most what this processor has (a level it lacks runs the highest
// it has). An engine takes the level in force when it is reset.
struct KernelLevelCase
{
    nemra::KernelLevel level;
    const char* name;
};
inline constexpr KernelLevelCase kKernelLevels[] = {
    {nemra::KernelLevel::sse2, "SSE2"}, {nemra::KernelLevel::avx2, "AVX2"}, {nemra::KernelLevel::avx512, "AVX-512"}};

// Engines reset while it lives take at most the given level.
struct KernelLevelScope
{
    explicit KernelLevelScope(nemra::KernelLevel level) { nemra::limitKernelLevel(level); }
    ~KernelLevelScope() { nemra::limitKernelLevel(nemra::KernelLevel::highest); }
    KernelLevelScope(const KernelLevelScope&) = delete;
    KernelLevelScope& operator=(const KernelLevelScope&) = delete;
};

template <class C = QuiltraClient>
struct Made
{
    C* client;
    explicit Made(double rate = 44100.0, int channels = 2, int maxFrames = 512)
        : client(nemra::makeClient<C>())
    {
        client->resetFromHost(rate, maxFrames, channels, channels);
    }
    ~Made() { nemra::destroyAndFree(client); }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    C* operator->() { return client; }
};

inline void setPlain(QuiltraClient* c, int index, double plain)
{
    auto* p = static_cast<nemra::FloatParameter*>(c->param(index));
    p->setFromHost(p->toNormalized(plain));
}

using Channels = testsupport::Planar;

// Feeds the signal through processAudioFromHost in host blocks of blockFrames.
inline Channels render(nemra::Client* c, const Channels& in, int blockFrames)
{
    const size_t channels = in.size();
    const size_t n = in[0].size();
    Channels out(channels);
    for (auto& ch : out)
        ch.assign(n, 0.0f);
    for (size_t pos = 0; pos < n; pos += static_cast<size_t>(blockFrames))
    {
        const int m = static_cast<int>(std::min(static_cast<size_t>(blockFrames), n - pos));
        c->processAudioFromHost(testsupport::channelsAt(in, pos), testsupport::channelsAt(out, pos), m,
                                nemra::TimeInfo());
    }
    return out;
}

// A drum-like loop at any rate: kick, snare and closed hats from resonators and noise, built from
// basic arithmetic only, so that every build makes the same samples.
inline Channels drums(double rate, double seconds, int channels = 2, uint32_t seed = 1)
{
    const size_t n = static_cast<size_t>(rate * seconds);
    Channels out(static_cast<size_t>(channels), std::vector<float>(n, 0.0f));
    testsupport::Lcg lcg(seed);
    auto noise = [&lcg]() { return lcg.bipolarDouble(); };
    const int64_t r = static_cast<int64_t>(rate);
    struct Resonator
    {
        double a1, a2, g, y1 = 0, y2 = 0;
        double next(double x)
        {
            const double y = g * x + a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    auto resonator = [&](int64_t hz, double seconds) {
        const double radius = orvale::expOfDouble(-1.0 / (seconds * rate));
        double c, sn;
        nemra::cosSinOfTurn(hz, r, &c, &sn);
        return Resonator{2.0 * radius * c, radius * radius, sn}; // rings at the impulse's height
    };
    Resonator kick = resonator(52, 0.12), click = resonator(2500, 0.004), snare = resonator(190, 0.05);
    const double snareDecay = orvale::expOfDouble(-1.0 / (0.06 * rate));
    const double hatDecay = orvale::expOfDouble(-1.0 / (0.012 * rate));
    double snareEnv = 0, hatEnv = 0;
    const size_t eighth = static_cast<size_t>(rate / 8);
    for (size_t i = 0; i < n; ++i)
    {
        double kx = 0, sx = 0;
        if (i % eighth == 0)
        {
            const size_t step = (i / eighth) % 8;
            if (step == 0 || step == 3 || step == 5)
                kx = 0.8;
            if (step == 2 || step == 6)
            {
                sx = 0.4;
                snareEnv = 1.0;
            }
        }
        if (i % (eighth / 2) == 0)
            hatEnv = 1.0;
        snareEnv *= snareDecay;
        hatEnv *= hatDecay;
        const double v = kick.next(kx) + 0.3 * click.next(kx) + snare.next(sx) + 0.35 * snareEnv * noise()
                         + 0.1 * hatEnv * noise();
        for (int ch = 0; ch < channels; ++ch)
            out[static_cast<size_t>(ch)][i] = static_cast<float>(ch == 0 ? v : 0.93 * v + 0.01 * noise());
    }
    return out;
}

// FNV-1a over the bit patterns.
inline uint64_t hashBits(const Channels& c)
{
    uint64_t h = 1469598103934665603ull;
    for (const auto& ch : c)
        for (float v : ch)
        {
            uint32_t b;
            std::memcpy(&b, &v, 4);
            for (int k = 0; k < 4; ++k)
            {
                h ^= (b >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    return h;
}

} // namespace quiltra::test
