/*
 * Checks the Quiltra client through its public members: its description, parameter table and
 * factory presets, latency per rate, bit-for-bit equality across host block sizes, kernel levels,
 * FPU precision and channel layouts, silence handling, refusal of unusable rates and non-finite
 * samples, and the hand-off of display data to an editor. Each test builds its client with the
 * harness's Made wrapper and feeds planar channels through render, which cuts the input into host
 * blocks of a given length. renderWith adds a preset and a -6 dB dry mix, so runs that are
 * compared differ only in what the test varies. Tests over kernel levels wrap each render in a
 * KernelLevelScope, so the same input runs once per level.
 */
#include "main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "nemra/client/preset.h"
#include "nemra/core/fpcontrol.h"

namespace quiltra {
namespace {

using test::Channels;
using test::Made;
using test::render;

// Returns a parameter's display text; toDisplayN writes into a 64-byte stack buffer and is given
// that size as its limit.
std::string text(nemra::Parameter* p)
{
    char buf[64];
    p->toDisplayN(buf, sizeof buf);
    return buf;
}

// ---- Description ----

TEST(QuiltraDescription, InfoLayoutsAndLimits)
{
    Made<> c;
    const nemra::PluginInfo& info = c->description();
    // The vendor code is compared as exactly four characters, so it needs no terminating zero.
    EXPECT_EQ(std::string(info.vendorCode, 4), "Orvl");
    EXPECT_TRUE(info.productName.equals("Quiltra"));
    EXPECT_EQ(info.releaseVersion.versionWord(), 66048);
    EXPECT_TRUE(info.hasEditor);
    EXPECT_FALSE(info.isInstrument);
    EXPECT_FALSE(info.takesMidi);
    EXPECT_EQ(info.categoryCode, 3);
    // Every byte of the product code must be printable, from 0x20 up to 0x7e.
    for (char ch : info.productCode)
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7f);
    // ASSERT stops the test before the layouts are indexed if there are not exactly two: mono in
    // and out first, then stereo.
    ASSERT_EQ(c->layouts().length, 2u);
    EXPECT_EQ(c->layouts()[0].inputCount, 1);
    EXPECT_EQ(c->layouts()[0].outputCount, 1);
    EXPECT_EQ(c->layouts()[1].inputCount, 2);
    EXPECT_EQ(c->layouts()[1].outputCount, 2);
    // 512 is also the slice length the hand-off test sees when a host block of 700 is split.
    EXPECT_EQ(c->maxFramesInProcess(), 512);
    EXPECT_EQ(c->frameLimit(), 512);
    EXPECT_EQ(c->tailSizeInSeconds(), 2.0f);
}

TEST(QuiltraDescription, ParametersNamesLabelsAndDefaults)
{
    Made<> c;
    struct Row
    {
        const char* name;
        const char* label;
        float normalizedDefault;
    };
    // One row per parameter in index order; sizing the array by paramCount makes an extra row fail
    // to compile.
    const Row rows[paramCount] = {
        {"Gain", "dB", 0.5f},        {"Gain Mul.", "", 0.5f},  {"Speed", "ms", 0.5252185f},
        {"Rel. Ratio", "", 0.5f},    {"Gain Clip", "", 0.0f},  {"Weighting", "", 0.5f},
        {"Detector Bass", "dB", 0.5011872f}, {"Saturation", "", 0.0f}, {"Drive", "%", 0.0f},
        {"Sat. Curve", "", 0.4f},    {"Sat. Smooth", "ms", 0.0f}, {"HP", "Hz", 0.0f},
        {"HP pre", "", 1.0f},        {"LP", "Hz", 0.9493572f}, {"Mood", "%", 0.5f},
        {"LP pre", "", 1.0f},        {"Output", "dB", 0.5011872f}, {"Amount", "%", 1.0f},
        {"Oversampling", "", 0.125f}, {"Dry Mix", "dB", 0.0f},
    };
    ASSERT_EQ(c->paramCount(), paramCount);
    // Preset 0 holds the stored defaults; each is checked against the table within 1.2e-7 and
    // exactly against the parameter's own double default rounded to float.
    const nemra::Preset* def = c->bank()->presetAt(0);
    for (int i = 0; i < paramCount; ++i)
    {
        nemra::Parameter* p = c->param(i);
        EXPECT_EQ(p->index(), i);
        EXPECT_TRUE(p->name().equals(rows[i].name)) << i;
        EXPECT_TRUE(p->label().equals(rows[i].label)) << i;
        // Two of the figures are one float step from what their mapping gives; the mapping holds.
        const float stored = def->normalizedValue(i);
        EXPECT_NEAR(stored, rows[i].normalizedDefault, 1.2e-7f) << rows[i].name;
        EXPECT_EQ(stored, static_cast<float>(p->getNormalizedDefault())) << rows[i].name;
    }
    // Single-precision range ends held in double.
    auto* gain = static_cast<nemra::FloatParameter*>(c->param(paramGain));
    // -9.300000190734863 is the float nearest -9.3 widened to double, so a comparison with the
    // double literal -9.3 would fail; the same holds for 0.1 and 0.4 below.
    EXPECT_EQ(gain->minValue(), -9.300000190734863);
    EXPECT_EQ(gain->maxValue(), 9.300000190734863);
    EXPECT_EQ(static_cast<nemra::FloatParameter*>(c->param(paramSpeed))->minValue(), 0.10000000149011612);
    EXPECT_EQ(static_cast<nemra::FloatParameter*>(c->param(paramRelRatio))->minValue(), 0.4000000059604645);

    // Texts.
    EXPECT_EQ(text(c->param(paramDryMix)), "-inf");
    EXPECT_EQ(text(c->param(paramOutput)), "0.0");
    EXPECT_EQ(text(c->param(paramGain)), "0.0");
    EXPECT_EQ(text(c->param(paramSpeed)), "2.0");
    // LP's default of normalized 0.9493572 shows as 40000 Hz.
    EXPECT_EQ(text(c->param(paramLP)), "40000");
    EXPECT_EQ(text(c->param(paramWeighting)), "Loudness");
    EXPECT_EQ(text(c->param(paramOversampling)), "x2");
    EXPECT_EQ(text(c->param(paramSatCurve)), "bass");
    // Gain Clip's text is taken from a normalized value directly: 0.5 reads "20 dB" and 0.49 reads
    // "OFF", so the switch to OFF lies between them.
    char buf[32];
    c->param(paramGainClip)->stringFromNormalizedValue(0.5, buf, sizeof buf);
    EXPECT_STREQ(buf, "20 dB");
    c->param(paramGainClip)->stringFromNormalizedValue(0.49, buf, sizeof buf);
    EXPECT_STREQ(buf, "OFF");
}

TEST(QuiltraDescription, FactoryPresets)
{
    Made<> c;
    const char* names[] = {"Default", "More Dynamics", "Less Dynamics", "DRUMS Acoustic Gate", "KICK Declick",
                           "SNARE Piercing", "SNARE More Room", "SNARE Less Room", "VOCALS Deesser", "MASTER Clearer"};
    nemra::PresetBank* bank = c->bank();
    ASSERT_EQ(bank->presetCount(), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(bank->presetAt(i)->name(), names[i]);
        EXPECT_EQ(bank->presetAt(i)->valueCount(), paramCount);
    }
    // "Default" is every parameter's default; the untouched parameters keep theirs everywhere.
    for (int j = 0; j < paramCount; ++j)
        EXPECT_EQ(bank->presetAt(0)->normalizedValue(j), static_cast<float>(c->param(j)->getNormalizedDefault()));
    // Indices 7 to 15, 18 and 19 (Saturation through LP pre, then Oversampling and Dry Mix in the
    // row table) must equal preset 0's value in all ten presets.
    for (int i = 0; i < 10; ++i)
        for (int j : {7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19})
            EXPECT_EQ(bank->presetAt(i)->normalizedValue(j), bank->presetAt(0)->normalizedValue(j)) << i << " " << j;
    // Preset 3 is "DRUMS Acoustic Gate"; its three values are exact float matches.
    const nemra::Preset* gate = bank->presetAt(3);
    EXPECT_EQ(gate->normalizedValue(paramGainMul), 1.0f);
    EXPECT_EQ(gate->normalizedValue(paramOutput), 0.3f);
    EXPECT_EQ(gate->normalizedValue(paramAmount), 0.4f);
    EXPECT_EQ(bank->presetAt(5)->normalizedValue(paramGainClip), 1.0f);
    EXPECT_EQ(bank->presetAt(8)->normalizedValue(paramWeighting), 1.0f);
    EXPECT_EQ(bank->presetAt(9)->normalizedValue(paramGain), 0.7152f);

    // Loading "KICK Declick".
    bank->applyPreset(4);
    // Both lambdas cast without checking, so each must be used only on a parameter of that class:
    // Float for continuous values, Integer for switches such as Gain Mul.
    auto plain = [&](int i) { return static_cast<nemra::FloatParameter*>(c->param(i))->value(); };
    auto index = [&](int i) { return static_cast<nemra::IntegerParameter*>(c->param(i))->value(); };
    // The preset puts Gain at its minimum, the widened float -9.3.
    EXPECT_EQ(plain(paramGain), -9.300000190734863);
    EXPECT_EQ(index(paramGainMul), 1);
    // Gain Mul index 1 displays as "x2".
    EXPECT_EQ(text(c->param(paramGainMul)), "x2");
    EXPECT_NEAR(plain(paramSpeed), 0.1, 1e-8);
    EXPECT_EQ(text(c->param(paramWeighting)), "Sybil");
    // Detector Bass is expected at 6 + 20·log10(0.25²) = 6 − 24.082 ≈ −18.082 dB, shown rounded to
    // one decimal as "-18.1".
    EXPECT_NEAR(plain(paramDetectorBass), 6 + 20 * std::log10(0.25 * 0.25), 1e-9);
    EXPECT_EQ(text(c->param(paramDetectorBass)), "-18.1");
    // 0.57f is squared in float, hence the wider 1e-6 tolerance: 12 + 20·log10(0.3249) ≈ 12 −
    // 9.765 = 2.235, shown as "2.2".
    EXPECT_NEAR(plain(paramOutput), 12 + 20 * std::log10(0.57f * 0.57f), 1e-6);
    EXPECT_EQ(text(c->param(paramOutput)), "2.2");
    EXPECT_EQ(plain(paramAmount), 100.0);
}

TEST(QuiltraDescription, TemporaryClientsLeaveNothingBehind)
{
    // Built and ended many times (the sanitizer builds check the leaks).
    for (int i = 0; i < 20; ++i)
    {
        // makeClient and destroyAndFree are used as a pair; each pass builds the whole preset bank
        // again.
        QuiltraClient* c = nemra::makeClient<QuiltraClient>();
        EXPECT_EQ(c->bank()->presetCount(), 10);
        nemra::destroyAndFree(c);
    }
}

// ---- Sizes and latency ----

TEST(QuiltraProcessing, LatencyAndAnImpulseThroughTheDryPath)
{
    // Latency and analysis size per rate: size 256 at 44.1 and 48 kHz, 512 at 96 kHz.
    const struct
    {
        double rate;
        int latency;
        int N;
    } cases[] = {{44100, 606, 256}, {48000, 631, 256}, {96000, 1256, 512}};
    for (const auto& k : cases)
    {
        Made<> c(k.rate);
        EXPECT_EQ(c->latencySamples(k.rate), k.latency);
        EXPECT_EQ(c->sizes().latency, k.latency);
        EXPECT_EQ(c->sizes().analysisSize, k.N);
        // The smoother delay is three quarters of the analysis size: 192 samples at N = 256, 384
        // at N = 512.
        EXPECT_EQ(c->sizes().smootherDelay, 3 * k.N / 4);

        // Output at its minimum: once its smoother has reached 0 the processed path is silent, and
        // the dry path alone carries the impulse, L samples late.
        c->param(paramOutput)->setFromHost(0.0);
        // A plain Dry Mix of 0 dB lets the delayed input through at unity once its gain has
        // settled.
        test::setPlain(c.client, paramDryMix, 0.0);
        // The impulse sits 1.2 s in so both smoothers have settled; at 44.1 kHz it is at frame
        // 52920 and must come out at 52920 + 606 = 53526.
        const size_t at = static_cast<size_t>(1.2 * k.rate);
        // 2000 frames run past the delayed impulse so any ringing after it would be caught.
        const size_t n = at + static_cast<size_t>(k.latency) + 2000;
        Channels in(2, std::vector<float>(n, 0.0f));
        in[0][at] = 0.5f;
        in[1][at] = -0.25f;
        const Channels out = render(c.client, in, 512);
        // From 100 frames before the impulse to the end, every sample except the delayed one must
        // be exactly zero; ASSERT stops at the first stray value.
        for (size_t i = at - 100; i < n; ++i)
        {
            if (i == at + static_cast<size_t>(k.latency))
            {
                // the dry gain is still closing in on 1
                EXPECT_NEAR(out[0][i], 0.5f, 0.5f * 3e-4f);
                EXPECT_NEAR(out[1][i], -0.25f, 0.25f * 3e-4f);
            }
            else
            {
                ASSERT_EQ(out[0][i], 0.0f) << k.rate << " at " << i;
                ASSERT_EQ(out[1][i], 0.0f) << k.rate << " at " << i;
            }
        }
    }
}

// ---- Determinism ----

Channels renderWith(double rate, const Channels& in, int block, int preset, int channels = 2)
{
    // A fresh client per call, so every render starts from a reset state and earlier runs cannot
    // leak into the comparison.
    Made<> c(rate, channels);
    c->bank()->applyPreset(preset);
    test::setPlain(c.client, paramDryMix, -6.0);
    return render(c.client, in, block);
}

TEST(QuiltraProcessing, HostBlockSizesGiveTheSameBits)
{
    for (const auto& level : test::kKernelLevels)
    {
        test::KernelLevelScope scope(level.level);
        const Channels in = test::drums(44100, 1.2);
        // The 512-frame render of preset 5 is the reference each other host block length must
        // match bit for bit.
        const Channels ref = renderWith(44100, in, 512, 5);
        for (int block : {1, 7, 333, 4096})
            EXPECT_TRUE(renderWith(44100, in, block, 5) == ref) << block << " " << level.name;

        // Through silence and back, at a low rate to keep the run short.
        Channels gap = test::drums(8000, 4.5);
        // The gap runs from 1 s (frame 8000) for 25000 frames, longer than the 16000-frame silence
        // threshold at 8 kHz, so the switch off and back on happens inside the comparison.
        for (auto& ch : gap)
            std::fill(ch.begin() + 8000, ch.begin() + 8000 + 25000, 0.0f);
        const Channels gref = renderWith(8000, gap, 512, 3);
        for (int block : {1, 7, 333, 4096})
            EXPECT_TRUE(renderWith(8000, gap, block, 3) == gref) << block << " " << level.name;
    }
}

TEST(QuiltraProcessing, SameBitsOnEveryBuild)
{
    // The same constants natively and under wine, on the SSE2 kernels and on those this processor
    // selects: nothing in the audio path depends on the C library's elementary functions, on the x87
    // precision left set or on the width of the registers.
    for (const auto& level : test::kKernelLevels)
    {
        test::KernelLevelScope scope(level.level);
        const Channels in = test::drums(44100, 1.0);
        // Output bits for presets 1 and 4 at 44.1 kHz and preset 8 at 96 kHz are hashed and
        // compared with fixed constants, so any change to the arithmetic of the audio path shows
        // here.
        const uint64_t h1 = test::hashBits(renderWith(44100, in, 512, 1));
        const uint64_t h4 = test::hashBits(renderWith(44100, in, 512, 4));
        const uint64_t h96 = test::hashBits(renderWith(96000, test::drums(96000, 0.6), 512, 8));
        // On failure the stream prints the hash actually obtained, in hexadecimal, next to the
        // level name.
        EXPECT_EQ(h1, 0xecf2b7a446d1bc88ull) << std::hex << h1 << " " << level.name;
        EXPECT_EQ(h4, 0x2c035ad469020d5bull) << std::hex << h4 << " " << level.name;
        EXPECT_EQ(h96, 0xae96e6c15cd0d1b6ull) << std::hex << h96 << " " << level.name;
    }
}

TEST(QuiltraProcessing, TheSelectedKernelsAreThoseOfTheProcessor)
{
    // So that the tests over every level run the wide kernels wherever the processor has them.
    const bool wide = nemra::kernelLevel() >= nemra::KernelLevel::avx2;
    {
        // Forced to SSE2, neither the client nor its detector may report wide kernels.
        test::KernelLevelScope scope(nemra::KernelLevel::sse2);
        Made<> c(48000, 2);
        EXPECT_FALSE(c->runsWideKernels());
        EXPECT_FALSE(c->detector().runsWideKernels());
    }
    // Outside any scope the client takes the processor's own level and must run wide kernels
    // exactly when that level reaches AVX2.
    Made<> c(48000, 2);
    EXPECT_EQ(c->runsWideKernels(), wide);
    EXPECT_EQ(c->detector().runsWideKernels(), wide);
}

TEST(QuiltraProcessing, EveryKernelLevelGivesTheSameBits)
{
    // Every preset at the three analysis sizes, one and two channels, host blocks that cut the
    // detector's hops and the eight-sample steps anywhere, and a stretch of silence.
    struct Case
    {
        double rate;
        int channels;
        int block;
        double seconds;
    };
    // At 192 kHz the runs are kept to 0.15 s and 0.4 s, since the one-frame block there means one
    // host call per sample.
    const Case cases[] = {{44100, 2, 61, 0.8}, {48000, 1, 512, 0.8}, {96000, 2, 4096, 0.6}, {192000, 1, 1, 0.15},
                          {192000, 2, 333, 0.4}};
    for (const Case& k : cases)
    {
        Channels in = test::drums(k.rate, k.seconds, k.channels);
        // Zeros from a third to half of each channel: at 0.8 s and 44.1 kHz, frames 11760 to
        // 17640.
        for (auto& ch : in)
            std::fill(ch.begin() + static_cast<long>(ch.size() / 3), ch.begin() + static_cast<long>(ch.size() / 2), 0.0f);
        for (int preset = 0; preset < 10; ++preset)
        {
            // One output per kernel level; level 0 is the reference, so its own comparison passes
            // trivially and each later level is held to it.
            Channels out[std::size(test::kKernelLevels)];
            for (size_t l = 0; l < std::size(test::kKernelLevels); ++l)
            {
                test::KernelLevelScope scope(test::kKernelLevels[l].level);
                out[l] = renderWith(k.rate, in, k.block, preset, k.channels);
                EXPECT_TRUE(out[l] == out[0]) << k.rate << " Hz, " << k.channels << " channels, blocks of " << k.block
                                              << ", preset " << preset << ", " << test::kKernelLevels[l].name;
            }
        }
    }
}

TEST(QuiltraProcessing, HostsX87PrecisionDoesNotMatter)
{
    // Windows hosts often run the x87 unit with a 53-bit mantissa; the filter design keeps its
    // extended precision all the same.
    const Channels in = test::drums(44100, 1.0);
    // The control word is saved first and restored after the loop; only EXPECT checks run in
    // between, so a failure does not skip the restore.
    const uint16_t saved = nemra::getFPUControlState();
    nemra::setFPUControlState(0x027F);
    for (const auto& level : test::kKernelLevels)
    {
        test::KernelLevelScope scope(level.level);
        const uint64_t h = test::hashBits(renderWith(44100, in, 512, 1));
        // The expected hash is the one for preset 1 in SameBitsOnEveryBuild, so the reduced
        // precision must change nothing.
        EXPECT_EQ(h, 0xecf2b7a446d1bc88ull) << level.name;
    }
    nemra::setFPUControlState(saved);
}

TEST(QuiltraProcessing, OneChannelLayoutEqualsEachChannelOfTwo)
{
    const Channels mono = test::drums(48000, 1.0, 1);
    for (const auto& level : test::kKernelLevels)
    {
        test::KernelLevelScope scope(level.level);
        Made<> one(48000, 1), two(48000, 2);
        for (QuiltraClient* c : {one.client, two.client})
        {
            // Same preset and a 0 dB dry mix on both, so the channel count is the only difference.
            c->bank()->applyPreset(1);
            test::setPlain(c, paramDryMix, 0.0);
        }
        const Channels a = render(one.client, mono, 512);
        // The stereo client gets the mono signal on both channels, and each output channel must
        // equal the mono output bit for bit.
        const Channels b = render(two.client, Channels{mono[0], mono[0]}, 512);
        EXPECT_TRUE(a[0] == b[0]) << level.name;
        EXPECT_TRUE(a[0] == b[1]) << level.name;
    }
}

TEST(QuiltraProcessing, LongBlocksAreCutToTheReservedSize)
{
    // A host that promised 100 frames and sends 1000 at once (processAudio called directly).
    const Channels in = test::drums(44100, 0.5);
    for (const auto& level : test::kKernelLevels)
    {
        test::KernelLevelScope scope(level.level);
        const Channels ref = renderWith(44100, in, 512, 2);
        // The third argument gives a promised block of 100 frames, yet processAudio below gets up
        // to 1000 at once and must split them itself.
        Made<> c(44100, 2, 100);
        c->bank()->applyPreset(2);
        test::setPlain(c.client, paramDryMix, -6.0);
        Channels out(2, std::vector<float>(in[0].size()));
        // Steps of 1000 with the last piece shortened: 0.5 s at 44.1 kHz is 22050 frames, so 22
        // full calls and one of 50.
        for (size_t pos = 0; pos < in[0].size(); pos += 1000)
        {
            const int m = static_cast<int>(std::min<size_t>(1000, in[0].size() - pos));
            const float* ins[2] = {in[0].data() + pos, in[1].data() + pos};
            float* outs[2] = {out[0].data() + pos, out[1].data() + pos};
            // processAudio is called directly with a default TimeInfo, without the host-facing
            // entry point.
            c->processAudio(ins, outs, m, nemra::TimeInfo());
        }
        // The split calls must match the 512-block reference from a client prepared for 512
        // frames.
        EXPECT_TRUE(out == ref) << level.name;
    }
}

// ---- Silence ----

TEST(QuiltraProcessing, SilenceSwitchesTheProcessingOffAndBackWithTheStateFromBefore)
{
    const double rate = 8000;
    // a records what reaches its editor; b, with no graphics installed, only supplies the state
    // after a shorter gap for comparison.
    Made<test::ClientWithEditor> a(rate), b(rate);
    a->installGraphics(a->createGraphics());
    const int64_t threshold = a->silenceThreshold();
    // 16000 frames is two seconds at 8 kHz.
    EXPECT_EQ(threshold, 16000);
    const size_t head = 4000, extra = 3000, tail = 4000;

    const Channels sound = test::drums(rate, 1.0);
    // Builds the first 4000 frames of drums, then the given count of zeros, then the next 4000
    // frames, so both runs hear the same sound after their gaps.
    auto build = [&](size_t zeros) {
        Channels x(2, std::vector<float>(head + zeros + tail, 0.0f));
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy(sound[ch].begin(), sound[ch].begin() + head, x[ch].begin());
            std::copy(sound[ch].begin() + head, sound[ch].begin() + head + tail, x[ch].begin() + head + zeros);
        }
        return x;
    };
    // Only a's gap runs past the threshold, by 3000 frames; b's gap ends exactly at it.
    const Channels longGap = build(static_cast<size_t>(threshold) + extra);
    const Channels shortGap = build(static_cast<size_t>(threshold));
    const Channels outA = render(a.client, longGap, 333);
    const Channels outB = render(b.client, shortGap, 333);

    // The silent stretch: zeros out, the floor level and unity gain for the editor.
    const size_t silentFrom = head + static_cast<size_t>(threshold);
    // Counting from the first zero at frame 4000, a's processing is off from 4000 + 16000 = 20000
    // to 23000.
    const size_t silentTo = silentFrom + extra;
    for (size_t i = silentFrom; i < silentTo; ++i)
        ASSERT_TRUE(outA[0][i] == 0.0f && outA[1][i] == 0.0f) << i;
    test::RecordingEditor* ed = a->editor();
    ASSERT_EQ(ed->level.size(), longGap[0].size());
    // The level check starts displayDelay + 3 samples into the stretch, since values before that
    // still come out of the delayed display ring.
    const size_t displayDelay = static_cast<size_t>(a->sizes().displayDelay + 3);
    for (size_t i = silentFrom; i < silentTo; ++i)
    {
        ASSERT_EQ(ed->gain[i], 1.0f) << i;
        ASSERT_EQ(ed->input[i], 0.0f);
        ASSERT_EQ(ed->output[i], 0.0f);
        if (i >= silentFrom + displayDelay)
        {
            ASSERT_EQ(ed->level[i], -110.00888061523438f) << i;
        }
    }
    // The editor receives the rate as a float.
    EXPECT_EQ(ed->sampleRate, 8000.0f);

    // Sound again: both runs go on from the same state.
    for (int ch = 0; ch < 2; ++ch)
    {
        // The last 4000 frames are the sound after the gap; equal tails show that a switched-off
        // client resumes exactly where a client that never switched off would be.
        const std::vector<float> tailA(outA[ch].end() - static_cast<long>(tail), outA[ch].end());
        const std::vector<float> tailB(outB[ch].end() - static_cast<long>(tail), outB[ch].end());
        EXPECT_TRUE(tailA == tailB) << ch;
    }
    // Before the threshold the zeros are processed: the processed tail still rings out.
    bool ringing = false;
    // Some left output within 2000 frames after the sound stops must be non-zero, showing the
    // zeros before the threshold still go through the processing.
    for (size_t i = head; i < head + 2000; ++i)
        ringing = ringing || outA[0][i] != 0.0f;
    EXPECT_TRUE(ringing);
}

TEST(QuiltraProcessing, NotANumberIsNotSilence)
{
    Made<> c(8000);
    Channels z(2, std::vector<float>(17000, 0.0f));
    // 17000 zero frames at 8 kHz run past the 16000-frame threshold.
    render(c.client, z, 512);
    EXPECT_GE(c->silentFrames(), c->silenceThreshold());
    // assign shrinks both channels to 10 frames; NaNs on the left with zeros on the right must
    // reset the silent count to 0.
    z[0].assign(10, std::numeric_limits<float>::quiet_NaN());
    z[1].assign(10, 0.0f);
    render(c.client, z, 512);
    EXPECT_EQ(c->silentFrames(), 0);
}

// ---- Robustness ----

TEST(QuiltraProcessing, UnusableSampleRatesAreRefused)
{
    // Zero, negative, NaN, both infinities, one rate far too high and one far too low.
    const double bad[] = {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e12, 1e-3};
    for (double rate : bad)
    {
        Made<> c(rate);
        // A refused client is not ready and reports a latency of 0.
        EXPECT_FALSE(c->isReady()) << rate;
        EXPECT_EQ(c->latencySamples(rate), 0);
        Channels ones(2, std::vector<float>(1000, 1.0f));
        // The output starts filled with 7, so any sample left unwritten by the refused client
        // would show.
        Channels out(2, std::vector<float>(1000, 7.0f));
        float* ins[2] = {ones[0].data(), ones[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        c->processAudioFromHost(ins, outs, 1000, nemra::TimeInfo());
        for (int ch = 0; ch < 2; ++ch)
            for (float v : out[ch])
                ASSERT_EQ(v, 0.0f);
    }

    // A refused reset keeps what runs.
    const Channels in = test::drums(44100, 0.6);
    // The reference is one uninterrupted run of preset 0.
    const Channels ref = renderWith(44100, in, 512, 0);
    Made<> c(44100);
    c->bank()->applyPreset(0);
    test::setPlain(c.client, paramDryMix, -6.0);
    Channels first(2), second(2);
    for (int ch = 0; ch < 2; ++ch)
    {
        first[ch].assign(in[ch].begin(), in[ch].begin() + 10000);
        second[ch].assign(in[ch].begin() + 10000, in[ch].end());
    }
    // The first 10000 frames run normally; then two refused resets come before the rest, and the
    // joined output must still equal the reference.
    Channels out = render(c.client, first, 512);
    c->resetFromHost(std::nan(""), 512, 2, 2);
    c->resetFromHost(0.0, 512, 2, 2);
    EXPECT_TRUE(c->isReady());
    // Unlike a client that was never readied, this one keeps its 44.1 kHz latency of 606 when
    // asked with a NaN rate.
    EXPECT_EQ(c->latencySamples(std::nan("")), 606);
    const Channels rest = render(c.client, second, 512);
    for (int ch = 0; ch < 2; ++ch)
        out[ch].insert(out[ch].end(), rest[ch].begin(), rest[ch].end());
    EXPECT_TRUE(out == ref);
}

TEST(QuiltraProcessing, NonFiniteInputIsTakenAsZero)
{
    Channels in = test::drums(44100, 0.5);
    Channels zeroed = in;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // From frame 1000 to 20000 in steps of 997, the channel is chosen by i % 2 and the bad value
    // by i % 3; the twin input has a zero there.
    for (size_t i = 1000; i < 20000; i += 997)
    {
        in[i % 2][i] = bad[i % 3];
        zeroed[i % 2][i] = 0.0f;
    }
    const Channels a = renderWith(44100, in, 256, 1);
    const Channels b = renderWith(44100, zeroed, 256, 1);
    // Bit equality shows each non-finite sample acts exactly as a zero would.
    EXPECT_TRUE(a == b);

    // Absurdly large samples do not break the recursive states either.
    Channels huge = test::drums(44100, 0.5);
    // 3e38 is close to the largest float; 8000 or more frames later every output sample must be
    // finite and below 10 in magnitude.
    huge[0][5000] = 3e38f;
    huge[1][7000] = -1e30f;
    const Channels h = renderWith(44100, huge, 256, 3);
    for (const auto& ch : h)
        for (size_t i = 15000; i < ch.size(); ++i)
            ASSERT_TRUE(std::isfinite(ch[i]) && std::fabs(ch[i]) < 10.0f) << i;
}

// ---- Parameters in the processing ----

TEST(QuiltraProcessing, WeightingTableIsComputedOnceAtTheNextBlock)
{
    Made<> c(44100);
    Channels in = test::drums(44100, 0.1);
    // Normalized 0 selects the first weighting.
    c->param(paramWeighting)->setFromHost(0.0); // "Flat"
    render(c.client, in, 512);
    EXPECT_EQ(c->detector().currentWeighting(), orvale::HFCFollower::flat);
    // The first block computes the table once.
    const int before = c->weightingComputations();
    EXPECT_EQ(before, 1);
    c->param(paramWeighting)->setFromHost(1.0); // "Sybil"
    render(c.client, in, 512);
    EXPECT_EQ(c->detector().currentWeighting(), orvale::HFCFollower::sybil);
    EXPECT_EQ(c->weightingComputations(), before + 1);

    // A new rate doubles the analysis and computes the table again at the next block.
    c->resetFromHost(96000, 512, 2, 2);
    EXPECT_EQ(c->detector().analysisSize(), 512);
    render(c.client, in, 512);
    EXPECT_EQ(c->weightingComputations(), before + 2);
    EXPECT_EQ(c->detector().weightTableLength(), 260);
}

// Peak of the last half second of the left output for a 1 kHz sine of 0.5.
float steadyPeak(QuiltraClient* c)
{
    // Two seconds at 44.1 kHz, 88200 frames; the peak is taken from frame 66150 (1.5 s) on, after
    // the gain has settled.
    Channels in(2, std::vector<float>(88200));
    double s, co;
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        // The phase is passed as the integer pair i·1000 and 44100, i·1000/44100 turns, a 1 kHz
        // sine at 44.1 kHz.
        nemra::cosSinOfTurn(static_cast<int64_t>(i) * 1000, 44100, &co, &s);
        in[0][i] = in[1][i] = static_cast<float>(0.5 * s);
    }
    const Channels out = render(c, in, 512);
    float peak = 0;
    for (size_t i = 66150; i < out[0].size(); ++i)
        peak = std::max(peak, std::fabs(out[0][i]));
    return peak;
}

TEST(QuiltraProcessing, AmountZeroLeavesUnityGainAndTheOutputOffset)
{
    Made<> off(44100), sat(44100);
    for (QuiltraClient* c : {off.client, sat.client})
    {
        // Preset 3 with Amount 0 on both clients, so Saturation is the only difference.
        c->bank()->applyPreset(3);
        c->param(paramAmount)->setFromHost(0.0);
    }
    sat->param(paramSaturation)->setFromHost(1.0);
    const float a = steadyPeak(off.client);
    const float b = steadyPeak(sat.client);
    // 10^(-1/20); the dry path is silent (minus infinity times 0 is not a number: gain 0).
    EXPECT_NEAR(a, 0.5f * 0.891251f, 0.5f * 0.02f);
    // Full saturation raises the steady peak by a factor of 1.07 within 1e-4.
    EXPECT_NEAR(b / a, 1.07f, 1e-4f);
}

TEST(QuiltraProcessing, DefaultGainPassesTheSignalAtTheOutputGain)
{
    Made<> c(44100);
    test::setPlain(c.client, paramOutput, 1.0); // 10^((1 - 1)/20) = 1
    EXPECT_NEAR(steadyPeak(c.client), 0.5f, 0.5f * 0.02f);
}

// ---- The editor hand-off ----

TEST(QuiltraHandOff, DisplayDataReachesTheEditorOncePerSlice)
{
    Made<test::ClientWithEditor> c(48000);
    c->installGraphics(c->createGraphics());
    test::RecordingEditor* ed = c->editor();
    const Channels in = test::drums(48000, 0.1);
    const Channels out = render(c.client, in, 700);
    // Blocks of 700: slices of 512 and 188; the last block of 600 gives 512 and 88.
    std::vector<int> slices;
    // Rebuilds the expected slice lengths: each host block is cut into pieces of 512 with the
    // remainder last.
    for (size_t pos = 0; pos < in[0].size(); pos += 700)
        for (int left = static_cast<int>(std::min<size_t>(700, in[0].size() - pos)); left > 0; left -= 512)
            slices.push_back(std::min(left, 512));
    EXPECT_EQ(ed->frames, slices);
    EXPECT_EQ(ed->sampleRate, 48000.0f);
    ASSERT_EQ(ed->input.size(), in[0].size());
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        // Input and output reach the editor as the mean of the two channels, compared exactly, so
        // they must be formed as (L + R) · 0.5 in float.
        ASSERT_EQ(ed->input[i], (in[0][i] + in[1][i]) * 0.5f);
        ASSERT_EQ(ed->output[i], (out[0][i] + out[1][i]) * 0.5f);
        ASSERT_GT(ed->gain[i], 0.0f);
        ASSERT_TRUE(std::isfinite(ed->level[i]));
    }
    // The level for display is delayed by D + 3 samples: -25 dB from the smoother at first.
    EXPECT_EQ(ed->level[0], 0.0f); // the display ring starts empty
    EXPECT_EQ(ed->level[static_cast<size_t>(c->sizes().displayDelay + 3)], -25.0f);

    // A zero-frame slice reaches the editor with nothing in it.
    const int calls = ed->calls;
    // Null buffers with zero frames still call the editor once, with a slice of 0 frames.
    c->processAudio(nullptr, nullptr, 0, nemra::TimeInfo());
    EXPECT_EQ(ed->calls, calls + 1);
    EXPECT_EQ(ed->frames.back(), 0);
}

TEST(QuiltraHandOff, NothingIsSentWhileTheEditorIsHeld)
{
    const Channels in = test::drums(44100, 0.3);
    Made<test::ClientWithEditor> c(44100);
    Made<> plain(44100);
    c->installGraphics(c->createGraphics());
    // A flag of 0 marks the editor as taken, and the audio side must then send it nothing.
    c->editorHandOff().store(0); // someone else holds it
    const Channels a = render(c.client, in, 512);
    const Channels b = render(plain.client, in, 512);
    EXPECT_EQ(c->editor()->calls, 0);
    // The output equals that of a client without an editor, so skipping the hand-off changes no
    // audio.
    EXPECT_TRUE(a == b);
    // The audio side must leave alone a flag it did not take.
    EXPECT_EQ(c->editorHandOff().load(), 0);

    // Released again: the next slice gets through, and the flag is given back.
    c->editorHandOff().store(1);
    render(c.client, in, 512);
    EXPECT_GT(c->editor()->calls, 0);
    EXPECT_EQ(c->editorHandOff().load(), 1);

    // An editor that takes no display data (the plain client makes none) is skipped quietly.
    plain->installGraphics(plain->createGraphics());
    render(plain.client, in, 512);
    EXPECT_EQ(plain->editorHandOff().load(), 1);
}

TEST(QuiltraHandOff, AnEditorThreadTakingTheFlagNeverHoldsTheAudioUp)
{
    // Another thread claims and gives back the editor the way the editor side does; the audio
    // thread never waits and its output does not change.
    const Channels in = test::drums(44100, 1.0);
    const Channels ref = renderWith(44100, in, 256, 1);
    Made<test::ClientWithEditor> c(44100);
    c->bank()->applyPreset(1);
    test::setPlain(c.client, paramDryMix, -6.0);
    c->installGraphics(c->createGraphics());
    std::atomic<bool> stop{false};
    std::atomic<long> claims{0};
    std::thread other([&] {
        while (!stop.load())
        {
            // A claim succeeds only while the flag is 1, setting it to 0; exchange(1) gives it
            // back.
            uint8_t expected = 1;
            if (c->editorHandOff().compare_exchange_strong(expected, 0))
            {
                claims.fetch_add(1);
                std::this_thread::yield();
                c->editorHandOff().exchange(1);
            }
        }
    });
    // Render only once the other thread is claiming, however late a busy machine schedules it.
    while (claims.load() == 0)
        std::this_thread::yield();
    // Renders while the other thread keeps claiming, so some slices find the editor taken.
    const Channels out = render(c.client, in, 256);
    stop.store(true);
    other.join();
    EXPECT_TRUE(out == ref);
    EXPECT_GT(claims.load(), 0);
    // Ceiling of frames over 256: 44100 frames give 173 slices, the most editor calls possible.
    const int slices = static_cast<int>((in[0].size() + 255) / 256);
    EXPECT_LE(c->editor()->calls, slices);
    // Once the other thread has stopped, the flag must be back at 1 whichever side took it last.
    EXPECT_EQ(c->editorHandOff().load(), 1);
}

} // namespace
} // namespace quiltra
