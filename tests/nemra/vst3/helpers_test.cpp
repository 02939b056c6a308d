/*
 * Unit tests for the VST3 helper functions. They cover text widening and narrowing between char
 * and TChar, preset index and channel arithmetic, latency and tail values, first-bus access, the
 * layout search, last-point reads from a parameter queue, the state stream format with its refusal
 * cases, and the platform's interface identifiers and result codes. MemStream supplies an
 * in-memory stream that can be made to fail on tell, stop writing after a limit, or report an end
 * that differs from its bytes.
 */
#include "nemra/vst3/helpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memstream.h"

namespace nemra::vst3 {
namespace {

using testing::MemStream;

// Builds a u16string from at most n TChars and stops at the first zero, so fields that may lack a
// terminator can be compared whole.
std::u16string u16(const TChar* s, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i < n && s[i] != 0; ++i)
        out.push_back(s[i]);
    return out;
}

TEST(Vst3Text, WideningKeepsByteValuesAndAlwaysTerminates)
{
    TChar out[4];
    // Five bytes go into four slots, so three are copied and the last slot takes the terminator;
    // 0xE9 comes through as the value 0xE9, byte by byte, not decoded.
    widenText(out, 4, "\xE9" "ab" "cd", 5);
    EXPECT_EQ(out[0], 0xE9);
    EXPECT_EQ(out[1], u'a');
    EXPECT_EQ(out[2], u'b');
    EXPECT_EQ(out[3], 0);

    TChar field[4];
    widenField(field, 4, "wxyz!", 5); // a fixed field: no terminator when full
    EXPECT_EQ(u16(field, 4), u"wxyz");
    // The copy stops at the embedded zero and the slots after it are zero too, although the source
    // continues with "zz".
    widenField(field, 4, "a\0zz", 4);
    EXPECT_EQ(field[1], 0);
    EXPECT_EQ(field[2], 0);
}

TEST(Vst3Text, NarrowingTakesLowBytesUpToZeroOrLimit)
{
    const TChar text[] = {u'1', 0x0132, u'.', u'5', 0, u'9'};
    char out[16];
    // Copying stops at the zero at index 4, so the count is 4; 0x0132 keeps only its low byte
    // 0x32.
    EXPECT_EQ(narrowText(out, sizeof out, text, 6), 4u);
    EXPECT_STREQ(out, "1\x32.5");
    EXPECT_EQ(narrowText(out, sizeof out, text, 2), 2u);
    // A 3-byte output holds two characters plus the terminator, so 2 are reported even though the
    // source has more.
    EXPECT_EQ(narrowText(out, 3, text, 6), 2u); // cut to fit with its terminator
    EXPECT_EQ(narrowText(out, sizeof out, nullptr, 6), 0u);
}

TEST(Vst3Text, HostNameIsCutAndNonAsciiReadsAsQuestionMark)
{
    std::vector<TChar> name(200, u'r');
    name[1] = 0x00E9;
    name[2] = 127;
    char out[128];
    // 200 characters into 128 bytes give 127 characters and a terminator; both 0xE9 and 127 become
    // '?'.
    hostNameFromUtf16(out, sizeof out, name.data(), name.size());
    EXPECT_EQ(std::strlen(out), 127u);
    EXPECT_EQ(out[1], '?');
    EXPECT_EQ(out[2], '?');
    EXPECT_EQ(out[3], 'r');

    const TChar reaper[] = {u'R', u'E', u'A', u'P', u'E', u'R', 0, u'x'};
    hostNameFromUtf16(out, sizeof out, reaper, 8);
    EXPECT_STREQ(out, "REAPER");
    // The earlier call left 'r' at index 100, so this checks that the rest of the buffer is
    // cleared, not just terminated.
    EXPECT_EQ(out[100], 0);
}

TEST(Vst3Values, PresetIndexOfNormalisedValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double v;
        int32 last;
        int32 index;
    } cases[] = {
        {0.0, 9, 0}, {0.05, 9, 0}, {0.1, 9, 1}, {0.45, 9, 4}, {0.999, 9, 9}, {1.0, 9, 9}, {2.0, 9, 9}, {inf, 9, 9},
        {nan, 9, 0}, {-0.5, 9, 0}, {-inf, 9, 0}, {0.7, 0, 0}, {0.5, 1, 1}, {0.49, 1, 0},
    };
    // By the table, NaN and negatives give 0, anything at or above 1 gives last, a last of 0
    // always gives 0, and with last 9 the value 0.45 lands on 4 and 0.1 on 1.
    for (const Case& c : cases)
        EXPECT_EQ(presetIndexFromNormalized(c.v, c.last), c.index) << "v " << c.v << " last " << c.last;
}

TEST(Vst3Values, ArrangementsAndChannels)
{
    EXPECT_EQ(channelCountOf(0), 0);
    EXPECT_EQ(channelCountOf(kMono), 1);
    EXPECT_EQ(channelCountOf(1), 1);
    EXPECT_EQ(channelCountOf(kStereo), 2);
    // The count is the number of set bits: 0x3F has six.
    EXPECT_EQ(channelCountOf(0x3F), 6);
    EXPECT_EQ(defaultArrangement(0), 0u);
    EXPECT_EQ(defaultArrangement(1), 1u);
    EXPECT_EQ(defaultArrangement(2), 3u);
    // n channels give the low n bits set, so 2 gives 3; 64 gives all bits set instead of
    // overflowing a shift.
    EXPECT_EQ(defaultArrangement(64), ~uint64_t(0));
}

TEST(Vst3Values, LatencyRestartComparesTheRateAsStored)
{
    EXPECT_TRUE(latencyRestartNeeded(44100.0, -42.0f));
    EXPECT_FALSE(latencyRestartNeeded(44100.0, 44100.0f));
    EXPECT_TRUE(latencyRestartNeeded(48000.0, 44100.0f));
    // An odd rate that float cannot hold exactly does not ask again on every set-up.
    EXPECT_FALSE(latencyRestartNeeded(1234.5678, float(1234.5678)));
    // A NaN stored rate never compares equal, so it always asks for a restart, as -42 does.
    EXPECT_TRUE(latencyRestartNeeded(44100.0, std::numeric_limits<float>::quiet_NaN()));
}

TEST(Vst3Values, TailSamples)
{
    EXPECT_EQ(tailSamplesFor(48000.0f, 0.5f), 24000u);
    EXPECT_EQ(tailSamplesFor(44100.0f, 2.0f), 88200u);
    // 1234.5678 times 2 is about 2469.14, which becomes 2469.
    EXPECT_EQ(tailSamplesFor(1234.5678f, 2.0f), 2469u);
    EXPECT_EQ(tailSamplesFor(44100.0f, 0.0f), 0u);
    EXPECT_EQ(tailSamplesFor(44100.0f, -1.0f), 0u);
    EXPECT_EQ(tailSamplesFor(44100.0f, std::numeric_limits<float>::quiet_NaN()), 0u);
    // A product beyond the int32 range is held at 2147483647 rather than wrapping.
    EXPECT_EQ(tailSamplesFor(1e30f, 2.0f), 2147483647u);
}

TEST(Vst3Buses, FirstBusOfProcessCall)
{
    float a[4] = {}, b[4] = {};
    float* channels[2] = {a, b};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    EXPECT_EQ(firstBusChannelCount(&bus, 1), 2);
    EXPECT_EQ(firstBusChannel(&bus, 1, 1), b);
    // Index 2 is past the two announced channels and -1 is below them; both give null instead of
    // reading outside the array.
    EXPECT_EQ(firstBusChannel(&bus, 1, 2), nullptr);
    EXPECT_EQ(firstBusChannel(&bus, 1, -1), nullptr);
    EXPECT_EQ(firstBusChannelCount(&bus, 0), 0);
    EXPECT_EQ(firstBusChannelCount(nullptr, 1), 0);
    bus.numChannels = -3;
    // A negative channel count reads as zero channels.
    EXPECT_EQ(firstBusChannelCount(&bus, 1), 0);
    bus.numChannels = 2;
    bus.channelBuffers32 = nullptr; // channels announced without buffers read as missing
    EXPECT_EQ(firstBusChannel(&bus, 1, 0), nullptr);
}

TEST(Vst3Buses, LayoutSearchTakesTheFirstMatch)
{
    struct L
    {
        int32 inputCount, outputCount;
    } layouts[] = {{1, 1}, {2, 2}, {2, 2}};
    EXPECT_EQ(findLayout(layouts, 3, 1, 1), 0);
    // Layouts 1 and 2 are equal; the search returns the lower index, 1.
    EXPECT_EQ(findLayout(layouts, 3, 2, 2), 1);
    EXPECT_EQ(findLayout(layouts, 3, 1, 2), -1);
    EXPECT_EQ(findLayout(layouts, 0, 1, 1), -1);
}

// Test queue with a fixed parameter id and a list of values; addRef and release return a constant
// because instances live on the stack.
class Queue final : public IParamValueQueue
{
public:
    ParamID id = 7;
    std::vector<double> points;
    bool failRead = false;
    tresult NEMRA_VST3_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 NEMRA_VST3_API addRef() override { return 1; }
    uint32 NEMRA_VST3_API release() override { return 1; }
    ParamID NEMRA_VST3_API getParameterId() override { return id; }
    int32 NEMRA_VST3_API getPointCount() override { return int32(points.size()); }
    // The offset reported is the point's index; failRead makes every read fail, so a failure after
    // a valid count can be tested.
    tresult NEMRA_VST3_API getPoint(int32 i, int32* offset, ParamValue* v) override
    {
        if (failRead || i < 0 || size_t(i) >= points.size())
            return kResultFalse;
        *offset = i;
        *v = points[size_t(i)];
        return kResultOk;
    }
    tresult NEMRA_VST3_API addPoint(int32, ParamValue, int32*) override { return kResultFalse; }
};

TEST(Vst3Queues, OnlyTheLastPointCounts)
{
    Queue q;
    q.id = 998;
    q.points = {0.9, 0.2};
    ParamID id = 0;
    ParamValue v = -1;
    // With points {0.9, 0.2} only the value at index 1, 0.2, is returned, together with the
    // queue's id.
    ASSERT_TRUE(readLastPoint(&q, &id, &v));
    EXPECT_EQ(id, 998u);
    EXPECT_EQ(v, 0.2);
    q.failRead = true;
    EXPECT_FALSE(readLastPoint(&q, &id, &v));
    q.failRead = false;
    q.points.clear();
    // An empty queue has no last point to read, so the call fails.
    EXPECT_FALSE(readLastPoint(&q, &id, &v));
    EXPECT_FALSE(readLastPoint(nullptr, &id, &v));
}

TEST(Vst3StateStream, RoundTrip)
{
    const uint8_t chunk[] = {0x0B, 0x20, 0xBA, 0x92, 1, 2, 3};
    MemStream s;
    ASSERT_EQ(writeStateStream(&s, true, chunk, sizeof chunk), kResultOk);
    // The layout written is a zero byte, the bypass byte, then the chunk bytes unchanged.
    EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0, 1, 0x0B, 0x20, 0xBA, 0x92, 1, 2, 3}));

    // Rewinds the stream so the read starts at the header.
    s.pos = 0;
    Buffer<uint8_t> read;
    int bypass = -1;
    ASSERT_EQ(readStateStream(&s, &bypass, read), kResultOk);
    EXPECT_EQ(bypass, 1);
    ASSERT_EQ(read.length, sizeof chunk);
    EXPECT_EQ(0, std::memcmp(read.ptr, chunk, sizeof chunk));
    resizeBuffer(read, 0);
}

TEST(Vst3StateStream, RefusedStreams)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int64 claimedExtra;
        bool failTell;
        int bypassRead;
    } cases[] = {
        {"empty", {}, 0, false, -1},
        {"version 1", {1, 0, 9, 9}, 0, false, -1},
        {"no bypass byte", {0}, 0, false, -1},
        {"nothing after the header", {0, 1}, 0, false, 1},
        {"shorter than it claims", {0, 0, 9, 9, 9}, 10, false, 0},
        {"end before the position", {0, 2, 9}, -5, false, 1},
        {"tell fails", {0, 1, 9}, 0, true, 1},
    };
    // Bypass starts at -9: an expected -1 shows readStateStream set bypass to -1 before giving up,
    // while 0 or 1 shows the bypass byte was read first; in every case no chunk buffer is left
    // behind.
    for (const Case& c : cases)
    {
        MemStream s(c.bytes);
        s.claimedExtra = c.claimedExtra;
        s.failTell = c.failTell;
        Buffer<uint8_t> chunk;
        int bypass = -9;
        EXPECT_EQ(readStateStream(&s, &bypass, chunk), kResultFalse) << c.what;
        EXPECT_EQ(bypass, c.bypassRead) << c.what;
        EXPECT_EQ(chunk.ptr, nullptr) << c.what;
    }
    Buffer<uint8_t> chunk;
    int bypass = 0;
    // A null stream is refused as well.
    EXPECT_EQ(readStateStream(nullptr, &bypass, chunk), kResultFalse);
}

TEST(Vst3StateStream, ShortWriteIsAFailure)
{
    const uint8_t chunk[8] = {};
    MemStream s;
    s.writeLimit = 5;
    // A limit of 5 lets the two header bytes through but cuts the 8-byte chunk; a limit of 1 stops
    // inside the header. Both count as failure.
    EXPECT_EQ(writeStateStream(&s, false, chunk, sizeof chunk), kResultFalse);
    MemStream t;
    t.writeLimit = 1;
    EXPECT_EQ(writeStateStream(&t, false, chunk, sizeof chunk), kResultFalse);
    EXPECT_EQ(writeStateStream(nullptr, false, chunk, sizeof chunk), kResultFalse);
}

TEST(Vst3Abi, IdentifiersInThePlatformByteOrder)
{
    // IComponent: E831FF31 F2D54301 928EBBEE 25697802
    const uint8_t windows[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    // Against the layout above, the first four bytes and the next two pairs are reversed; the last
    // eight bytes are the same. Each platform must accept only its own layout.
    const uint8_t others[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_TRUE(iidIComponent.matches(kComCompatible ? windows : others));
    EXPECT_FALSE(iidIComponent.matches(kComCompatible ? others : windows));
    // kResultFalse is 1 on both branches; the other codes differ by platform.
    EXPECT_EQ(kResultFalse, 1);
    if (kComCompatible)
    {
        EXPECT_EQ(uint32_t(kNoInterface), 0x80004002u);
        EXPECT_EQ(uint32_t(kInvalidArgument), 0x80070057u);
        EXPECT_EQ(uint32_t(kNotImplemented), 0x80004001u);
    }
    else
    {
        EXPECT_EQ(kNoInterface, -1);
        EXPECT_EQ(kInvalidArgument, 2);
        EXPECT_EQ(kNotImplemented, 3);
    }
}

} // namespace
} // namespace nemra::vst3
