// Host-level robustness: the built plug-in driven the way careless or unusual hosts drive it.
// Random call orders over one instance, broken buffers and parameter queues, damaged state streams
// and unusual teardown orders. Every call must give a result code and never crash, hang or touch
// memory it does not own; refused input must leave nothing behind.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "planar.h"
#include "main.h"
#include "nemra/client/preset.h"
#include "random.h"

namespace vh {
namespace {

using testsupport::allFinite;
using testsupport::Planar;
using testsupport::sameBits;

// The bundle path comes from a build-time macro, and every test loads a fresh Module from it in
// SetUp.
const char* const kBundle = QUILTRA_VST3_BUNDLE;
// Effect parameters use ids 0 to 19. The controller reports two more parameters, ids 998 and 999,
// so getParameterCount is expected to return 22.
constexpr int kEffectParams = 20;
constexpr int kPresets = 10;
// 2 + 24 + 4 * 20 = 106 bytes. damagedStreams treats byte 0 as a version byte and byte 1 as a
// bypass byte. After those come 24 bytes of chunk fields, then one 4-byte value per effect
// parameter starting at offset 26.
constexpr size_t kStateSize = 2 + 24 + 4 * kEffectParams;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Bytes = std::vector<uint8_t>;

using testsupport::Rng;

// These are the codes allowed where a test does not pin the exact outcome of a call. Any other
// value, such as an uninitialised or garbage code, fails the check.
bool knownResult(tresult r)
{
    return r == result::ok || r == result::isFalse || r == result::invalidArgument || r == result::notImplemented
           || r == result::noInterface;
}

// Decaying noise bursts over a low tone.
Planar burstSignal(int channels, size_t frames, uint32_t seed)
{
    Planar out(static_cast<size_t>(channels), std::vector<float>(frames));
    Rng rng(seed);
    for (size_t i = 0; i < frames; ++i)
    {
        // t restarts every 5000 frames, so each burst decays on its own. At i = 4999, t is about
        // 0.113 s and the noise factor exp(-40t) has fallen to about 0.011, leaving mostly the
        // sine. The second channel is 0.8 times the first, and the seed makes the signal repeat
        // exactly across instances.
        double t = double(i % 5000) / 44100.0;
        double s = 0.6 * (rng.unit() * 2 - 1) * std::exp(-t * 40.0) + 0.2 * std::sin(double(i) * 0.0157);
        for (int c = 0; c < channels; ++c)
            out[size_t(c)][i] = float(c == 0 ? s : s * 0.8);
    }
    return out;
}

// Blocks of `block` frames through a prepared instance.
Planar renderThrough(Instance& p, const Planar& input, int block)
{
    // Each block is copied into scratch before processing. The plug-in therefore never gets
    // pointers into input, and an in-place write cannot change the signal later compared against.
    // Every channel of input is assumed to be as long as input[0].
    int channels = int(input.size());
    Planar out(input.size(), std::vector<float>(input[0].size()));
    Planar scratch(input.size(), std::vector<float>(size_t(block)));
    std::vector<float*> ins(static_cast<size_t>(channels)), outs(static_cast<size_t>(channels));
    for (size_t at = 0; at < input[0].size(); at += size_t(block))
    {
        // The last block is shorter when the length is not a multiple of block. For example, 70000
        // frames at 512 give 136 full blocks and a final block of 70000 - 69632 = 368 frames.
        int n = int(std::min(size_t(block), input[0].size() - at));
        for (int c = 0; c < channels; ++c)
        {
            std::copy_n(input[size_t(c)].begin() + std::ptrdiff_t(at), n, scratch[size_t(c)].begin());
            ins[size_t(c)] = scratch[size_t(c)].data();
            outs[size_t(c)] = out[size_t(c)].data() + at;
        }
        EXPECT_EQ(p.process(ins.data(), channels, outs.data(), channels, n), result::ok);
    }
    return out;
}

template <class T>
void releaseView(T*& view)
{
    if (view != nullptr)
        view->vtbl->release(view);
    view = nullptr;
}

// SetUp uses ASSERT, so a bundle without a factory ends the test before any body runs, and the
// message shows the module's error. Instances created inside a test body are destroyed before the
// fixture, so the module stays loaded for as long as they exist.
class CallOrder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Module>(kBundle);
        ASSERT_NE(module->factory(), nullptr) << module->error();
        factory = module->factory();
    }

    std::unique_ptr<Module> module;
    Factory* factory = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Random host call sequences over one instance.

const double kOddValues[] = {kNaN, kInf, -kInf, -1.0, -0.0, 0.0, 1.0, 1.5, 1e30, -1e30, 4.9e-324, 0.5, 0.999999};

// In 40% of draws the value comes from kOddValues: NaN, both infinities, values outside 0..1,
// negative zero, and the smallest subnormal double. Otherwise rng.unit() supplies a plain value.
double hostValue(Rng& rng)
{
    return rng.chance(0.4) ? rng.pick(kOddValues) : rng.unit();
}

// In 60% of draws the id is an effect parameter id. Otherwise it comes from a list holding the two
// extra ids 998 and 999, id 20 (one past the last effect id), ids near them, and the largest
// 32-bit ids.
ParamID hostParamId(Rng& rng)
{
    static const ParamID odd[] = {998, 999, 20, 997, 1000, 0x7FFFFFFFu, 0xFFFFFFFFu};
    return rng.chance(0.6) ? ParamID(rng.below(kEffectParams)) : rng.pick(odd);
}

// Drives one instance with random calls and checks what every call gives back.
struct Chaos
{
    // This is a reference, so the Instance must outlive the Chaos object. RandomHostCallSequences
    // keeps Chaos in an inner scope for this reason.
    Instance& p;
    Rng rng;
    // The seed is kept only so where() can name it. Rerunning with the same seed repeats the same
    // call sequence.
    uint64_t seed;
    int step = 0;
    const char* op = "";
    // Set by initialize(), or by the test for seeds that start initialised. arrangement() checks
    // exact results only once this is true.
    bool everInitialized = false;
    // Stays -1 until setupProcessing accepts a set-up. process() uses it to send more frames than
    // were announced, but only when the value lies between 1 and 8191.
    int announcedBlock = -1;
    // Holds the last complete 106-byte result from getState(). setState() replays it as is or with
    // bits flipped, and stays on random bytes while it is empty.
    Bytes lastGoodState;
    // A second host application, used as another initialize context. Its name is 200 copies of one
    // non-ASCII character plus more text, and its reference count is checked after every step.
    HostApplication otherApp{std::u16string(200, u'\u00e9') + u"Cubase"};
    // Adds up only non-negative frame counts. The test requires the total over all seeds to exceed
    // one million.
    long framesProcessed = 0;

    Chaos(Instance& instance, uint64_t s) : p(instance), rng(s), seed(s) {}

    std::string where() const
    {
        std::ostringstream o;
        o << "seed " << seed << ", step " << step << ", " << op;
        return o.str();
    }

    void run(int steps)
    {
        // A failed ASSERT inside a helper only returns from that helper. Checking HasFatalFailure
        // here stops the loop at the failing step instead of going on with a broken instance.
        for (step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step)
        {
            // Out of the 26 values, process gets 8. getState, setState, parameterQueries and
            // activity get 2 each, and the other ten operations get 1 each.
            int k = rng.below(26);
            if (k < 8)
                process();
            else if (k < 9)
                initialize();
            else if (k < 10)
                terminate();
            else if (k < 11)
                handler();
            else if (k < 13)
                activity();
            else if (k < 14)
                setup();
            else if (k < 15)
                arrangement();
            else if (k < 16)
                busQueries();
            else if (k < 18)
                getState();
            else if (k < 20)
                setState();
            else if (k < 22)
                parameterQueries();
            else if (k < 23)
                setParameter();
            else if (k < 24)
                units();
            else if (k < 25)
                queries();
            else
                latency();
            // The plug-in holds at most one reference to each host object, never a stray one.
            ASSERT_GE(p.hostApp.refs, 1) << where();
            ASSERT_GE(otherApp.refs, 1) << where();
            // The test holds one reference to each application. A sum of at most three therefore
            // allows one plug-in reference across both applications at any time, matching
            // LooseLifecycleCallsKeepReferencesBalanced, where initialising with a second context
            // drops the first.
            ASSERT_LE(p.hostApp.refs + otherApp.refs, 3) << where();
            ASSERT_GE(p.handler.refs, 1) << where();
            ASSERT_LE(p.handler.refs, 2) << where();
        }
    }

    void initialize()
    {
        op = "initialize";
        // hostApp appears twice to double its weight. The other entries are otherApp, no context
        // at all, and the component handler, which is not a host application. Every one of them
        // must give ok, also when initialize is repeated.
        void* contexts[] = {&p.hostApp, &p.hostApp, &otherApp, nullptr, &p.handler};
        void* context = rng.pick(contexts);
        tresult r = rng.chance(0.5) ? p.component->vtbl->initialize(p.component, context)
                                    : p.controller->vtbl->initialize(p.controller, context);
        EXPECT_EQ(r, result::ok) << where();
        everInitialized = true;
    }

    void terminate()
    {
        op = "terminate";
        // terminate must give ok in any state, including before any initialize and twice in a row.
        tresult r = rng.chance(0.5) ? p.component->vtbl->terminate(p.component)
                                    : p.controller->vtbl->terminate(p.controller);
        EXPECT_EQ(r, result::ok) << where();
    }

    void handler()
    {
        op = "setComponentHandler";
        void* h = rng.chance(0.7) ? &p.handler : nullptr;
        EXPECT_EQ(p.controller->vtbl->setComponentHandler(p.controller, h), result::ok) << where();
    }

    void activity()
    {
        op = "setActive/setProcessing";
        // In 10% of calls the boolean byte is 2 to 255 instead of 0 or 1. The call must still give
        // ok.
        uint8_t state = rng.chance(0.1) ? uint8_t(rng.range(2, 255)) : uint8_t(rng.below(2));
        tresult r = rng.chance(0.5) ? p.component->vtbl->setActive(p.component, state)
                                    : p.processor->vtbl->setProcessing(p.processor, state);
        EXPECT_EQ(r, result::ok) << where();
    }

    void setup()
    {
        op = "setupProcessing";
        // The rates include non-positive, NaN and infinite values, rates too large for a float,
        // and the smallest subnormal double. The block sizes include -1, 0 and the 32-bit maximum.
        // Mode values 1 and 7 are accepted without further checks on the mode.
        static const double rates[] = {44100.0, 48000.0, 96000.0, 8000.0, 22050.0, 1234.5678, 384000.0, 11025.3,
                                       1.0,     0.5,     0.0,     -44100.0, kNaN,   kInf,      1e7,      3e7,
                                       1e300,   4.9e-324};
        static const int32_t blocks[] = {-1, 0, 1, 2, 64, 511, 512, 513, 1024, 4096, 8192, 1 << 20,
                                        std::numeric_limits<int32_t>::max()};
        static const int32_t modes[] = {kRealtime, 1, kOffline, 7};
        // In 10% of set-ups the sample size is 64-bit. With a usable normal rate, that must give
        // isFalse, while 32-bit must give ok.
        ProcessSetup s{rng.pick(modes), rng.chance(0.9) ? kSample32 : kSample64, rng.pick(blocks), 0, rng.pick(rates)};
        bool null = rng.chance(0.05);
        tresult r = p.processor->vtbl->setupProcessing(p.processor, null ? nullptr : &s);
        // The rate is tested as a float. 1e300 becomes infinity and counts as unusable. 4.9e-324
        // becomes 0.0f, which is finite, so it passes this test and reaches the subnormal branch
        // below.
        bool usable = !null && s.sampleRate > 0 && std::isfinite(float(s.sampleRate));
        // The set-up runs with denormals read as zero: a subnormal rate may count as 0.
        if (usable && !std::isnormal(s.sampleRate))
        {
            // A subnormal rate may be refused as invalid or accepted either way. announcedBlock is
            // updated whenever the set-up was not refused.
            EXPECT_TRUE(r == result::invalidArgument || r == result::ok || r == result::isFalse) << where();
            if (r != result::invalidArgument)
                announcedBlock = s.maxSamplesPerBlock;
        }
        else if (!usable)
            EXPECT_EQ(r, result::invalidArgument) << where();
        else
        {
            EXPECT_EQ(r, s.symbolicSampleSize == kSample32 ? result::ok : result::isFalse)
                << where() << ", rate " << s.sampleRate;
            // The announced block is recorded as sent, even when it is negative or huge. process()
            // ignores values outside 1..8191.
            announcedBlock = s.maxSamplesPerBlock;
        }
    }

    void arrangement()
    {
        op = "setBusArrangements";
        // Arrangements are channel bit masks, and the checks below count their set bits. ~0ull has
        // 64 bits set. 0x100000000 has one bit set, but above the low 32 bits.
        static const uint64_t arrangements[] = {0, 1, 3, 0x80000, 7, 0x3F, ~0ull, 0x100000000ull, 3, 0x80000};
        static const int32_t counts[] = {-1, 0, 1, 1, 1, 1, 2};
        // Two entries are filled so that a count of 2 reads valid memory. With a count of 1, only
        // the first entry matters.
        uint64_t ins[2] = {rng.pick(arrangements), rng.pick(arrangements)};
        uint64_t outs[2] = {rng.pick(arrangements), rng.pick(arrangements)};
        int32_t numIns = rng.pick(counts), numOuts = rng.pick(counts);
        bool nullIns = rng.chance(0.05), nullOuts = rng.chance(0.05);
        tresult r = p.processor->vtbl->setBusArrangements(p.processor, nullIns ? nullptr : ins, numIns,
                                                          nullOuts ? nullptr : outs, numOuts);
        EXPECT_TRUE(knownResult(r)) << where();
        auto bits = [](uint64_t a) { return __builtin_popcountll(a); };
        // A negative count must be refused as invalid before anything else is looked at, including
        // null arrays.
        if (numIns < 0 || numOuts < 0)
        {
            EXPECT_EQ(r, result::invalidArgument) << where();
        }
        else if (everInitialized && numIns == 1 && numOuts == 1 && !nullIns && !nullOuts)
        {
            // The layout is legal when input and output have the same number of channels and that
            // number is 1 or 2. For example, 3 with 3 gives ok, 3 with 0x80000 gives isFalse
            // because 2 channels differ from 1, and 7 with 7 gives isFalse because 3 channels are
            // too many.
            bool legal = bits(ins[0]) == bits(outs[0]) && (bits(ins[0]) == 1 || bits(ins[0]) == 2);
            EXPECT_EQ(r, legal ? result::ok : result::isFalse) << where();
        }
        else if ((numIns > 0 && nullIns) || (numOuts > 0 && nullOuts))
        {
            // A positive count with a null array must never be accepted. Which refusal code is
            // returned is left open.
            EXPECT_NE(r, result::ok) << where();
        }
    }

    void busQueries()
    {
        op = "bus queries";
        Component* c = p.component;
        // Bus type, direction and index take small values including -1, so both valid and invalid
        // buses are queried.
        int32_t type = rng.range(-1, 2), dir = rng.range(-1, 2), index = rng.range(-1, 2);
        int32_t count = c->vtbl->getBusCount(c, type, dir);
        EXPECT_GE(count, 0) << where();
        EXPECT_LE(count, 1) << where();
        // info is zero-initialised, so a call that fails without writing leaves no stale data
        // behind.
        BusInfo info{};
        tresult r = c->vtbl->getBusInfo(c, type, dir, index, rng.chance(0.1) ? nullptr : &info);
        EXPECT_TRUE(knownResult(r)) << where();
        if (r == result::ok)
        {
            EXPECT_GE(info.channelCount, 1) << where();
            EXPECT_LE(info.channelCount, 2) << where();
            // A successful call must write the terminator into the last of the 128 name
            // characters.
            EXPECT_EQ(info.name[127], 0) << where();
        }
        // Bus activation is sent with state values 0 to 2. Only the kind of result is checked.
        EXPECT_TRUE(knownResult(c->vtbl->activateBus(c, type, dir, index, uint8_t(rng.below(3))))) << where();
        uint64_t arr = 0;
        // A successful arrangement query must report one or two channels, counted as set bits.
        r = p.processor->vtbl->getBusArrangement(p.processor, dir, index, rng.chance(0.1) ? nullptr : &arr);
        EXPECT_TRUE(knownResult(r)) << where();
        if (r == result::ok)
        {
            EXPECT_TRUE(__builtin_popcountll(arr) == 1 || __builtin_popcountll(arr) == 2) << where() << ": " << arr;
        }
        // Routing info with both pointers null must not be dereferenced and must give one of the
        // known codes.
        EXPECT_TRUE(knownResult(c->vtbl->getRoutingInfo(c, nullptr, nullptr))) << where();
        EXPECT_TRUE(knownResult(c->vtbl->setIoMode(c, rng.range(-1, 3)))) << where();
    }

    void process()
    {
        op = "process";
        // Frame counts: mostly what hosts send, sometimes more than announced, sometimes odd.
        int frames;
        // 1 in 20 calls sends 0 frames and 1 in 20 sends a negative count. 2 in 20 send more than
        // announced, capped at 12000. 3 in 20 send up to 8191 frames, and the rest send 1 to 1024.
        // When no usable block was announced, the over-announce picks fall through to the third
        // kind.
        int pickKind = rng.below(20);
        if (pickKind == 0)
            frames = 0;
        else if (pickKind == 1)
            frames = -rng.range(1, 100);
        else if (pickKind < 4 && announcedBlock > 0 && announcedBlock < 8192)
            frames = std::min(announcedBlock + rng.range(1, 4000), 12000); // more than announced
        else if (pickKind < 7)
            frames = rng.below(8192);
        else
            frames = rng.range(1, 1024);
        // The buffers always hold at least one frame, so pointers stay valid even for zero or
        // negative counts.
        size_t length = size_t(std::max(frames, 1));

        // Stereo is drawn 3 times in 7 and mono 2 times in 7. No channels and 3 channels are drawn
        // once each.
        static const int channelChoices[] = {2, 2, 2, 1, 1, 0, 3};
        int inCh = rng.pick(channelChoices), outCh = rng.pick(channelChoices);
        // When wide is true, the channel pointers below point at double buffers but are passed
        // through the 32-bit field, while data announces 64-bit samples.
        bool wide = rng.chance(0.03); // 64-bit samples although set-up refused them
        Planar in(static_cast<size_t>(inCh), std::vector<float>(length)), out(static_cast<size_t>(outCh), std::vector<float>(length, 0.0f));
        // The 64-bit outputs start at 3.0, so a plug-in that leaves them untouched fails the later
        // check that they were silenced to 0.0.
        std::vector<std::vector<double>> in64(static_cast<size_t>(inCh), std::vector<double>(length)),
            out64(static_cast<size_t>(outCh), std::vector<double>(length, 3.0));

        // The amplitudes include a subnormal scale, a very loud one, one near the float maximum,
        // and zero. The input stays finite for all of them, so the output must too.
        static const float amplitudes[] = {1.0f, 1.0f, 1.0f, 1e-41f, 1e6f, 3e38f, 0.0f};
        float amplitude = rng.pick(amplitudes);
        // The flag becomes false only when a NaN or infinity is placed in the input. Only then is
        // non-finite output tolerated.
        bool finiteInput = true;
        for (auto& ch : in)
            for (float& s : ch)
                s = amplitude * float(rng.unit() * 2 - 1);
        if (rng.chance(0.04) && inCh > 0 && frames > 0)
        {
            static const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity()};
            in[size_t(rng.below(inCh))][size_t(rng.below(frames))] = rng.pick(bad);
            finiteInput = false;
        }

        std::vector<float*> ins(static_cast<size_t>(inCh)), outs(static_cast<size_t>(outCh));
        for (int c = 0; c < inCh; ++c)
            ins[size_t(c)] = wide ? reinterpret_cast<float*>(in64[size_t(c)].data()) : in[size_t(c)].data();
        for (int c = 0; c < outCh; ++c)
            outs[size_t(c)] = wide ? reinterpret_cast<float*>(out64[size_t(c)].data()) : out[size_t(c)].data();
        // In-place processing is never combined with wide buffers. The first min(inCh, outCh)
        // outputs alias their inputs, so the inputs must stay finite as well.
        bool inPlace = !wide && rng.chance(0.2);
        if (inPlace)
            for (int c = 0; c < std::min(inCh, outCh); ++c)
                outs[size_t(c)] = ins[size_t(c)];
        // In 5% of calls one input channel pointer is null, and in another 5% one output channel
        // pointer is null. Processing must still give ok.
        if (rng.chance(0.05) && inCh > 0)
            ins[size_t(rng.below(inCh))] = nullptr;
        if (rng.chance(0.05) && outCh > 0)
            outs[size_t(rng.below(outCh))] = nullptr;

        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = inCh;
        // Random silence flags may claim silence for channels that hold signal, or for channel
        // bits beyond numChannels.
        inBus.silenceFlags = rng.chance(0.1) ? rng.next() : 0;
        inBus.channelBuffers32 = rng.chance(0.03) ? nullptr : ins.data();
        outBus.numChannels = outCh;
        outBus.silenceFlags = rng.chance(0.1) ? rng.next() : 0;
        outBus.channelBuffers32 = rng.chance(0.03) ? nullptr : outs.data();
        // -inCh - 1 is negative even for zero channels, where it gives -1.
        if (rng.chance(0.02))
            inBus.numChannels = -inCh - 1;
        if (rng.chance(0.02))
            outBus.numChannels = -outCh - 1;

        ProcessData data{};
        data.processMode = rng.chance(0.8) ? kRealtime : kOffline;
        data.symbolicSampleSize = wide ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = inCh > 0 ? 1 : 0;
        data.numOutputs = outCh > 0 ? 1 : 0;
        data.inputs = &inBus;
        data.outputs = &outBus;
        // The bus count stays at 1 even when the bus array pointer is removed.
        if (rng.chance(0.03))
            data.inputs = nullptr; // a host that counts a bus it does not pass
        if (rng.chance(0.03))
            data.outputs = nullptr;

        ParameterChanges changes, outputChanges;
        if (rng.chance(0.5))
        {
            // The test's ParameterChanges returns its own ParamValueQueue from addParameterData,
            // which is why the cast is used. Points are added directly to the queue. Up to four
            // queues are added, with repeated or unknown ids allowed.
            int queues = rng.below(5);
            for (int q = 0; q < queues; ++q)
            {
                ParamID id = hostParamId(rng);
                int32_t index = 0;
                auto* queue = static_cast<ParamValueQueue*>(changes.vtbl->addParameterData(&changes, &id, &index));
                // Point offsets run from -5 to frames + 5, so some fall before or after the block,
                // and values come from hostValue.
                int points = rng.below(4);
                for (int k = 0; k < points; ++k)
                    queue->points.emplace_back(rng.range(-5, std::max(frames, 0) + 5), hostValue(rng));
            }
            data.inputParameterChanges = &changes;
        }
        if (rng.chance(0.3))
            data.outputParameterChanges = &outputChanges;
        EventList events;
        if (rng.chance(0.3))
            data.inputEvents = &events;

        ProcessContext context{};
        if (rng.chance(0.6))
        {
            static const double tempos[] = {120.0, 0.0, -5.0, kNaN, kInf, 1e9};
            // The context carries random state flags, a projectTimeSamples that may be negative,
            // and tempo, rate and time signature values that may be zero, negative or non-finite.
            context.state = uint32_t(rng.next());
            context.tempo = rng.pick(tempos);
            context.sampleRate = rng.chance(0.5) ? 44100.0 : kNaN;
            context.projectTimeSamples = int64_t(rng.next());
            context.timeSigNumerator = rng.range(-1, 7);
            context.timeSigDenominator = rng.range(-1, 8);
            data.processContext = &context;
        }

        // process must give ok for every combination above. Negative frame counts add nothing to
        // framesProcessed.
        EXPECT_EQ(p.processor->vtbl->process(p.processor, &data), result::ok) << where();
        framesProcessed += std::max(frames, 0);
        // The silencing check applies only when an output bus array and channel array exist and
        // the count is positive. Null channel pointers are skipped.
        if (wide && frames > 0 && data.outputs != nullptr && outBus.channelBuffers32 != nullptr && outBus.numChannels > 0)
        {
            for (int c = 0; c < outCh; ++c)
            {
                for (int i = 0; outs[size_t(c)] != nullptr && i < frames; ++i)
                {
                    ASSERT_EQ(out64[size_t(c)][size_t(i)], 0.0) << where() << ": 64-bit output not silenced";
                }
            }
        }
        else if (!wide && finiteInput)
        {
            // Without wide buffers and with finite input, every output sample must be finite. This
            // holds whatever the frame count, channel counts, parameters or context.
            ASSERT_TRUE(allFinite(out)) << where() << ", frames " << frames << ", channels " << inCh << "/" << outCh;
            if (inPlace)
            {
                ASSERT_TRUE(allFinite(in)) << where();
            }
        }
    }

    void getState()
    {
        op = "getState";
        MemoryStream stream;
        // In 30% of calls the stream refuses writes beyond a random limit of 0 to 115 bytes. A
        // limit of 105 must give isFalse, while 106 or more must give ok with exactly 106 bytes.
        bool limited = rng.chance(0.3);
        if (limited)
            stream.writeLimit = rng.below(int(kStateSize) + 10);
        bool null = rng.chance(0.05);
        tresult r = p.component->vtbl->getState(p.component, null ? nullptr : &stream);
        if (null || (limited && stream.writeLimit < int64_t(kStateSize)))
            EXPECT_EQ(r, result::isFalse) << where();
        else
        {
            EXPECT_EQ(r, result::ok) << where();
            EXPECT_EQ(stream.bytes.size(), kStateSize) << where();
            lastGoodState = stream.bytes;
        }
        MemoryStream other;
        // The controller keeps no state of its own. Its getState must give notImplemented and
        // write nothing.
        EXPECT_EQ(p.controller->vtbl->getState(p.controller, &other), result::notImplemented) << where();
        EXPECT_TRUE(other.bytes.empty()) << where();
    }

    void setState()
    {
        op = "setState";
        Bytes bytes;
        // kind 0 (1 in 6) replays the last good state. Kinds 1 and 2 damage a copy of it. The
        // rest, and every kind while no good state exists yet, use random bytes.
        int kind = rng.below(6);
        if (kind == 0 && !lastGoodState.empty())
            bytes = lastGoodState;
        else if (kind <= 2 && !lastGoodState.empty())
        {
            // One to four single bits are flipped. In 30% of cases the result is then truncated or
            // zero-extended to 0 to 125 bytes.
            bytes = lastGoodState;
            int flips = rng.range(1, 4);
            for (int f = 0; f < flips; ++f)
                bytes[size_t(rng.below(int(bytes.size())))] ^= uint8_t(1u << rng.below(8));
            if (rng.chance(0.3))
                bytes.resize(size_t(rng.below(int(bytes.size()) + 20)));
        }
        else
        {
            bytes.resize(size_t(rng.below(200)));
            for (uint8_t& b : bytes)
                b = uint8_t(rng.next());
            // Half of the random inputs get a zero in byte 0, the version value a good state
            // carries, so that more of them are read past the first byte.
            if (bytes.size() >= 2 && rng.chance(0.5))
                bytes[0] = 0;
        }
        MemoryStream stream(bytes);
        // In 10% of calls the stream reports a size that differs from its bytes. The difference is
        // either a small amount from -50 to 50 or a power of two from 2^20 to 2^40.
        if (rng.chance(0.1))
            stream.claimedExtra = rng.chance(0.5) ? int64_t(rng.range(-50, 50)) : (int64_t(1) << rng.range(20, 40));
        bool null = rng.chance(0.03);
        // Only an unchanged good state with a truthful size must be taken. Every other non-null
        // stream may give ok or isFalse, and a null stream must give isFalse.
        tresult r = p.component->vtbl->setState(p.component, null ? nullptr : &stream);
        if (null)
            EXPECT_EQ(r, result::isFalse) << where();
        else if (kind == 0 && !lastGoodState.empty() && stream.claimedExtra == 0)
            EXPECT_EQ(r, result::ok) << where();
        else
            EXPECT_TRUE(r == result::ok || r == result::isFalse) << where();
        // A fresh stream over the same bytes is used. Both controller state calls must refuse with
        // notImplemented.
        MemoryStream again(bytes);
        EXPECT_EQ(p.controller->vtbl->setState(p.controller, &again), result::notImplemented) << where();
        EXPECT_EQ(p.controller->vtbl->setComponentState(p.controller, &again), result::notImplemented) << where();
    }

    void parameterQueries()
    {
        op = "parameter queries";
        Controller* c = p.controller;
        // The count must stay at 22 whatever happened before: 20 effect parameters plus the two
        // extra ids.
        EXPECT_EQ(c->vtbl->getParameterCount(c), kEffectParams + 2) << where();
        // Indices 22 and 23 are just past the end. The 32-bit extremes check that no index
        // arithmetic overflows into a valid slot.
        static const int32_t indices[] = {-1, 22, 23, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()};
        int32_t index = rng.chance(0.6) ? rng.below(kEffectParams + 2) : rng.pick(indices);
        ParameterInfo info{};
        bool nullInfo = rng.chance(0.05);
        tresult r = c->vtbl->getParameterInfo(c, index, nullInfo ? nullptr : &info);
        // An info query is ok exactly for indices 0 to 21 with a non-null info pointer. Everything
        // else must give isFalse.
        bool valid = index >= 0 && index < kEffectParams + 2 && !nullInfo;
        EXPECT_EQ(r, valid ? result::ok : result::isFalse) << where() << ", index " << index;
        if (r == result::ok)
        {
            EXPECT_EQ(info.title[127], 0) << where();
            EXPECT_TRUE(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0) << where();
        }

        ParamID id = hostParamId(rng);
        double v = hostValue(rng);
        bool known = id < ParamID(kEffectParams) || id == 998 || id == 999;
        u16char text[128];
        // The text is prefilled with 0xFFFF, so the search below only finds a zero the plug-in
        // wrote itself.
        std::fill(std::begin(text), std::end(text), u16char(0xFFFF));
        bool nullText = rng.chance(0.05);
        r = c->vtbl->getParamStringByValue(c, id, v, nullText ? nullptr : text);
        // For a known id, any value, including NaN and infinities, must still produce text.
        EXPECT_EQ(r, known && !nullText ? result::ok : result::isFalse) << where() << ", id " << id << ", value " << v;
        if (r == result::ok)
        {
            EXPECT_NE(std::find(std::begin(text), std::end(text), u16char(0)), std::end(text)) << where();
        }

        // Text back to a value: short texts, odd ones, and a full field without terminator.
        static const char* const texts[] = {"1.5", "-inf", "nan", "1e999", "", "  3 dB", "-0", "x", "99999999999"};
        u16char input[128];
        // In 20% of calls all 128 characters are non-zero. Parsing must stop at the end of the
        // field, because no terminator follows.
        if (rng.chance(0.2))
            for (u16char& u : input)
                u = u16char(rng.range(1, 0xFFFF));
        else
        {
            std::u16string w = widen(rng.pick(texts));
            std::fill(std::begin(input), std::end(input), u16char(0));
            std::copy(w.begin(), w.end(), input);
        }
        // parsed starts at a finite value. If the call gives ok, the stored result must be finite,
        // even for texts such as "nan", "-inf" and "1e999".
        double parsed = 12345.0;
        bool nullValue = rng.chance(0.05);
        r = c->vtbl->getParamValueByString(c, id, input, nullValue ? nullptr : &parsed);
        EXPECT_TRUE(r == result::ok || r == result::isFalse) << where();
        if (r == result::ok)
        {
            EXPECT_TRUE(std::isfinite(parsed)) << where() << ", id " << id;
        }

        // The reverse conversion is made only to prove it returns for odd values. Its result is
        // not checked.
        double plain = c->vtbl->normalizedParamToPlain(c, id, v);
        (void)c->vtbl->plainParamToNormalized(c, id, hostValue(rng) * 10);
        // Id 999 maps to a preset index in 0..9 and id 998 to 0 or 1. This must hold even for NaN,
        // infinite or out-of-range normalised values.
        if (id == 999)
        {
            EXPECT_TRUE(plain >= 0.0 && plain <= kPresets - 1) << where() << ", value " << v;
        }
        if (id == 998)
        {
            EXPECT_TRUE(plain == 0.0 || plain == 1.0) << where() << ", value " << v;
        }
        // Every id, known or not, must report a normalised value in 0..1, even after NaN or
        // infinite values were sent to it.
        double now = c->vtbl->getParamNormalized(c, id);
        EXPECT_TRUE(now >= 0.0 && now <= 1.0) << where() << ", id " << id << ": " << now;
    }

    void setParameter()
    {
        op = "setParamNormalized";
        Controller* c = p.controller;
        ParamID id = hostParamId(rng);
        double v = hostValue(rng);
        // A value that is not finite is refused for every id.
        bool known = (id < ParamID(kEffectParams) || id == 998 || id == 999) && std::isfinite(v);
        // A finite value for a known id is accepted even outside 0..1, such as 1.5 or -1e30. The
        // check after it requires the stored value to be clamped into range.
        EXPECT_EQ(c->vtbl->setParamNormalized(c, id, v), known ? result::ok : result::isFalse)
            << where() << ", id " << id;
        double now = c->vtbl->getParamNormalized(c, id);
        EXPECT_TRUE(now >= 0.0 && now <= 1.0) << where() << ", id " << id << " set to " << v << ": " << now;
        // controller2 may be null, and its calls are then skipped. The knob mode includes -1 and
        // values past the usual range.
        if (Controller2* c2 = p.controller2)
        {
            EXPECT_TRUE(knownResult(c2->vtbl->setKnobMode(c2, rng.range(-1, 3)))) << where();
            EXPECT_TRUE(knownResult(c2->vtbl->openHelp(c2, uint8_t(rng.below(2))))) << where();
            EXPECT_TRUE(knownResult(c2->vtbl->openAboutBox(c2, uint8_t(rng.below(2))))) << where();
        }
    }

    void units()
    {
        op = "unit queries";
        Units* u = p.units;
        ASSERT_NE(u, nullptr);
        // Exactly one unit exists. Indices -1 to 2 probe both sides of it.
        EXPECT_EQ(u->vtbl->getUnitCount(u), 1) << where();
        UnitInfo unit{};
        int32_t index = rng.range(-1, 2);
        tresult r = u->vtbl->getUnitInfo(u, index, rng.chance(0.1) ? nullptr : &unit);
        EXPECT_TRUE(knownResult(r)) << where();
        ProgramListInfo list{};
        r = u->vtbl->getProgramListInfo(u, rng.range(-2, 3), rng.chance(0.1) ? nullptr : &list);
        EXPECT_TRUE(knownResult(r)) << where();
        // 999 is drawn twice as often, because only list 999 has named programs 0 to 9. Ids 998, 0
        // and -1 must all be refused.
        static const int32_t listIds[] = {999, 999, 998, 0, -1};
        int32_t listId = rng.pick(listIds);
        int32_t program = rng.range(-2, kPresets + 1);
        u16char name[128];
        bool nullName = rng.chance(0.05);
        r = u->vtbl->getProgramName(u, listId, program, nullName ? nullptr : name);
        bool valid = listId == 999 && program >= 0 && program < kPresets && !nullName;
        EXPECT_EQ(r, valid ? result::ok : result::isFalse) << where();
        // The info, pitch-name and program-data calls are only required to return a known code.
        // The results of their list id and program combinations are not pinned.
        EXPECT_TRUE(knownResult(u->vtbl->getProgramInfo(u, listId, program, "name", name))) << where();
        EXPECT_TRUE(knownResult(u->vtbl->hasProgramPitchNames(u, listId, program))) << where();
        EXPECT_TRUE(knownResult(u->vtbl->getProgramPitchName(u, listId, program, int16_t(rng.range(-1, 128)), name)))
            << where();
        EXPECT_EQ(u->vtbl->getSelectedUnit(u), 0) << where();
        EXPECT_TRUE(knownResult(u->vtbl->selectUnit(u, rng.range(-1, 2)))) << where();
        int32_t byBus = -7;
        r = u->vtbl->getUnitByBus(u, rng.range(-1, 2), rng.range(-1, 2), rng.range(-1, 2), rng.range(-1, 3),
                                  rng.chance(0.1) ? nullptr : &byBus);
        EXPECT_TRUE(knownResult(r)) << where();
        // setUnitProgramData gets a three-byte stream or null. Any known code is accepted.
        MemoryStream data(Bytes{1, 2, 3});
        EXPECT_TRUE(knownResult(u->vtbl->setUnitProgramData(u, listId, program, rng.chance(0.5) ? &data : nullptr)))
            << where();
    }

    void queries()
    {
        op = "queryInterface/createView";
        // The list includes factory, stream and host interfaces that a plug-in view need not
        // answer. noInterface is therefore an accepted result.
        static const Iid* known[] = {&iid::FUnknown,       &iid::IPluginBase,       &iid::IComponent,
                                     &iid::IAudioProcessor, &iid::IEditController,  &iid::IEditController2,
                                     &iid::IUnitInfo,       &iid::IPlugView,         &iid::IPluginFactory,
                                     &iid::IBStream,        &iid::IComponentHandler, &iid::IHostApplication};
        // Each call also builds a random 16-byte interface id, used in 20% of queries.
        Iid random{};
        for (uint8_t& b : random.b)
            b = uint8_t(rng.next());
        const Iid& which = rng.chance(0.8) ? *rng.pick(known) : random;
        // Each view is treated as an Unknown, so the query goes through the same first vtable
        // entries whichever view is picked.
        Unknown* views[] = {reinterpret_cast<Unknown*>(p.component), reinterpret_cast<Unknown*>(p.processor),
                            reinterpret_cast<Unknown*>(p.controller), reinterpret_cast<Unknown*>(p.units)};
        Unknown* view = rng.pick(views);
        // obj starts at a non-null sentinel, so a refusal that fails to clear it to null is
        // caught.
        void* obj = reinterpret_cast<void*>(1);
        bool nullObj = rng.chance(0.05);
        tresult r = view->vtbl->queryInterface(view, iidPtr(which), nullObj ? nullptr : &obj);
        // An ok reference is released at once, so the reference counts checked by run() stay
        // balanced.
        EXPECT_TRUE(r == result::ok || r == result::noInterface || r == result::invalidArgument) << where();
        if (r == result::ok)
        {
            ASSERT_NE(obj, nullptr) << where();
            static_cast<Unknown*>(obj)->vtbl->release(obj);
        }
        else if (!nullObj)
        {
            EXPECT_EQ(obj, nullptr) << where();
        }

        // The view names include null and empty text. Any view returned is released, and no view
        // is required.
        static const char* const names[] = {"editor", nullptr, "", "unknown"};
        void* viewObj = p.controller->vtbl->createView(p.controller, rng.pick(names));
        if (viewObj != nullptr)
            static_cast<Unknown*>(viewObj)->vtbl->release(viewObj);
    }

    void latency()
    {
        op = "latency/tail";
        // 100,000,000 samples is an upper bound that any plausible latency stays well below. The
        // tail value is only fetched.
        uint32_t latency = p.processor->vtbl->getLatencySamples(p.processor);
        EXPECT_LT(latency, 100000000u) << where();
        (void)p.processor->vtbl->getTailSamples(p.processor);
        EXPECT_TRUE(knownResult(p.processor->vtbl->canProcessSampleSize(p.processor, rng.range(-1, 2)))) << where();
    }
};

TEST_F(CallOrder, RandomHostCallSequences)
{
    long frames = 0;
    // 16 seeds of 400 steps each, with a fresh instance per seed. Even seeds start with the usual
    // initialize, and odd seeds start from creation.
    for (uint64_t seed = 1; seed <= 16 && !HasFatalFailure(); ++seed)
    {
        auto plugin = std::make_unique<Instance>(factory);
        ASSERT_TRUE(plugin->valid());
        // Half of the hosts start with the usual sequence, the others with whatever comes.
        if (seed % 2 == 0)
        {
            ASSERT_EQ(plugin->initialize(), result::ok);
        }
        {
            // Chaos lives in an inner scope, so otherApp still exists while the teardown below
            // runs. It is destroyed before the plugin that holds the Instance goes away.
            Chaos chaos(*plugin, seed);
            chaos.everInitialized = seed % 2 == 0;
            chaos.run(400);
            frames += chaos.framesProcessed;
            // Whatever the order was, terminate and the last release give everything back.
            plugin->processor->vtbl->setProcessing(plugin->processor, 0);
            // Only the component is terminated. The controller's host application and the
            // component handler must still be back to one reference each afterwards.
            plugin->component->vtbl->setActive(plugin->component, 0);
            EXPECT_EQ(plugin->component->vtbl->terminate(plugin->component), result::ok);
            EXPECT_EQ(plugin->hostApp.refs, 1) << "seed " << seed;
            EXPECT_EQ(chaos.otherApp.refs, 1) << "seed " << seed;
            EXPECT_EQ(plugin->handler.refs, 1) << "seed " << seed;
            EXPECT_TRUE(plugin->teardown()) << "seed " << seed;
        }
    }
    // Across all seeds, more than a million frames must actually have passed through process.
    EXPECT_GT(frames, 1000000);
}

// A host's control thread keeps calling while its audio thread processes.
TEST_F(CallOrder, ControlCallsWhileProcessing)
{
    // The audio thread and this thread share one instance, with no locking in the test. Only the
    // plug-in's own handling keeps them apart.
    auto plugin = std::make_unique<Instance>(factory);
    ASSERT_EQ(plugin->initialize(), result::ok);
    ASSERT_EQ(plugin->prepare(2, 48000.0, 256), result::ok);
    // The state saved here is reloaded again and again by the control thread while audio runs.
    const Bytes good = plugin->saveState();
    Planar input = burstSignal(2, 256 * 240, 5);
    // done is atomic because the control loop polls it while the audio thread sets it.
    std::atomic<bool> done{false};
    // finite is a plain bool written only by the audio thread. It is read only after join, which
    // orders that read after the last write.
    bool finite = true;
    std::thread audio([&] {
        Rng rng(77);
        std::vector<float> l(256), r(256);
        for (size_t at = 0; at < input[0].size(); at += 256)
        {
            float* in[2] = {input[0].data() + at, input[1].data() + at};
            float* out[2] = {l.data(), r.data()};
            ParameterChanges changes;
            // In 30% of blocks one parameter change is sent, with a possibly odd id and value.
            if (rng.chance(0.3))
                changes.add(hostParamId(rng), hostValue(rng));
            plugin->process(in, 2, out, 2, 256, &changes);
            finite = finite && allFinite({l, r});
        }
        done = true;
    });
    Rng rng(78);
    Controller* c = plugin->controller;
    int calls = 0;
    // The loop runs until the audio thread has finished and at least 50 control calls were made.
    // This keeps going even if audio finishes first.
    while (!done || calls < 50)
    {
        switch (rng.below(6))
        {
        case 0: c->vtbl->setParamNormalized(c, hostParamId(rng), hostValue(rng)); break;
        case 1: (void)c->vtbl->getParamNormalized(c, hostParamId(rng)); break;
        // Only the state calls have their results checked here. A reload must give ok, and a save
        // must always be 106 bytes, even mid-processing.
        case 2: EXPECT_EQ(plugin->loadState(good), result::ok); break;
        case 3: EXPECT_EQ(plugin->saveState().size(), kStateSize); break;
        case 4:
        {
            u16char text[128];
            c->vtbl->getParamStringByValue(c, hostParamId(rng), hostValue(rng), text);
            break;
        }
        default: (void)plugin->processor->vtbl->getLatencySamples(plugin->processor); break;
        }
        ++calls;
    }
    // The thread must be joined before reading finite or tearing down the instance it uses.
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_TRUE(plugin->teardown());
}

// ---------------------------------------------------------------------------------------------
// Teardown in the orders hosts use, strict or loose.

enum class Stage
{
    // Each stage includes all the earlier ones, as driveTo steps through them in order.
    Created,
    Initialized,
    Processing,
    Terminated,
};

// Created does nothing. Initialized calls initialize. Processing adds a 44.1 kHz, 256-frame set-up
// and one block. Terminated adds a component terminate after that block.
void driveTo(Instance& p, Stage stage)
{
    if (stage == Stage::Created)
        return;
    ASSERT_EQ(p.initialize(), result::ok);
    if (stage == Stage::Initialized)
        return;
    ASSERT_EQ(p.prepare(2, 44100.0, 256), result::ok);
    // The same buffers are passed as input and output, so the block is processed in place.
    std::vector<float> l(256, 0.25f), r(256, -0.25f);
    float* io[2] = {l.data(), r.data()};
    ASSERT_EQ(p.process(io, 2, io, 2, 256), result::ok);
    if (stage == Stage::Terminated)
    {
        ASSERT_EQ(p.component->vtbl->terminate(p.component), result::ok);
    }
}

TEST_F(CallOrder, ViewsReleasedInAnyOrderAtAnyStage)
{
    // No setProcessing(0), no setActive(0), and terminate only at the last stage: the final
    // release, whichever view it comes through, gives back every host object.
    std::array<int, 5> order = {0, 1, 2, 3, 4};
    // order starts sorted, so next_permutation visits all 5! = 120 orders before returning false.
    int permutation = 0;
    do
    {
        // The release checks for each stage are independent, so each stage uses a fresh instance.
        for (Stage stage : {Stage::Created, Stage::Initialized, Stage::Processing, Stage::Terminated})
        {
            // Every permutation at the two loose stages, a sample at the others.
            if ((stage == Stage::Created || stage == Stage::Terminated) && permutation % 7 != 0)
                continue;
            // Created and Terminated run only for permutations 0, 7, …, 119, 18 in all.
            // Initialized and Processing run all 120.
            auto p = std::make_unique<Instance>(factory);
            ASSERT_TRUE(p->valid());
            ASSERT_NE(p->controller2, nullptr);
            ASSERT_NE(p->units, nullptr);
            driveTo(*p, stage);
            // All five views belong to one object. The pointers are cleared in the Instance after
            // being copied, so only the loop below releases them.
            Unknown* views[5] = {reinterpret_cast<Unknown*>(p->component), reinterpret_cast<Unknown*>(p->processor),
                                 reinterpret_cast<Unknown*>(p->controller), reinterpret_cast<Unknown*>(p->controller2),
                                 reinterpret_cast<Unknown*>(p->units)};
            p->component = nullptr;
            p->processor = nullptr;
            p->controller = nullptr;
            p->controller2 = nullptr;
            p->units = nullptr;
            for (int k = 0; k < 5; ++k)
            {
                Unknown* v = views[order[size_t(k)]];
                // Each release must return the references left on the shared object. The first
                // release returns 4 and the fifth returns 0, whichever view it goes through.
                EXPECT_EQ(v->vtbl->release(v), uint32_t(4 - k)) << "permutation " << permutation << ", release " << k;
            }
            // After the last release, with no terminate at the earlier stages, the host objects
            // must be back to the test's single reference.
            EXPECT_EQ(p->hostApp.refs, 1) << "permutation " << permutation;
            EXPECT_EQ(p->handler.refs, 1) << "permutation " << permutation;
        }
        ++permutation;
    } while (std::next_permutation(order.begin(), order.end()));
    // This confirms every order was visited.
    EXPECT_EQ(permutation, 120);
}

TEST_F(CallOrder, LooseLifecycleCallsKeepReferencesBalanced)
{
    // Creation with missing arguments is refused, never followed.
    ClassInfo2 ci{};
    // The first class's id is used to probe createInstance with each argument missing in turn.
    ASSERT_EQ(factory->vtbl->getClassInfo2(factory, 0, &ci), result::ok);
    const char* cid = reinterpret_cast<const char*>(ci.cid);
    void* obj = reinterpret_cast<void*>(1);
    // A null class id and a null interface id must both give noInterface and clear obj. A null
    // output pointer must give invalidArgument.
    EXPECT_EQ(factory->vtbl->createInstance(factory, nullptr, iidPtr(iid::IComponent), &obj), result::noInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->vtbl->createInstance(factory, cid, nullptr, &obj), result::noInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->vtbl->createInstance(factory, cid, iidPtr(iid::IComponent), nullptr), result::invalidArgument);

    auto p = std::make_unique<Instance>(factory);
    HostApplication second(u"Second host");
    Component* c = p->component;
    Controller* e = p->controller;
    // terminate before any initialize, twice.
    EXPECT_EQ(c->vtbl->terminate(c), result::ok);
    EXPECT_EQ(e->vtbl->terminate(e), result::ok);
    // Component and controller initialized with different contexts: one is held at a time.
    EXPECT_EQ(c->vtbl->initialize(c, &p->hostApp), result::ok);
    // The controller's context replaces the component's. The first application stays at one
    // reference, and the second gains exactly one.
    EXPECT_EQ(e->vtbl->initialize(e, &second), result::ok);
    EXPECT_EQ(p->hostApp.refs, 1);
    EXPECT_EQ(second.refs, 2);
    // A context that is no host application, then none at all.
    EXPECT_EQ(c->vtbl->initialize(c, &p->handler), result::ok);
    // A handler passed as context is not kept as a host application. The second application is
    // released, and the handler's count stays at one.
    EXPECT_EQ(second.refs, 1);
    EXPECT_EQ(p->handler.refs, 1);
    // A null context and a repeated context must both give ok and keep the counts balanced.
    EXPECT_EQ(c->vtbl->initialize(c, nullptr), result::ok);
    EXPECT_EQ(c->vtbl->initialize(c, &p->hostApp), result::ok);
    // Setting the same handler twice must leave one plug-in reference, for a count of 2, not 3.
    EXPECT_EQ(e->vtbl->setComponentHandler(e, &p->handler), result::ok);
    EXPECT_EQ(e->vtbl->setComponentHandler(e, &p->handler), result::ok);
    EXPECT_EQ(p->handler.refs, 2);
    EXPECT_EQ(p->prepare(2, 44100.0, 128), result::ok);
    // Edits recorded so far are cleared, so the check after terminate sees only calls made after
    // it.
    p->handler.takeEdits();

    // terminate while active and processing, then the calls a late audio or UI thread still makes.
    EXPECT_EQ(e->vtbl->terminate(e), result::ok);
    // The controller's terminate releases both the host application and the handler, although the
    // context was last set through the component.
    EXPECT_EQ(p->hostApp.refs, 1);
    EXPECT_EQ(p->handler.refs, 1);
    std::vector<float> l(128, 0.5f), r(128, 0.5f), ol(128), orr(128);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    // After terminate, processing, a new set-up, a parameter change and a state round trip must
    // all still give ok, with finite output.
    EXPECT_EQ(p->process(in, 2, out, 2, 128), result::ok);
    EXPECT_TRUE(allFinite({ol, orr}));
    ProcessSetup s{kRealtime, kSample32, 128, 0, 96000.0};
    EXPECT_EQ(p->processor->vtbl->setupProcessing(p->processor, &s), result::ok);
    EXPECT_EQ(e->vtbl->setParamNormalized(e, 3, 0.4), result::ok);
    EXPECT_EQ(p->loadState(p->saveState()), result::ok);
    // The handler was handed back: the plug-in must not call it any more.
    EXPECT_TRUE(p->handler.takeEdits().empty());
    // Re-initialised after terminate, it works as before.
    EXPECT_EQ(p->initialize(), result::ok);
    // A second initialize and prepare restore normal use. Afterwards the second application must
    // hold no reference from the plug-in.
    EXPECT_EQ(p->prepare(2, 44100.0, 128), result::ok);
    EXPECT_EQ(p->process(in, 2, out, 2, 128), result::ok);
    EXPECT_TRUE(p->teardown());
    EXPECT_EQ(second.refs, 1);
}

TEST_F(CallOrder, ReleaseWithoutTerminateGivesBackHostObjects)
{
    // Extra references taken through every view and dropped in mixed order; the object lives until
    // the last of them.
    auto p = std::make_unique<Instance>(factory);
    // The mono, 64-frame prepare gives the extra views a set-up they can process with.
    ASSERT_EQ(p->initialize(), result::ok);
    ASSERT_EQ(p->prepare(1, 48000.0, 64), result::ok);
    std::vector<void*> extra;
    Rng rng(5);
    const Iid* kinds[] = {&iid::FUnknown, &iid::IComponent, &iid::IAudioProcessor, &iid::IEditController,
                          &iid::IUnitInfo, &iid::IEditController2, &iid::IPluginBase};
    // 20 extra references are taken through the controller, each asking for one of seven
    // interfaces at random. Every one must succeed.
    for (int k = 0; k < 20; ++k)
    {
        void* obj = nullptr;
        ASSERT_EQ(p->controller->vtbl->queryInterface(p->controller, iidPtr(*rng.pick(kinds)), &obj), result::ok);
        extra.push_back(obj);
    }
    // The object stays alive through the extra references after teardown.
    EXPECT_TRUE(p->teardown()); // the views go; the extra references keep the object alive
    std::vector<float> l(64, 0.1f), o(64);
    for (size_t k = 0; k < extra.size(); ++k)
    {
        // Any view that is still held can process.
        if (k % 5 == 0)
        {
            // Every fifth extra reference (k = 0, 5, 10, 15) queries a processor view, processes
            // one mono 64-frame block with otherwise zeroed ProcessData, and releases that view
            // again before the count check.
            void* proc = nullptr;
            auto* u = static_cast<Unknown*>(extra[k]);
            ASSERT_EQ(u->vtbl->queryInterface(u, iidPtr(iid::IAudioProcessor), &proc), result::ok);
            auto* processor = static_cast<Processor*>(proc);
            AudioBusBuffers in{}, out{};
            in.numChannels = out.numChannels = 1;
            float* ip[1] = {l.data()};
            float* op[1] = {o.data()};
            in.channelBuffers32 = ip;
            out.channelBuffers32 = op;
            ProcessData d{};
            d.numSamples = 64;
            d.numInputs = d.numOutputs = 1;
            d.inputs = &in;
            d.outputs = &out;
            EXPECT_EQ(processor->vtbl->process(processor, &d), result::ok);
            processor->vtbl->release(processor);
        }
        auto* u = static_cast<Unknown*>(extra[k]);
        // With 20 extra references, the release at k = 0 must return 19 and the one at k = 19 must
        // return 0. So after teardown only these references remain.
        EXPECT_EQ(u->vtbl->release(u), uint32_t(extra.size() - k - 1));
    }

    // Released while active, processing and holding both host objects, never terminated.
    HostApplication app;
    // app and handler are declared outside the block so their counts can be read after the
    // Instance has gone.
    ComponentHandler handler;
    {
        // r is destroyed at the end of this block without setProcessing(0), setActive(0) or
        // terminate.
        Instance r(factory);
        ASSERT_EQ(r.component->vtbl->initialize(r.component, &app), result::ok);
        ASSERT_EQ(r.controller->vtbl->setComponentHandler(r.controller, &handler), result::ok);
        ASSERT_EQ(r.prepare(2, 44100.0, 64), result::ok);
        std::vector<float> buffer(64, 0.3f);
        float* io[2] = {buffer.data(), buffer.data()};
        EXPECT_EQ(r.process(io, 2, io, 2, 64), result::ok);
        // While r is alive, each host object carries one plug-in reference besides the test's own.
        EXPECT_EQ(app.refs, 2);
        EXPECT_EQ(handler.refs, 2);
    }
    // Destroying r alone must return both host objects to one reference.
    EXPECT_EQ(app.refs, 1);
    EXPECT_EQ(handler.refs, 1);
}

// A host that announces an absurd maximum block and then sends ordinary ones: the first block
// must not wait for gigabytes of buffers to be made and cleared.
TEST_F(CallOrder, AbsurdAnnouncedBlockSize)
{
    // Both announced sizes are far beyond the 512- and 70000-frame blocks actually sent. 2^31 - 1
    // floats would come to about 8 GB per buffer.
    for (int32_t announced : {std::numeric_limits<int32_t>::max(), 1 << 28})
    {
        auto p = std::make_unique<Instance>(factory);
        ASSERT_EQ(p->initialize(), result::ok);
        // prepare must accept such a size rather than refuse it.
        ASSERT_EQ(p->prepare(2, 44100.0, announced), result::ok);
        Planar input = burstSignal(2, 70000, 3);
        std::vector<float> l(70000), r(70000);
        float* in[2] = {input[0].data(), input[1].data()};
        float* out[2] = {l.data(), r.data()};
        // Processor time, not wall time: a busy machine must not fail the test.
        const std::clock_t start = std::clock();
        // std::clock measures the processor time of this process, so the first small block is
        // timed without counting time spent waiting on other programs.
        EXPECT_EQ(p->process(in, 2, out, 2, 512), result::ok);
        double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_LT(seconds, 5.0) << announced; // far above the milliseconds it takes, far below the cost of 8 GB
        // Blocks longer than any buffer made so far still come out whole and clean.
        EXPECT_EQ(p->process(in, 2, out, 2, 70000), result::ok);
        // The 70000-frame block must produce finite output that is not silent, with a peak above
        // 0.01, from the burst input.
        EXPECT_TRUE(allFinite({l, r}));
        EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.01f);
        EXPECT_TRUE(p->teardown());
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged component states: refused whole or taken whole.


// The engine's own verdict on a chunk, with the client already holding `base`.
bool engineTakes(const Bytes& baseChunk, const uint8_t* chunk, size_t size, std::vector<double>* values,
                 int* preset)
{
    // A fresh engine client is used for each verdict, so earlier chunks cannot affect it.
    auto* client = nemra::makeClient<quiltra::QuiltraClient>();
    bool ok = true;
    // The engine reports a rejected chunk by throwing a StateChunkError pointer, which must be
    // freed with destroyAndFree. Any such throw sets ok to false.
    auto load = [&](const uint8_t* b, size_t n) {
        try
        {
            client->bank()->loadStateChunk(b, n);
        }
        catch (nemra::StateChunkError* e)
        {
            nemra::destroyAndFree(e);
            ok = false;
        }
    };
    // The base chunk is loaded first and must be accepted. The candidate is then loaded on top of
    // it, as the plug-in would on an instance already holding that state.
    load(baseChunk.data(), baseChunk.size());
    EXPECT_TRUE(ok);
    load(chunk, size);
    // The values and preset are read even after a refusal, but callers ask for them only when the
    // chunk was taken.
    if (values != nullptr)
        for (int j = 0; j < kEffectParams; ++j)
            values->push_back(client->param(j)->getForHost());
    if (preset != nullptr)
        *preset = client->bank()->currentPresetIndex();
    // The client is freed on both paths, because load catches the engine's refusal itself.
    nemra::destroyAndFree(client);
    return ok;
}

struct StreamCase
{
    // what names the case in failure messages.
    std::string what;
    Bytes bytes;
    // This amount is copied into MemoryStream.claimedExtra, making the stream report this many
    // bytes more than it holds. Negative values report fewer.
    int64_t claimedExtra = 0;
    // Copied into MemoryStream.failTell so the stream's tell call fails.
    bool failTell = false;
    // A value of -1 leaves the verdict open. The test then only checks that the plug-in and the
    // engine agree on it.
    int expect = -1; // 1 must be taken, 0 must be refused, -1 either (the engine decides)
};

std::vector<StreamCase> damagedStreams(const Bytes& good)
{
    std::vector<StreamCase> cases;
    // Every proper prefix, from 0 to 105 bytes, must be refused: 106 cases.
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back({"cut to " + std::to_string(n), Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)), 0,
                         false, 0});
    Rng rng(2024);
    for (int k = 1; k <= 12; ++k)
    {
        Bytes b = good;
        // Appending 3k random bytes (3 to 36) must not stop a good state from being taken.
        for (int i = 0; i < k * 3; ++i)
            b.push_back(uint8_t(rng.next()));
        cases.push_back({"trailing garbage " + std::to_string(k), b, 0, false, 1});
    }
    // Any non-zero version byte must be refused.
    for (int v : {1, 2, 0x80, 0xFF})
    {
        Bytes b = good;
        b[0] = uint8_t(v);
        cases.push_back({"version byte " + std::to_string(v), b, 0, false, 0});
    }
    // Any bypass byte value must be taken. The saved state later stores it as 0 or 1.
    for (int v : {0, 1, 2, 0x80, 0xFF})
    {
        Bytes b = good;
        b[1] = uint8_t(v);
        cases.push_back({"bypass byte " + std::to_string(v), b, 0, false, 1});
    }
    // Every size claim that differs from the real size must be refused. INT32_MAX - 106 + 2 added
    // to 106 bytes claims INT32_MAX + 2 in total, just past the 32-bit range. -104 claims a 2-byte
    // stream, and -105 a 1-byte stream.
    const int64_t claims[] = {1,
                              7,
                              1000,
                              int64_t(1) << 20,
                              int64_t(std::numeric_limits<int32_t>::max()) - int64_t(good.size()) + 2,
                              int64_t(1) << 31,
                              int64_t(1) << 40,
                              int64_t(1) << 62,
                              -1,
                              -50,
                              -int64_t(good.size()) + 2,
                              -int64_t(good.size()) + 1,
                              -int64_t(good.size()) - 100};
    for (int64_t extra : claims)
        cases.push_back({"claims " + std::to_string(extra) + " bytes more", good, extra, false, 0});
    // A stream whose tell fails must be refused.
    cases.push_back({"tell fails", good, 0, true, 0});

    // Damaged fields of the chunk (after the two header bytes).
    const int32_t ints[] = {-1, 0, 1, 9, 10, 19, 20, 21, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min()};
    // The 32-bit words at offsets 6, 10, 14, 18 and 22 get each listed value. The engine decides,
    // and the plug-in must agree with it.
    for (size_t field : {2 + 4, 2 + 8, 2 + 12, 2 + 16, 2 + 20})
        for (int32_t v : ints)
        {
            Bytes b = good;
            // Bytes are written low byte first. For example, -1 fills the field with 0xFF four
            // times.
            for (int i = 0; i < 4; ++i)
                b[field + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
            cases.push_back({"field at " + std::to_string(field) + " = " + std::to_string(v), b, 0, false, -1});
        }
    // The odd floats include NaN, infinity, out-of-range values, a subnormal and negative zero.
    // Placed in a parameter slot, each must still be taken.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f,
                         2.0f, 1e30f, -1e30f, 1e-42f, -0.0f};
    for (int k = 0; k < 24; ++k)
    {
        Bytes b = good;
        float f = rng.pick(odd);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // Slot j starts at 26 + 4j, after the two header bytes and the 24 bytes of chunk fields.
        // For example, j = 19 starts at offset 102.
        size_t at = 2 + 24 + 4 * size_t(rng.below(kEffectParams));
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(bits >> (8 * i));
        cases.push_back({"odd value " + std::to_string(k), b, 0, false, 1});
    }
    for (int k = 0; k < 80; ++k)
    {
        Bytes b = good;
        int flips = rng.range(1, 6);
        for (int f = 0; f < flips; ++f)
        {
            // Half of the flips hit the headers, where they matter most.
            size_t at = rng.chance(0.5) ? size_t(rng.below(26)) : size_t(rng.below(int(b.size())));
            // One to five flips hit either the first 26 bytes or any byte. In 20% of cases the
            // result is also cut or extended to 0 to size + 8 bytes.
            b[at] ^= uint8_t(1u << rng.below(8));
        }
        if (rng.chance(0.2))
            b.resize(size_t(rng.range(0, int(b.size()) + 8)));
        cases.push_back({"bit flips " + std::to_string(k), b, 0, false, -1});
    }
    for (int k = 0; k < 40; ++k)
    {
        // Up to 159 random bytes. In 60% of cases with at least six bytes, byte 0 is cleared and
        // the fixed four bytes go to offsets 2 to 5, where the chunk begins.
        Bytes b(size_t(rng.below(160)));
        for (uint8_t& x : b)
            x = uint8_t(rng.next());
        if (b.size() >= 6 && rng.chance(0.6))
        {
            b[0] = 0;
            const uint8_t magic[4] = {0x0B, 0x20, 0xBA, 0x92};
            std::copy(magic, magic + 4, b.begin() + 2);
        }
        cases.push_back({"random bytes " + std::to_string(k), b, 0, false, -1});
    }
    return cases;
}

using StateFuzz = CallOrder;

TEST_F(StateFuzz, DamagedComponentStatesAreRefusedOrTakenWhole)
{
    // A state apart from the defaults: preset 3, three parameters moved.
    auto base = std::make_unique<Instance>(factory);
    ASSERT_EQ(base->initialize(), result::ok);
    Controller* bc = base->controller;
    // The preset and three parameters are moved away from their defaults, so a reset caused by a
    // refused stream would show as a difference.
    bc->vtbl->setParamNormalized(bc, 999, 3.5 / 10.0);
    bc->vtbl->setParamNormalized(bc, 0, 0.8);
    bc->vtbl->setParamNormalized(bc, 16, 0.6);
    bc->vtbl->setParamNormalized(bc, 17, 0.7);
    const Bytes good = base->saveState();
    ASSERT_EQ(good.size(), kStateSize);
    // The saved state is not bypassed. The render check below therefore always compares against
    // the reference instance's output.
    ASSERT_EQ(good[1], 0);
    EXPECT_TRUE(base->teardown());
    // goodChunk is the state without its two header bytes, which is what engineTakes loads as the
    // base.
    const Bytes goodChunk(good.begin() + 2, good.end());

    // What an instance that never saw a damaged stream plays after a reset.
    Planar input = burstSignal(2, 2048, 11);
    // The reference instance loads the good state and renders the burst signal, which gives the
    // sound that a refused stream must leave unchanged.
    auto reference = std::make_unique<Instance>(factory);
    ASSERT_EQ(reference->initialize(), result::ok);
    ASSERT_EQ(reference->loadState(good), result::ok);
    ASSERT_EQ(reference->prepare(2, 44100.0, 512), result::ok);
    const Planar expected = renderThrough(*reference, input, 512);
    EXPECT_TRUE(reference->teardown());

    auto plugin = std::make_unique<Instance>(factory);
    ASSERT_EQ(plugin->initialize(), result::ok);
    ASSERT_EQ(plugin->prepare(2, 44100.0, 512), result::ok);
    Controller* c = plugin->controller;
    int refused = 0, taken = 0;
    std::vector<StreamCase> cases = damagedStreams(good);
    // Every case starts from the good state, so a change left behind by an earlier case cannot
    // hide or fake a result.
    for (size_t k = 0; k < cases.size() && !HasFatalFailure(); ++k)
    {
        const StreamCase& sc = cases[k];
        ASSERT_EQ(plugin->loadState(good), result::ok) << sc.what;
        MemoryStream stream(sc.bytes);
        stream.claimedExtra = sc.claimedExtra;
        stream.failTell = sc.failTell;
        tresult r = plugin->component->vtbl->setState(plugin->component, &stream);
        // Only ok and isFalse are allowed. Any other code stops the test, since the following
        // checks depend on one of the two.
        ASSERT_TRUE(r == result::ok || r == result::isFalse) << sc.what << ": " << r;
        if (sc.expect >= 0)
        {
            EXPECT_EQ(r, sc.expect == 1 ? result::ok : result::isFalse) << sc.what;
        }
        // A refusal must leave the saved state identical, byte for byte, to the good state.
        const Bytes after = plugin->saveState();
        if (r == result::isFalse)
        {
            ++refused;
            EXPECT_EQ(after, good) << sc.what;
            // The engine is consulted only when the header passed: more than two bytes, version
            // byte zero, an honest size and a working tell. The plug-in must not refuse a chunk
            // the engine would take.
            bool engine = sc.bytes.size() > 2 && sc.claimedExtra == 0 && !sc.failTell && sc.bytes[0] == 0
                          && engineTakes(goodChunk, sc.bytes.data() + 2, sc.bytes.size() - 2, nullptr, nullptr);
            EXPECT_FALSE(engine) << sc.what << ": refused a stream whose chunk the engine takes";
            // The sound as well, after the reset a host's restart brings.
            if (k % 3 == 0)
            {
                // Processing is switched off and on again before every third refusal. The rendered
                // output must then match the reference bit for bit. With a bypass byte set, the
                // input itself would be expected.
                plugin->processor->vtbl->setProcessing(plugin->processor, 0);
                plugin->processor->vtbl->setProcessing(plugin->processor, 1);
                EXPECT_TRUE(sameBits(renderThrough(*plugin, input, 512), good[1] != 0 ? input : expected)) << sc.what;
            }
        }
        else
        {
            ++taken;
            std::vector<double> values;
            int preset = -1;
            // A taken stream needs at least one chunk byte after the header, because the engine
            // check reads from offset 2.
            ASSERT_GE(sc.bytes.size(), 3u) << sc.what;
            EXPECT_TRUE(engineTakes(goodChunk, sc.bytes.data() + 2, sc.bytes.size() - 2, &values, &preset))
                << sc.what;
            // The saved bypass byte is 1 for any non-zero byte sent and 0 otherwise.
            EXPECT_EQ(after[1], sc.bytes[1] != 0 ? 1 : 0) << sc.what;
            for (int j = 0; j < kEffectParams && j < int(values.size()); ++j)
                EXPECT_EQ(c->vtbl->getParamNormalized(c, ParamID(j)), values[size_t(j)]) << sc.what << ", " << j;
            // The preset parameter equals the engine's preset index divided by 9. For example,
            // preset 3 reads back as 0.333….
            EXPECT_DOUBLE_EQ(c->vtbl->getParamNormalized(c, 999), preset / 9.0) << sc.what;
        }
        // The controller's own state calls never touch the plug-in's state.
        MemoryStream again(sc.bytes);
        EXPECT_EQ(c->vtbl->setState(c, &again), result::notImplemented);
        EXPECT_EQ(c->vtbl->setComponentState(c, &again), result::notImplemented);
    }
    // 124 cases must be refused in any case: 106 cuts, 4 version bytes, 13 size claims and the
    // failing tell. More than 150 therefore requires over 26 further refusals among the open
    // cases. The 12 + 5 + 24 = 41 cases that must be taken satisfy the second bound only if none
    // of them is refused.
    EXPECT_GT(refused, 150);
    EXPECT_GT(taken, 40);
    EXPECT_TRUE(plugin->teardown());
}

// A stream that says it holds far more than it does (a damaged project file, a host that reports
// the size of its whole container) must cost no more than what it really delivers: no buffer of the
// claimed size is made before the bytes have arrived.
struct CountingStream
{
    // The vtbl is the first member, so a plug-in calling through the object pointer reaches
    // countingVtbl. Each entry then forwards to inner.
    const StreamVtbl* vtbl;
    // The count starts at 1 for the test's own hold on the object, which lives on the stack.
    // Release only counts down and never frees it.
    std::atomic<int32_t> refs{1};
    MemoryStream inner;
    // The largest single read request seen, whatever it actually delivered.
    int32_t largestRead = 0;
    // The total number of bytes asked for across all reads, including any asked past the end.
    int64_t requested = 0;

    explicit CountingStream(Bytes bytes);
};

CountingStream* counting(void* self) { return static_cast<CountingStream*>(self); }
void* innerOf(void* self) { return &counting(self)->inner; }

tresult VH_CALL countingQuery(void* self, const char* which, void** obj)
{
    if (obj == nullptr)
        return result::invalidArgument;
    // Only the stream and base interfaces are answered, with the object itself and one added
    // reference. Any other id clears obj.
    if (sameIid(which, iid::IBStream) || sameIid(which, iid::FUnknown))
    {
        ++counting(self)->refs;
        *obj = self;
        return result::ok;
    }
    *obj = nullptr;
    return result::noInterface;
}
uint32_t VH_CALL countingAddRef(void* self) { return uint32_t(++counting(self)->refs); }
uint32_t VH_CALL countingRelease(void* self) { return uint32_t(--counting(self)->refs); }
tresult VH_CALL countingRead(void* self, void* buffer, int32_t n, int32_t* got)
{
    // The request size is recorded before forwarding, so a huge request is counted even if inner
    // delivers less.
    counting(self)->largestRead = std::max(counting(self)->largestRead, n);
    counting(self)->requested += n;
    // inner is called through its own vtable with its own address, so its claimedExtra and size
    // rules apply unchanged.
    return counting(self)->inner.vtbl->read(innerOf(self), buffer, n, got);
}
tresult VH_CALL countingWrite(void* self, void* buffer, int32_t n, int32_t* written)
{
    return counting(self)->inner.vtbl->write(innerOf(self), buffer, n, written);
}
tresult VH_CALL countingSeek(void* self, int64_t pos, int32_t mode, int64_t* out)
{
    return counting(self)->inner.vtbl->seek(innerOf(self), pos, mode, out);
}
tresult VH_CALL countingTell(void* self, int64_t* pos) { return counting(self)->inner.vtbl->tell(innerOf(self), pos); }

// The entries follow StreamVtbl's order: query, add reference, release, read, write, seek, tell.
const StreamVtbl countingVtbl = {countingQuery, countingAddRef, countingRelease, countingRead,
                                 countingWrite, countingSeek,   countingTell};

CountingStream::CountingStream(Bytes bytes) : vtbl(&countingVtbl), inner(std::move(bytes)) {}

TEST_F(StateFuzz, ClaimedSizeIsNotTrustedForMemory)
{
    auto plugin = std::make_unique<Instance>(factory);
    ASSERT_EQ(plugin->initialize(), result::ok);
    // Setting 0.8, saving, then setting 0.3 means a taken state would show as 0.8 again and a
    // refused one would leave 0.3.
    plugin->controller->vtbl->setParamNormalized(plugin->controller, 0, 0.8);
    const Bytes good = plugin->saveState();
    plugin->controller->vtbl->setParamNormalized(plugin->controller, 0, 0.3);
    // The first claim makes the total INT32_MAX + 2. The other two are 1 GiB and 100 MiB more than
    // the stream holds.
    for (int64_t extra : {int64_t(std::numeric_limits<int32_t>::max()) - int64_t(good.size()) + 2, int64_t(1) << 30,
                          int64_t(100) << 20})
    {
        CountingStream stream(good);
        stream.inner.claimedExtra = extra;
        // Each claim must be refused, with no single read asking for more than 1 MiB, the
        // reference count back to one, and parameter 0 unchanged.
        EXPECT_EQ(plugin->component->vtbl->setState(plugin->component, &stream), result::isFalse) << extra;
        EXPECT_LE(stream.largestRead, 1 << 20) << extra;
        EXPECT_EQ(stream.refs, 1);
        EXPECT_NEAR(plugin->controller->vtbl->getParamNormalized(plugin->controller, 0), 0.3, 1e-7) << extra;
    }
    // A real state of any size still arrives whole, however the pieces fall.
    for (size_t tail : {size_t(0), size_t(1), size_t(70000), size_t(3) << 20})
    {
        Bytes big = good;
        // The good state is extended by 0, 1, 70000 or 3 MiB of 0xA5 bytes. Trailing bytes of any
        // size must be accepted.
        big.resize(good.size() + tail, 0xA5);
        CountingStream stream(big);
        EXPECT_EQ(plugin->component->vtbl->setState(plugin->component, &stream), result::ok) << tail;
        // The reads must add up to exactly the stream's size, neither stopping early nor asking
        // beyond the end, however they are split.
        EXPECT_EQ(stream.requested, int64_t(big.size())) << tail;
        EXPECT_NEAR(plugin->controller->vtbl->getParamNormalized(plugin->controller, 0), 0.8, 1e-7) << tail;
        // Parameter 0 is put back to 0.3 so the next size again shows whether its state was taken.
        plugin->controller->vtbl->setParamNormalized(plugin->controller, 0, 0.3);
    }
    EXPECT_TRUE(plugin->teardown());
}

} // namespace
} // namespace vh

