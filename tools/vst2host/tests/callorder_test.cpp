// Host-level robustness: the built VST2 library driven the way careless or unusual hosts drive it.
// Random opcode sequences, open and close repeats, audio before any set-up, zero-frame and
// longer-than-announced blocks, rates far outside the usual, and control calls while the audio thread
// runs. Every call must return, never crash, and never touch memory it does not own.

#include <atomic>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

#include "common.h"
#include "random.h"

namespace v2h::test {
namespace {

using testsupport::Rng;

// Values fed to setParameter and to the float argument of opcodes: NaN, both infinities, values
// outside 0..1, negative zero and a denormal.
const float kOddValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -1.0f, -0.0f, 0.0f, 1.0f, 1.5f, 1e30f,
                            1e-45f, 0.5f};
// Sample rates including zero, negative, NaN, infinite, huge and denormal ones.
const float kRates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 1234.5f, 384000.0f, 1.0f, 0.5f, 0.0f,
                        -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        1e7f, 3e7f, 1e-45f};
// Announced block sizes including -1, 0, 2^20 and the largest 32-bit value.
const iptr kBlocks[] = {-1, 0, 1, 2, 64, 511, 512, 513, 1024, 4096, 8192, iptr(1) << 20, 0x7FFFFFFF};

// Each test loads kLibrary afresh; SetUp stops the test when no entry point was found.
class Vst2CallOrder : public ::testing::Test
{
protected:
    Library library{kLibrary};
    void SetUp() override { ASSERT_NE(library.entry(), nullptr) << library.error(); }
};

// Drives one effect with random opcodes, parameters and audio calls.
struct Chaos
{
    Plugin& p;
    Host& host;
    Rng rng;
    // Kept only for the messages, so that a failing run can be repeated with the same seed.
    uint64_t seed;
    int step = 0;
    const char* what = "";
    long frames = 0;

    Chaos(Plugin& plugin, Host& h, uint64_t s) : p(plugin), host(h), rng(s), seed(s) {}

    // The failure context, for example "seed 3, step 41, process".
    std::string where() const
    {
        std::ostringstream o;
        o << "seed " << seed << ", step " << step << ", " << what;
        return o.str();
    }

    // Draws 0..9: 0-3 process (40%), 4-5 set-up, 6-7 texts and 8-9 parameters (20% each). The loop
    // checks for a fatal failure because an ASSERT inside process only returns from process.
    void run(int steps)
    {
        for (step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step)
        {
            int k = rng.below(10);
            if (k < 4)
                process();
            else if (k < 6)
                setUp();
            else if (k < 8)
                texts();
            else
                parameters();
        }
    }

    void setUp()
    {
        what = "set-up";
        switch (rng.below(6))
        {
        case 0: p.dispatch(op::setSampleRate, 0, 0, nullptr, rng.pick(kRates)); break;
        case 1: p.dispatch(op::setBlockSize, 0, rng.pick(kBlocks)); break;
        // below(3) also sends 2, which is neither off nor on.
        case 2: p.dispatch(op::mainsChanged, 0, rng.below(3)); break;
        case 3:
        {
            // Channel counts including negative ones and 2^30; arrange must still answer 1 for
            // every pair.
            static const int counts[] = {-1, 0, 1, 2, 3, 8, 1 << 30};
            if (rng.chance(0.1))
                p.dispatch(op::setSpeakerArrangement, 0, 0, nullptr);
            else
                EXPECT_EQ(p.arrange(rng.pick(counts), rng.pick(counts)), 1) << where();
            break;
        }
        // Program indexes below zero and past kPrograms are included.
        case 4: p.dispatch(op::setProgram, 0, rng.range(-2, kPrograms + 1)); break;
        default:
        {
            // Opcodes the effect does not answer, with whatever arguments.
            char buffer[256] = {};
            // The opcodes excluded here are the ones the other steps send with proper arguments,
            // the ones that close the effect or open an editor, and anything from getEffectName
            // up. All of those become getChunk instead.
            i32 opcode = rng.chance(0.5) ? rng.range(-5, 70) : i32(rng.next());
            if (opcode == op::close || opcode == op::editOpen || (opcode >= op::getProgram && opcode <= op::getParamName)
                || opcode == op::processEvents || opcode == op::setSpeakerArrangement || opcode == op::editGetRect
                || opcode == op::getInputProperties || opcode == op::getOutputProperties || opcode == op::canDo
                || opcode == op::string2Parameter || opcode == op::getProgramNameIndexed || opcode >= op::getEffectName)
                opcode = op::getChunk;
            // The buffer is 256 zeroed bytes, so anything the effect writes lands in the test's
            // own memory.
            p.dispatch(opcode, rng.range(-3, 30), iptr(rng.next() & 0xFF), buffer, rng.pick(kOddValues));
            break;
        }
        }
    }

    void texts()
    {
        what = "texts";
        static const i32 opcodes[] = {op::getProgramName, op::getParamLabel, op::getParamDisplay, op::getParamName,
                                      op::getProgramNameIndexed, op::getEffectName, op::getVendorString,
                                      op::getProductString};
        uint8_t buffer[128];
        // Filled with 0xAB so the check below can see that no text ran past 64 bytes. About 5% of
        // calls pass a null buffer.
        std::memset(buffer, 0xAB, sizeof buffer);
        i32 opcode = rng.pick(opcodes);
        p.dispatch(opcode, rng.range(-2, kParams + 2), 0, rng.chance(0.05) ? nullptr : buffer);
        EXPECT_TRUE(std::all_of(buffer + 64, buffer + 128, [](uint8_t b) { return b == 0xAB; })) << where();
        if (rng.chance(0.2))
        {
            // Program names of 0 to 99 copies of one letter.
            std::string name(size_t(rng.below(100)), char('a' + rng.below(26)));
            p.dispatch(op::setProgramName, 0, 0, name.data());
        }
    }

    void parameters()
    {
        what = "parameters";
        Effect* e = p.effect;
        // 80% of indexes are valid; the rest may lie up to 3 outside the range on either side.
        int index = rng.chance(0.8) ? rng.below(kParams) : rng.range(-3, kParams + 3);
        e->setParameter(e, index, rng.chance(0.3) ? rng.pick(kOddValues) : float(rng.unit()));
        float v = e->getParameter(e, index);
        // getParameter must stay within 0..1 even after a NaN or an infinity was set, or for an
        // invalid index.
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << where() << ", index " << index;
        static const char* const texts[] = {"0.5", "-3", "nan", "1e99", "", "x", "0.999"};
        std::string text = rng.pick(texts);
        // Texts include empty, non-numeric and out-of-range ones; the range check is repeated
        // after each.
        p.dispatch(op::string2Parameter, index, 0, text.data());
        v = e->getParameter(e, index);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << where() << ", index " << index << " from \"" << text << "\"";
    }

    void process()
    {
        what = "process";
        int n;
        // Frame counts: 10% zero, 10% negative, 20% up to 9000 and the rest up to 1024.
        int kind = rng.below(10);
        if (kind == 0)
            n = 0;
        else if (kind == 1)
            n = -rng.range(1, 100);
        else if (kind < 4)
            n = rng.range(1, 9000); // often longer than announced
        else
            n = rng.range(1, 1024);
        // Buffers always hold at least one frame, even when n is zero or negative.
        size_t length = size_t(std::max(n, 1));
        // About 10% near the float maximum and about 9% denormal. The finiteness checks below run
        // only for amplitudes up to 1, so near-overflow input is not asserted on.
        float amplitude = rng.chance(0.1) ? 3e38f : rng.chance(0.1) ? 1e-41f : 1.0f;
        // Outputs start at 0.25, so an accumulating call adds onto a known value.
        Planar in(2, std::vector<float>(length)), out(2, std::vector<float>(length, 0.25f));
        for (auto& ch : in)
            for (float& s : ch)
                s = amplitude * float(rng.unit() * 2 - 1);
        std::vector<float*> ins = {in[0].data(), in[1].data()}, outs = {out[0].data(), out[1].data()};
        // 20% of calls run in place, and each null channel pointer appears in about 5% of calls.
        if (rng.chance(0.2))
            outs = ins; // in place
        if (rng.chance(0.05))
            ins[size_t(rng.below(2))] = nullptr;
        if (rng.chance(0.05))
            outs[size_t(rng.below(2))] = nullptr;
        static const Plugin::Path paths[] = {Plugin::Path::replacing, Plugin::Path::doubleReplacing,
                                             Plugin::Path::accumulating};
        Plugin::Path path = rng.pick(paths);
        // In about 3% of replacing or accumulating calls, the process function is called directly
        // with null arrays.
        if (rng.chance(0.03) && path != Plugin::Path::doubleReplacing)
        {
            // A host that passes no pointer arrays at all.
            (path == Plugin::Path::replacing ? p.effect->processReplacing : p.effect->process)(p.effect, nullptr, nullptr, n);
            return;
        }
        // Time info is randomised: not provided, a NaN rate, a position of 1e300, a negative tempo
        // and random flags.
        host.provideTime = rng.chance(0.7);
        host.time.sampleRate = rng.chance(0.8) ? 44100.0 : std::numeric_limits<double>::quiet_NaN();
        host.time.samplePos = rng.chance(0.9) ? double(frames) : 1e300;
        host.time.tempo = rng.chance(0.8) ? 120.0 : -1.0;
        host.time.flags = i32(rng.next());
        p.process(path, ins.data(), outs.data(), 2, 2, n);
        // Only non-negative counts add to the frames processed.
        frames += std::max(n, 0);
        if (amplitude <= 1.0f)
        {
            ASSERT_TRUE(allFinite(out)) << where() << ", frames " << n;
            ASSERT_TRUE(allFinite(in)) << where();
        }
    }
};

// Twelve seeds of 300 steps, each with a fresh Host and Plugin closed at the end. The total checks
// that enough audio was actually processed across all seeds.
TEST_F(Vst2CallOrder, RandomHostCallSequences)
{
    long frames = 0;
    for (uint64_t seed = 1; seed <= 12 && !HasFatalFailure(); ++seed)
    {
        Host host;
        Plugin p(library, host);
        ASSERT_TRUE(p.valid());
        // Half of the hosts set up first, the others start with whatever comes.
        if (seed % 2 == 0)
            p.prepare(44100.0, 512);
        Chaos chaos(p, host, seed);
        chaos.run(300);
        frames += chaos.frames;
        p.close();
    }
    EXPECT_GT(frames, 300000);
}

// Effects opened and closed again and again, at every stage of their life.
TEST_F(Vst2CallOrder, OpenAndCloseRepeatedly)
{
    const Planar input = testSignal(2, 1024);
    for (int round = 0; round < 40; ++round)
    {
        Host host;
        Plugin p(library, host);
        ASSERT_TRUE(p.valid());
        // Rounds cycle through four stages: closed fresh, after prepare, after processing and
        // after suspend. The rate rises by 100 Hz each round.
        int stage = round % 4;
        if (stage >= 1)
            p.prepare(44100.0 + 100.0 * round, 256);
        if (stage >= 2)
        {
            EXPECT_TRUE(allFinite(runBlocks(p, input, {256}, Plugin::Path::replacing)));
        }
        if (stage >= 3)
            p.dispatch(op::mainsChanged, 0, 0); // suspended, then closed
        p.close();
    }
}

// Audio before any set-up runs at the defaults (44.1 kHz, blocks of 128), in slices, and gives what
// a host that announced those settings gets.
TEST_F(Vst2CallOrder, ProcessBeforeResumeAndLongerBlocksThanAnnounced)
{
    const Planar input = testSignal(2, 20000);
    Planar reference;
    {
        Host h;
        Plugin q(library, h);
        q.prepare(44100.0, 4096);
        // The reference: announced 4096 and processed with runBlocks at 4096.
        reference = runBlocks(q, input, {4096}, Plugin::Path::replacing);
    }
    {
        Host h;
        Plugin q(library, h);
        // An effect that was never prepared must match the reference bit for bit when given blocks
        // of 4096 and 1000.
        EXPECT_TRUE(sameBits(runBlocks(q, input, {4096, 1000}, Plugin::Path::replacing), reference));
    }
    // Announced sizes smaller than the blocks sent, and 0. Every process path must still give the
    // reference bits.
    for (iptr announced : {iptr(0), iptr(1), iptr(64), iptr(513)})
    {
        Host h;
        Plugin q(library, h);
        q.prepare(44100.0, int(announced));
        for (Plugin::Path path : {Plugin::Path::replacing, Plugin::Path::doubleReplacing, Plugin::Path::accumulating})
        {
            if (announced == 0 && path != Plugin::Path::replacing)
                continue; // one-frame slices are slow; one path shows it
            Host hh;
            Plugin r(library, hh);
            r.prepare(44100.0, int(announced));
            EXPECT_TRUE(sameBits(runBlocks(r, input, {4096, 1000, 7}, path), reference))
                << "announced " << announced << ", path " << int(path);
        }
    }
}

// A host that announces an absurd block size and sends ordinary blocks.
TEST_F(Vst2CallOrder, AbsurdAnnouncedBlockSize)
{
    const Planar input = testSignal(2, 70000);
    // The 2^40 value is used only where iptr is 64 bits; 2^28 is used on 32-bit builds.
    for (iptr announced : {iptr(0x7FFFFFFF), sizeof(iptr) == 8 ? iptr(int64_t(1) << 40) : iptr(1) << 28})
    {
        Host h;
        Plugin p(library, h);
        p.prepare(44100.0, 0);
        p.dispatch(op::setBlockSize, 0, announced);
        Planar out = runBlocks(p, input, {512, 70000}, Plugin::Path::replacing);
        EXPECT_TRUE(allFinite(out));
        // The peak of channel 0 must pass 0.01, so the output is not silence.
        EXPECT_GT(*std::max_element(out[0].begin(), out[0].end()), 0.01f);
    }
}

// Rates far outside the usual: unusable ones are refused by the engine and the audio stays clean.
TEST_F(Vst2CallOrder, RatesFarOutsideTheUsual)
{
    const Planar input = testSignal(2, 3000);
    // Every rate in kRates, with output that stays finite and an initialDelay that is never
    // negative.
    for (float rate : kRates)
    {
        Host h;
        Plugin p(library, h);
        p.prepare(rate, 1000);
        Planar out = runBlocks(p, input, {1000}, Plugin::Path::replacing);
        EXPECT_TRUE(allFinite(out)) << rate;
        EXPECT_GE(p.effect->initialDelay, 0) << rate;
    }
}

// A host's control thread keeps calling while its audio thread processes.
TEST_F(Vst2CallOrder, ControlCallsWhileProcessing)
{
    Host host;
    Plugin p(library, host);
    p.prepare(48000.0, 256);
    const Planar input = testSignal(2, 256 * 300, 5);
    std::atomic<bool> done{false};
    bool finite = true;
    std::vector<MidiEvent> events(64);
    EventList<64> list{};
    list.numEvents = 64;
    for (size_t i = 0; i < 64; ++i)
    {
        // Note-offs for key 60 at delta frames 0, 4, up to 252, all within each 256-frame block.
        events[i] = MidiEvent{1, 32, int(i * 4), 0, 0, 0, {0x80, 60, 0, 0}, 0, 0, 0, 0};
        list.events[i] = &events[i];
    }
    // 300 blocks of 256 frames, with the events sent before each block. finite is written only by
    // this thread and read after join.
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        for (size_t at = 0; at < input[0].size(); at += 256)
        {
            float* in[2] = {const_cast<float*>(input[0].data() + at), const_cast<float*>(input[1].data() + at)};
            float* out[2] = {l.data(), r.data()};
            p.dispatch(op::processEvents, 0, 0, &list);
            p.effect->processReplacing(p.effect, in, out, 256);
            finite = finite && allFinite({l, r});
        }
        done = true;
    });
    Rng rng(78);
    int calls = 0;
    // Control calls continue until the audio thread is done and at least 50 calls have been made.
    while (!done || calls < 50)
    {
        switch (rng.below(6))
        {
        case 0: p.effect->setParameter(p.effect, rng.below(kParams), float(rng.unit())); break;
        case 1: (void)p.effect->getParameter(p.effect, rng.below(kParams)); break;
        case 2: p.dispatch(op::setProgram, 0, rng.below(kPrograms)); break;
        case 3: p.dispatch(op::setSampleRate, 0, 0, nullptr, rng.chance(0.5) ? 48000.0f : 44100.0f); break;
        case 4: p.dispatch(op::setBlockSize, 0, rng.range(64, 1024)); break;
        default: (void)p.text(op::getParamDisplay, rng.below(kParams)); break;
        }
        ++calls;
    }
    // join comes before finite is read.
    audio.join();
    EXPECT_TRUE(finite);
}

} // namespace
} // namespace v2h::test
