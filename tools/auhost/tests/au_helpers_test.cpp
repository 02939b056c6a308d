// The Audio Unit client's pure rules, case by case: the parameter block, CanDo, the stream-format
// checks, scheduled parameter events, note bytes, four-character codes and the packed reset word.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "nemra/au/helpers.h"

namespace {

using namespace nemra::au;

// Tests the pure helpers of the Audio Unit client one rule at a time, each against hand-built
// bytes or a table of cases. Raw memory is laid out as the helpers expect: a parameter block, a
// stream format and a scheduled-event array. The test then checks what the helper reads back or
// decides. The stream-format test starts every case from the format `renderStreamFormat` builds
// and changes one field. Each table row carries its own expectation, and a failing row reports its
// selector, name or input through the streamed message.
TEST(AUHelpers, ParameterBlockWordsFollowTheInstance)
{
    // Sixteen leading bytes, then three 8-byte words: word i is read at offset 16 + 8*i, so words
    // 0, 1 and 2 sit at 16, 24 and 32.
    alignas(8) uint8_t block[16 + 8 * 3] = {};
    const uint64_t first = 0x1122334455667788u;
    const float value = -0.375f;
    std::memcpy(block + 16, &first, 8);
    // Only the first 4 bytes of word 1 hold the float; the rest stay zero.
    std::memcpy(block + 24, &value, 4);
    void* pointer = block;
    // The pointer's own bytes are stored, so `blockPointer` must give back the block's address.
    std::memcpy(block + 32, &pointer, 8);
    EXPECT_EQ(blockWord(block, 0), first);
    EXPECT_EQ(blockU32(block, 0), 0x55667788u); // the low half of the word
    EXPECT_EQ(blockFloat(block, 1), value);
    EXPECT_EQ(blockPointer<uint8_t>(block, 2), block);
}

TEST(AUHelpers, CanDoAnswersTheDispatchedSelectors)
{
    struct Case
    {
        int16_t selector;
        int32_t plain, withMidi;
    };
    // Each row gives a selector and the expected answer without and with MIDI. The music-device
    // selectors answer 1 only when MIDI is taken. The open, CanDo and unlisted numbers answer 0
    // either way.
    const Case cases[] = {
        {kComponentOpenSelect, 0, 0},       {kComponentCanDoSelect, 0, 0},
        {0, 0, 0},                          {kAudioUnitInitializeSelect, 1, 1},
        {kAudioUnitSetParameterSelect, 1, 1}, {8, 0, 0},
        {kAudioUnitResetSelect, 1, 1},      {kAudioUnitRemovePropertyListenerSelect, 1, 1},
        {12, 0, 0},                         {13, 0, 0},
        {kAudioUnitRenderSelect, 1, 1},     {kAudioUnitScheduleParametersSelect, 1, 1},
        {kAudioUnitRemovePropertyListenerWithUserDataSelect, 0, 0},
        {0x13, 0, 0},                       {0x100, 0, 0},
        {kMusicDeviceMIDIEventSelect, 0, 1}, {kMusicDeviceStopNoteSelect, 0, 1},
        {0x107, 0, 0},                      {kAudioUnitCarbonViewCreateSelect, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(canDoSelector(c.selector, false), c.plain) << c.selector;
        EXPECT_EQ(canDoSelector(c.selector, true), c.withMidi) << c.selector;
    }
}

TEST(AUHelpers, StreamFormatChecks)
{
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const AudioStreamBasicDescription good = renderStreamFormat(48000.0, 2);
    EXPECT_EQ(good.formatID, 0x6C70636Du);
    EXPECT_EQ(good.formatFlags, 1u | 8u | 32u);
    EXPECT_EQ(good.bytesPerPacket, 4u);
    EXPECT_EQ(good.bytesPerFrame, 4u);
    EXPECT_EQ(good.bitsPerChannel, 32u);
    struct Case
    {
        const char* what;
        void (*change)(AudioStreamBasicDescription&);
        bool fits, renderable;
    };
    // `fits` and `renderable` are judged separately. For example, a packed integer format still
    // fits the bus but cannot be rendered. A zero, negative, negative-infinite or NaN rate is
    // accepted, while a positive infinite rate fails the bus check.
    const Case cases[] = {
        {"the unit's own format", [](AudioStreamBasicDescription&) {}, true, true},
        {"one channel", [](AudioStreamBasicDescription& f) { f.channelsPerFrame = 1; }, true, true},
        {"no channels", [](AudioStreamBasicDescription& f) { f.channelsPerFrame = 0; }, false, true},
        {"more channels than the bus", [](AudioStreamBasicDescription& f) { f.channelsPerFrame = 3; }, false, true},
        {"channel count past int32", [](AudioStreamBasicDescription& f) { f.channelsPerFrame = 0x80000001u; }, false, true},
        {"not linear PCM", [](AudioStreamBasicDescription& f) { f.formatID = 0x61616320u; }, false, true},
        {"packed integer", [](AudioStreamBasicDescription& f) { f.formatFlags = 8u | 32u; }, true, false},
        {"neither float nor packed", [](AudioStreamBasicDescription& f) { f.formatFlags = 32u; }, false, false},
        {"interleaved float", [](AudioStreamBasicDescription& f) { f.formatFlags = 1u | 8u; }, true, false},
        {"64-bit float", [](AudioStreamBasicDescription& f) { f.bitsPerChannel = 64; f.bytesPerFrame = 8; }, true, false},
        {"8 bytes per frame", [](AudioStreamBasicDescription& f) { f.bytesPerFrame = 8; }, true, false},
        {"rate 0 keeps the rate", [](AudioStreamBasicDescription& f) { f.sampleRate = 0.0; }, true, true},
        {"negative rate keeps the rate", [](AudioStreamBasicDescription& f) { f.sampleRate = -1.0; }, true, true},
        {"negative infinite rate", [](AudioStreamBasicDescription& f) { f.sampleRate = -inf; }, true, true},
        {"infinite rate", [](AudioStreamBasicDescription& f) { f.sampleRate = inf; }, false, true},
        {"NaN rate", [](AudioStreamBasicDescription& f) { f.sampleRate = nan; }, true, true},
    };
    for (const Case& c : cases)
    {
        // Each case copies the good format, so exactly one field differs from a format that passes
        // both checks.
        AudioStreamBasicDescription f = good;
        c.change(f);
        EXPECT_EQ(streamFormatFitsBus(f, 2), c.fits) << c.what;
        EXPECT_EQ(streamFormatRenderable(f), c.renderable) << c.what;
    }
    EXPECT_FALSE(streamFormatFitsBus(renderStreamFormat(44100.0, 1), 0)); // a bus without channels
}

TEST(AUHelpers, ChannelLayoutTags)
{
    // Mono and stereo get their own tag in the high 16 bits with the channel count in the low
    // bits.
    EXPECT_EQ(channelLayoutTag(1), (100u << 16) | 1u);
    EXPECT_EQ(channelLayoutTag(2), (101u << 16) | 2u);
    // Any other count, zero and negative included, gives the same fallback tag.
    for (int32_t n : {0, 3, 8, -1})
        EXPECT_EQ(channelLayoutTag(n), 0xFFFF0000u) << n;
}

TEST(AUHelpers, ScheduledParameterEventsAtAnyAlignment)
{
    // Two events, the array one byte off 8-byte alignment: an immediate one and a ramp.
    alignas(8) uint8_t storage[1 + 64] = {};
    // The events start one byte past an 8-byte boundary, so the reader must not rely on aligned
    // loads.
    uint8_t* events = storage + 1;
    // Each event takes 32 bytes: the parameter is at byte 8, the type at byte 12 and the value at
    // byte 20. The first 8 bytes stay zero.
    const auto put = [&](uint32_t index, uint32_t parameter, uint32_t type, float value) {
        const uint32_t head[4] = {0, 0, parameter, type};
        std::memcpy(events + 32 * index, head, sizeof head);
        std::memcpy(events + 32 * index + 20, &value, 4);
    };
    put(0, 7, 1, 0.25f);
    put(1, 3, 2, 0.75f);
    const ScheduledParameter a = readScheduledParameter(events, 0);
    EXPECT_TRUE(a.immediate);
    EXPECT_EQ(a.parameter, 7u);
    EXPECT_EQ(a.value, 0.25f);
    // Type 2 reads as not immediate; only the parameter is checked here, not the value.
    const ScheduledParameter b = readScheduledParameter(events, 1);
    EXPECT_FALSE(b.immediate);
    EXPECT_EQ(b.parameter, 3u);
}

TEST(AUHelpers, NoteParametersAsMidiBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float in;
        uint8_t out;
    } cases[] = {{0.0f, 0}, {-3.0f, 0}, {nan, 0}, {-inf, 0}, {0.99f, 0}, {60.0f, 60}, {60.9f, 60},
                 {126.99f, 126}, {127.0f, 127}, {300.0f, 127}, {inf, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(midiDataByte(c.in), c.out) << c.in;
}

} // namespace
