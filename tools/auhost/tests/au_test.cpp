// Drives libquiltra through nemraAUEntryPoint as a 64-bit Audio Unit host does.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "auhost.h"
#include "paramindex.h"

// Returns the per-instance storage pointer that the open call set up; every later call to the unit
// passes that pointer, not the instance.
extern "C" void* GetComponentInstanceStorage(const void* instance);
extern "C" void CFRelease(const void* object);

namespace {

using auhost::Host;

// Negative selectors are the component calls (open, close, can-do, version); the positive ones go
// to the opened unit.
constexpr int16_t kOpen = -1, kClose = -2, kCanDo = -3, kVersion = -4;
constexpr int16_t kInitialize = 1, kUninitialize = 2, kGetPropertyInfo = 3, kGetProperty = 4, kSetProperty = 5;
constexpr int16_t kGetParameter = 6, kSetParameter = 7, kReset = 9, kAddListener = 10, kRender = 14;
constexpr int16_t kAddRenderNotify = 15, kScheduleParameters = 17;
constexpr uint32_t kGlobal = 0, kInput = 1, kOutput = 2;

struct Unit : ::testing::Test
{
    // Loads the built library by the path given at build time; loaded() reports whether that
    // succeeded.
    Host host{QUILTRA_AU_LIBRARY};
    void* storage = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(host.loaded());
        // Open receives no storage because none exists yet; the storage pointer is only fetched
        // after open succeeds.
        ASSERT_EQ(host.call(kOpen, nullptr, {Host::w(host.instance())}), 0);
        storage = GetComponentInstanceStorage(host.instance());
        ASSERT_NE(storage, nullptr);
    }
    void TearDown() override
    {
        // Storage stays null when SetUp stopped at an assertion, so close is only sent to a unit
        // that was opened.
        if (storage != nullptr)
        {
            EXPECT_EQ(host.call(kClose, storage, {Host::w(host.instance())}), 0);
        }
    }
    // The size word starts at the capacity of out, and the unit may overwrite it with the bytes it
    // wrote; sizeOut hands that count back for checks such as the channel-layout list.
    template <class T>
    int32_t get(uint32_t id, uint32_t scope, uint32_t element, T& out, uint32_t* sizeOut = nullptr)
    {
        uint32_t size = sizeof(T);
        const int32_t r = host.call(kGetProperty, storage, {id, scope, element, Host::w(&out), Host::w(&size)});
        if (sizeOut != nullptr)
            *sizeOut = size;
        return r;
    }
    template <class T>
    int32_t set(uint32_t id, uint32_t scope, uint32_t element, const T& value)
    {
        // Unlike get, the size goes by value as the last word, right after the pointer to the
        // value.
        return host.call(kSetProperty, storage, {id, scope, element, Host::w(&value), sizeof(T)});
    }
};

TEST_F(Unit, OnlyTheTwoEntriesAreExported)
{
    EXPECT_NE(host.symbol("nemraAUCarbonViewEntryPoint"), nullptr);
    // The mangled constructor of an internal class must not be visible, so C++ symbols of the
    // library stay hidden.
    EXPECT_EQ(host.symbol("_ZN5nemra2au8AUClientC1EPNS_6ClientEPv"), nullptr);
}

TEST_F(Unit, CanDoReadsTheSelectorAfterTheInstanceWord)
{
    struct Case
    {
        int16_t asked;
        int32_t expected;
    };
    // Each selector is zero-extended from 16 bits into the word after the instance. For example,
    // -1 arrives as 0xFFFF and is answered 0 like any unknown selector.
    for (Case c : {Case{1, 1}, {7, 1}, {8, 0}, {9, 1}, {11, 1}, {12, 0}, {14, 1}, {17, 1}, {18, 0}, {0x101, 0}, {-1, 0}})
        EXPECT_EQ(host.call(kCanDo, storage, {static_cast<uint64_t>(static_cast<uint16_t>(c.asked))}), c.expected) << c.asked;
    EXPECT_EQ(host.call(kVersion, storage, {}), 0x00010200); // version 1.2.0
    // Selector 8 is not dispatched at all and returns the component-level bad-selector status.
    EXPECT_EQ(host.call(8, storage, {}), static_cast<int32_t>(0x80008002u));
    // Although CanDo answers 0 for 0x101, this call returns a unit status rather than the
    // bad-selector status, so it does reach the unit's dispatcher.
    EXPECT_EQ(host.call(0x101, storage, {0x90, 60, 100, 0}), -10879);
}

TEST_F(Unit, LifecycleInAnyOrder)
{
    // Repeated initialize, uninitialize before initialize, and reset in either state must all
    // succeed, so lifecycle calls are idempotent.
    for (int16_t s : {kUninitialize, kInitialize, kInitialize, kReset, kUninitialize, kReset, kInitialize})
        EXPECT_EQ(host.call(s, storage, {kGlobal, 0}), 0);
}

TEST_F(Unit, PropertiesAndRefusals)
{
    double rate = 0.0;
    ASSERT_EQ(get(2, kGlobal, 0, rate), 0);
    EXPECT_EQ(rate, 44100.0);
    uint32_t count = 0;
    EXPECT_EQ(get(11, kInput, 0, count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(get(11, kOutput, 0, count), 0);
    EXPECT_EQ(count, 1u);

    // The parameter list: every parameter of the effect in the global scope, in order; nothing in the
    // input and output scopes.
    constexpr uint32_t kParams = quiltra::paramCount;
    for (uint32_t scope : {kGlobal, kInput, kOutput})
    {
        // Both outputs start at values the unit would never write, so a call that leaves them
        // untouched fails the checks below.
        uint32_t size = 99;
        uint8_t writable = 7;
        EXPECT_EQ(host.call(kGetPropertyInfo, storage, {3, scope, 0, Host::w(&size), Host::w(&writable)}), 0) << scope;
        // Four bytes per parameter ID. For example, 5 parameters give 20 bytes in the global scope
        // and 0 in the input and output scopes.
        EXPECT_EQ(size, scope == kGlobal ? 4u * kParams : 0u) << scope;
        EXPECT_EQ(writable, 0) << scope;
    }
    // One slot more than the list, filled with a sentinel. get offers 4 * (kParams + 1) bytes, so
    // the unit must write only as many IDs as there are parameters, even into a larger buffer.
    uint32_t ids[kParams + 1];
    std::fill(std::begin(ids), std::end(ids), 0xFFFFFFFFu);
    ASSERT_EQ(get(3, kGlobal, 0, ids), 0);
    for (uint32_t i = 0; i < kParams; ++i)
        EXPECT_EQ(ids[i], i);
    EXPECT_EQ(ids[kParams], 0xFFFFFFFFu) << "written past the list";

    // A rate of 0 or less is refused and the rate kept.
    EXPECT_EQ(set(2, kGlobal, 0, 0.0), -10851);
    EXPECT_EQ(set(2, kGlobal, 0, -48000.0), -10851);
    ASSERT_EQ(get(2, kGlobal, 0, rate), 0);
    EXPECT_EQ(rate, 44100.0);

    // Only 32-bit float non-interleaved formats; a refused one keeps the channel count.
    auhost::AudioStreamBasicDescription f{};
    ASSERT_EQ(get(8, kInput, 0, f), 0);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    auhost::AudioStreamBasicDescription mono = f;
    mono.mChannelsPerFrame = 1;
    mono.mFormatFlags = 8 | 32; // packed integers
    EXPECT_EQ(set(8, kInput, 0, mono), -10868);
    mono.mFormatFlags = 1 | 8; // interleaved float
    EXPECT_EQ(set(8, kInput, 0, mono), -10868);
    ASSERT_EQ(get(8, kInput, 0, f), 0);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    // Float, packed and non-interleaved is the one combination accepted. The format is accepted
    // with one channel, so the channel count may change.
    mono.mFormatFlags = 1 | 8 | 32;
    EXPECT_EQ(set(8, kInput, 0, mono), 0);
    ASSERT_EQ(get(8, kInput, 0, f), 0);
    EXPECT_EQ(f.mChannelsPerFrame, 1u);
    // Only element 0 exists, so element 3 gets a status distinct from the format refusals.
    EXPECT_EQ(set(8, kInput, 3, mono), -10877);

    // Latency in seconds at 44.1 kHz.
    double latency = -1.0;
    EXPECT_EQ(get(12, kGlobal, 0, latency), 0);
    EXPECT_GE(latency, 0.0);

    // Latency exists only in the global scope; the input scope gets the same status as the
    // wrong-scope requests elsewhere.
    EXPECT_EQ(get(12, kInput, 0, latency), -10866);

    int16_t layouts[8] = {};
    uint32_t layoutBytes = 0;
    ASSERT_EQ(get(13, kGlobal, 0, layouts, &layoutBytes), 0);
    ASSERT_GE(layoutBytes, 4u);
    // The list is pairs of 16-bit in/out channel counts, and the last pair is checked. For
    // example, 12 bytes hold 6 values, so indices 4 and 5.
    EXPECT_EQ(layouts[layoutBytes / 2 - 2], 2); // the widest layout is stereo in, stereo out
    EXPECT_EQ(layouts[layoutBytes / 2 - 1], 2);

    // An unknown property ID is refused with the status that other tests use for read-only or
    // missing properties.
    EXPECT_EQ(get(9999, kGlobal, 0, rate), -10879);
}

struct Heard
{
    std::vector<std::pair<uint32_t, uint32_t>> calls; // property, element
};
// Listener signature: refCon, unit, property, scope, element. The refCon is the Heard record
// passed at registration.
void listener(void* refCon, void*, uint32_t id, uint32_t, uint32_t element)
{
    static_cast<Heard*>(refCon)->calls.push_back({id, element});
}

TEST_F(Unit, ListenersHearOnlySuccessfulSets)
{
    Heard heard;
    auto proc = &listener;
    ASSERT_EQ(host.call(kAddListener, storage, {8, Host::w(reinterpret_cast<void*>(proc)), Host::w(&heard)}), 0);
    // The same proc and refCon are registered twice; the single call expected below shows the
    // duplicate does not cause a second notification.
    ASSERT_EQ(host.call(kAddListener, storage, {8, Host::w(reinterpret_cast<void*>(proc)), Host::w(&heard)}), 0);
    auhost::AudioStreamBasicDescription f{};
    ASSERT_EQ(get(8, kOutput, 0, f), 0);
    auto bad = f;
    // Only the bit depth differs from the format the unit reports, so the refusal comes from that
    // one field.
    bad.mBitsPerChannel = 16;
    EXPECT_EQ(set(8, kOutput, 0, bad), -10868);
    EXPECT_TRUE(heard.calls.empty());
    EXPECT_EQ(set(8, kOutput, 0, f), 0);
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].first, 8u);
}

// Mirrors the 64-bit layout of the host's parameter-info record; the static_assert below keeps the
// size the unit reports in step with it.
struct ParameterInfo
{
    char name[52];
    void* unitName;
    uint32_t clumpID;
    const void* cfNameString;
    uint32_t unit;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};

TEST_F(Unit, ParameterInfoRecord)
{
    static_assert(sizeof(ParameterInfo) == 104);
    ParameterInfo info{};
    uint32_t size = 0;
    ASSERT_EQ(get(4, kGlobal, 0, info, &size), 0);
    EXPECT_EQ(size, 104u);
    // Exact flag word expected for parameter 0, together with the 0..1 range.
    EXPECT_EQ(info.flags, 0xC8000010u);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_GT(std::strlen(info.name), 0u);
    ASSERT_NE(info.cfNameString, nullptr);
    CFRelease(info.cfNameString); // the flags hand the name to the host
    // An element past the parameter count is an element error; a non-global scope is a scope
    // error.
    EXPECT_EQ(get(4, kGlobal, 100000, info), -10877);
    EXPECT_EQ(get(4, kInput, 0, info), -10866);
}

TEST_F(Unit, ParametersAndSchedule)
{
    float v = -1.0f;
    EXPECT_EQ(host.call(kGetParameter, storage, {0, kGlobal, 0, Host::w(&v)}), 0);
    // Host::f packs the float's bits into an argument word; the final 0 is the buffer offset.
    EXPECT_EQ(host.call(kSetParameter, storage, {0, kGlobal, 0, Host::f(0.25f), 0}), 0);
    EXPECT_EQ(host.call(kGetParameter, storage, {0, kGlobal, 0, Host::w(&v)}), 0);
    EXPECT_NEAR(v, 0.25f, 1e-6);
    // An unknown parameter ID gets its own status, distinct from the property errors.
    EXPECT_EQ(host.call(kGetParameter, storage, {100000, kGlobal, 0, Host::w(&v)}), -10878);

    // Mirrors the host's 32-byte parameter event: scope, element, parameter, event type, frame
    // offset, value, then unused space.
    struct Event
    {
        uint32_t scope, element, parameter, type, offset;
        float value;
        uint64_t rest;
    };
    static_assert(sizeof(Event) == 32);
    Event events[2] = {{0, 0, 0, 2, 0, 0.9f, 0}, {0, 0, 0, 1, 0, 0.5f, 0}};
    // A lone type-2 event leaves the value read back at 0.25, so scheduling it changes nothing
    // visible until a render.
    EXPECT_EQ(host.call(kScheduleParameters, storage, {Host::w(&events[0]), 1}), 0);
    EXPECT_EQ(host.call(kGetParameter, storage, {0, kGlobal, 0, Host::w(&v)}), 0);
    EXPECT_NEAR(v, 0.25f, 1e-6);
    // With the type-1 event added, the read-back value is 0.5, so type-1 events are applied at
    // once.
    EXPECT_EQ(host.call(kScheduleParameters, storage, {Host::w(&events[0]), 2}), 0);
    EXPECT_EQ(host.call(kGetParameter, storage, {0, kGlobal, 0, Host::w(&v)}), 0);
    EXPECT_NEAR(v, 0.5f, 1e-6);
}

struct Input
{
    // pulls counts how many times the unit asked for input; value is the sine amplitude.
    int pulls = 0;
    float value = 0.5f;
};
// The block is the same on every pull, whatever the time stamp: buffer b gets value * sin(0.01 *
// (i + b)), so the right channel runs one sample ahead of the left.
int32_t supplyInput(void* refCon, uint32_t*, const auhost::AudioTimeStamp*, uint32_t, uint32_t frames,
                    auhost::AudioBufferList2* list)
{
    auto* in = static_cast<Input*>(refCon);
    ++in->pulls;
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
        for (uint32_t i = 0; i < frames; ++i)
            static_cast<float*>(list->mBuffers[b].mData)[i] = in->value * std::sin(0.01f * static_cast<float>(i + b));
    return 0;
}
// Global because the notify is registered with a null refCon; the test resets it before
// registering.
int notifications = 0;
int32_t renderNotify(void*, uint32_t* flags, const auhost::AudioTimeStamp*, uint32_t, uint32_t, auhost::AudioBufferList2*)
{
    // Adds the flag word of each call, so the total weights every notification by its flags.
    notifications += static_cast<int>(*flags);
    return 0;
}

TEST_F(Unit, RenderPullsInputOncePerTimeAndBypassPlaysItLate)
{
    Input input;
    auhost::AURenderCallbackStruct cb{&supplyInput, &input};
    ASSERT_EQ(set(23, kInput, 0, cb), 0);
    // Input callbacks can be set only in the input scope.
    ASSERT_EQ(set(23, kOutput, 0, cb), -10866);
    ASSERT_EQ(host.call(kInitialize, storage, {}), 0);
    notifications = 0;
    ASSERT_EQ(host.call(kAddRenderNotify, storage, {Host::w(reinterpret_cast<void*>(&renderNotify)), 0}), 0);

    std::vector<float> left(512), right(512);
    // Two one-channel buffers of 2048 bytes, that is 512 floats each.
    auhost::AudioBufferList2 list{2, {{1, 2048, left.data()}, {1, 2048, right.data()}}};
    auhost::AudioTimeStamp t{};
    // Flag 1 marks the sample time as valid; bad keeps flags 0 and is refused for that.
    t.mFlags = 1;
    uint32_t flags = 0;
    // No valid sample time: refused.
    auhost::AudioTimeStamp bad{};
    EXPECT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&bad), 0, 512, Host::w(&list)}), -10851);
    EXPECT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 1, 512, Host::w(&list)}), -10877);
    // 2048 frames exceeds the unit's frame limit. This and the two failures before it happen
    // before any notification, as the check below confirms.
    EXPECT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 2048, Host::w(&list)}), -10874);
    EXPECT_EQ(notifications, 0);
    ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 512, Host::w(&list)}), 0);
    // Same time stamp as the previous render, so the cached input is reused instead of pulled
    // again.
    ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 512, Host::w(&list)}), 0);
    EXPECT_EQ(input.pulls, 1);
    EXPECT_EQ(notifications, 2 * (4 + 8));
    for (float s : left)
        ASSERT_TRUE(std::isfinite(s));

    // Bypass reaches the render through the queue and plays the input one latency (606 frames) late.
    // The two renders at time 0 each processed the one pull, so 1024 frames went in before this block.
    ASSERT_EQ(set(21, kGlobal, 0, 1u), 0);
    t.mSampleTime = 512;
    ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 512, Host::w(&list)}), 0);
    EXPECT_EQ(input.pulls, 2);
    for (uint32_t i = 0; i < 512; ++i)
    {
        // Output sample i is input sample 1024 + i - 606 of the whole stream. Every pull repeats
        // one 512-frame block, so reduce modulo 512; for example, i = 0 gives 418.
        const float at = static_cast<float>((1024 + i - 606) % 512);
        ASSERT_EQ(left[i], 0.5f * std::sin(0.01f * at)) << i;
        ASSERT_EQ(right[i], 0.5f * std::sin(0.01f * (at + 1.0f))) << i;
    }
}

// There is no Initialize call, so render must work on a unit that was only opened.
TEST_F(Unit, RefusedRenderKeepsTheDrainedSettingsPending)
{
    Input input;
    auhost::AURenderCallbackStruct cb{&supplyInput, &input};
    ASSERT_EQ(set(23, kInput, 0, cb), 0);
    std::vector<float> left(1024), right(1024);
    auhost::AudioBufferList2 list{2, {{1, 4096, left.data()}, {1, 4096, right.data()}}};
    auhost::AudioTimeStamp t{};
    t.mFlags = 1;
    uint32_t flags = 0;
    // The first render is refused after the queue was drained; a smaller one then still runs.
    EXPECT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 4096, Host::w(&list)}), -10874);
    EXPECT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 1024, Host::w(&list)}), 0);
}

TEST_F(Unit, ShortHostCallbackRecordIsCopiedAsGiven)
{
    // A 32-byte record from an older host, at the end of what the host owns.
    auto* record = new auhost::HostCallbackInfo32{};
    EXPECT_EQ(host.call(kSetProperty, storage, {27, kGlobal, 0, Host::w(record), sizeof *record}), 0);
    delete record;
}

} // namespace

#include "main.h"
#include "random.h"

namespace {

// refCon is the array of channel vectors, and each block reads from the position given by the time
// stamp. For example, sample time 512 with 256 frames reads indices 512 to 767 of each channel.
int32_t supplyNoise(void* refCon, uint32_t*, const auhost::AudioTimeStamp* t, uint32_t, uint32_t frames,
                    auhost::AudioBufferList2* list)
{
    const auto* source = static_cast<const std::vector<float>*>(refCon);
    const size_t start = static_cast<size_t>(t->mSampleTime);
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
        for (uint32_t i = 0; i < frames; ++i)
            static_cast<float*>(list->mBuffers[b].mData)[i] = source[b][start + i];
    return 0;
}

// The unit's output equals the effect driven directly with the same settings, bit for bit.
TEST_F(Unit, RenderEqualsTheEffectDrivenDirectly)
{
    // 40 blocks of 256 frames give 10240 samples per channel.
    constexpr uint32_t kBlock = 256, kBlocks = 40;
    std::vector<float> source[2];
    testsupport::Lcg lcg(12345);
    for (auto& channel : source)
        for (uint32_t i = 0; i < kBlock * kBlocks; ++i)
            channel.push_back(static_cast<float>(lcg.next() >> 8) / 16777216.0f - 0.5f);
    // The array decays to a pointer to its first vector, which supplyNoise indexes by buffer
    // number.
    auhost::AURenderCallbackStruct cb{&supplyNoise, source};
    ASSERT_EQ(set(23, kInput, 0, cb), 0);
    // Parameter 1 is set before Initialize; the direct client receives the same value before its
    // reset so both start alike.
    ASSERT_EQ(host.call(kSetParameter, storage, {1, kGlobal, 0, Host::f(0.8f), 0}), 0);
    ASSERT_EQ(host.call(kInitialize, storage, {}), 0);

    auto* direct = nemra::makeClient<quiltra::QuiltraClient>();
    direct->setParameterFromHost(1, 0.8f);
    // Matches the unit's defaults seen above: 44100 Hz, a 1024-frame limit, two inputs and two
    // outputs.
    direct->resetFromHost(44100.0, 1024, 2, 2);

    float loudest = 0.0f;
    std::vector<float> left(kBlock), right(kBlock), dl(kBlock), dr(kBlock), il(kBlock), ir(kBlock);
    for (uint32_t k = 0; k < kBlocks; ++k)
    {
        auhost::AudioBufferList2 list{2, {{1, kBlock * 4, left.data()}, {1, kBlock * 4, right.data()}}};
        auhost::AudioTimeStamp t{};
        t.mFlags = 1;
        t.mSampleTime = k * kBlock;
        uint32_t flags = 0;
        ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, kBlock, Host::w(&list)}), 0);

        std::copy(source[0].begin() + k * kBlock, source[0].begin() + (k + 1) * kBlock, il.begin());
        std::copy(source[1].begin() + k * kBlock, source[1].begin() + (k + 1) * kBlock, ir.begin());
        float* ins[2] = {il.data(), ir.data()};
        float* outs[2] = {dl.data(), dr.data()};
        direct->processAudioFromHost(ins, outs, static_cast<int>(kBlock), nemra::TimeInfo{});
        // Byte comparison, so even a difference of one ULP or a NaN pattern fails.
        ASSERT_EQ(std::memcmp(left.data(), dl.data(), kBlock * 4), 0) << "block " << k;
        ASSERT_EQ(std::memcmp(right.data(), dr.data(), kBlock * 4), 0) << "block " << k;
        for (float s : left)
            loudest = std::max(loudest, std::fabs(s));
    }
    EXPECT_GT(loudest, 0.01f); // the comparison is over sound, not silence
    nemra::destroyAndFree(direct);
}

} // namespace

#include <thread>

namespace {

// Settings changed on a control thread reach a running render only through the message queue.
// A host may change settings any number of times while it renders nothing: no call waits for a
// render, and the next render runs with the latest settings.
TEST_F(Unit, SettingsChangedWithoutRenderingNeverWait)
{
    Input input;
    auhost::AURenderCallbackStruct cb{&supplyInput, &input};
    ASSERT_EQ(set(23, kInput, 0, cb), 0);
    ASSERT_EQ(host.call(kInitialize, storage, {}), 0);
    // The final iteration, i = 999, is odd, so bypass ends on and the frame limit ends at 256.
    for (uint32_t i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(set(21, kGlobal, 0, i & 1u), 0);
        ASSERT_EQ(set(14, kGlobal, 0, (i & 1u) != 0 ? 256u : 2048u), 0);
    }
    ASSERT_EQ(host.call(kReset, storage, {0, 0}), 0);
    // Last set: bypassed, 256 frames.
    std::vector<float> left(2048), right(2048);
    auhost::AudioBufferList2 list{2, {{1, 8192, left.data()}, {1, 8192, right.data()}}};
    auhost::AudioTimeStamp t{};
    t.mFlags = 1;
    uint32_t flags = 0;
    // 512 frames is above the 256-frame limit that the queued settings leave, so this render is
    // refused.
    EXPECT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 512, Host::w(&list)}), -10874);
    // Bypassed: the third block plays the first one latency (606 frames) late.
    for (double at : {0.0, 256.0, 512.0})
    {
        // Only the third block, covering stream frames 512 to 767, stays in left.
        t.mSampleTime = at;
        ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 256, Host::w(&list)}), 0);
    }
    // Output i is input i + 512 - 606 = i - 94. For i < 94 that is before the input began, so it
    // is silence; otherwise it is sin(0.01 * (i - 94)) from the first pulled block.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(left[i], i < 94 ? 0.0f : 0.5f * std::sin(0.01f * (static_cast<float>(i) - 94.0f))) << i;
    // After the render took them, settings go through the queue again, in order.
    ASSERT_EQ(set(14, kGlobal, 0, 2048u), 0);
    ASSERT_EQ(set(21, kGlobal, 0, 0u), 0);
    t.mSampleTime = 768;
    // 2048 frames is accepted only if the raised limit reached the render.
    ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 2048, Host::w(&list)}), 0);
    // With bypass off, the output at 100 differs from the dry input there, so the effect is
    // processing again.
    EXPECT_NE(left[100], 0.5f * std::sin(0.01f * 100.0f));
}

TEST_F(Unit, ControlChangesWhileRendering)
{
    Input input;
    auhost::AURenderCallbackStruct cb{&supplyInput, &input};
    ASSERT_EQ(set(23, kInput, 0, cb), 0);
    // Captures by reference, so the control thread sets properties through the same storage the
    // main thread renders with.
    std::thread control([&] {
        for (uint32_t i = 0; i < 200; ++i)
        {
            EXPECT_EQ(set(21, kGlobal, 0, i & 1u), 0);
            // The limit never falls below 512, so the 256-frame renders below must all succeed
            // whatever the interleaving.
            EXPECT_EQ(set(14, kGlobal, 0, (i & 2u) != 0 ? 512u : 1024u), 0);
            EXPECT_EQ(set(2, kGlobal, 0, (i & 4u) != 0 ? 48000.0 : 44100.0), 0);
        }
    });
    std::vector<float> left(256), right(256);
    // Sample times advance by 256 each block, so every render is a new time and pulls fresh input.
    for (uint32_t k = 0; k < 200; ++k)
    {
        auhost::AudioBufferList2 list{2, {{1, 1024, left.data()}, {1, 1024, right.data()}}};
        auhost::AudioTimeStamp t{};
        t.mFlags = 1;
        t.mSampleTime = k * 256.0;
        uint32_t flags = 0;
        ASSERT_EQ(host.call(kRender, storage, {Host::w(&flags), Host::w(&t), 0, 256, Host::w(&list)}), 0);
    }
    // Joined only after all renders, so settings keep arriving during rendering.
    control.join();
}

} // namespace
