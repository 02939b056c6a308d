// Property scopes and statuses of libquiltra's Audio Unit, each probed through nemraAUEntryPoint.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "infocase.h"
#include "unit.h"

namespace {

using auhost::Host;
using auhost::Unit;
namespace scope = auhost::scope;
namespace sel = auhost::selector;
constexpr uint32_t kOtherScope = 3;

struct Scopes : ::testing::Test
{
    Unit unit{QUILTRA_AU_LIBRARY};
    void SetUp() override { ASSERT_TRUE(unit.open()); }

    uint32_t channels(uint32_t scopeOf)
    {
        auhost::AudioStreamBasicDescription f{};
        EXPECT_EQ(unit.get(8, scopeOf, 0, f), 0);
        return f.mChannelsPerFrame;
    }
    double rate()
    {
        double r = 0;
        EXPECT_EQ(unit.get(2, scope::global, 0, r), 0);
        return r;
    }
};

// Status, size and writability of the stream format, element count and the set-only properties in
// every scope; a get of a set-only property writes nothing.
TEST_F(Scopes, GetTable)
{
    using Case = auhost::InfoCase;
    const Case cases[] = {
        {8, scope::global, 0, 0, 40, 1},    {8, scope::global, 1, -10877, 0, 0}, {8, scope::input, 0, 0, 40, 1},
        {8, scope::output, 1, -10877, 0, 0}, {8, kOtherScope, 0, -10877, 0, 0},  {11, scope::global, 0, 0, 4, 0},
        {11, kOtherScope, 0, 0, 4, 0},       {11, 7, 3, 0, 4, 0},                {1, scope::global, 0, 0, 16, 1},
        {1, scope::output, 0, -10866, 0, 0}, {23, scope::global, 0, 0, 16, 1},   {23, scope::input, 0, 0, 16, 1},
        {23, scope::input, 1, -10877, 0, 0}, {23, scope::output, 0, -10866, 0, 0}, {23, kOtherScope, 0, -10866, 0, 0},
        {27, scope::global, 0, 0, 40, 1},    {27, scope::input, 0, -10866, 0, 0}, {27, scope::output, 0, -10866, 0, 0},
    };
    for (const Case& c : cases)
    {
        auhost::expectInfo(unit, c);

        // A get with room for the record answers the same and writes only what the property holds.
        uint8_t data[64];
        std::memset(data, 0xAB, sizeof data);
        uint32_t size = 64;
        EXPECT_EQ(unit.call(sel::getProperty, {c.id, c.scope, c.element, Host::w(data), Host::w(&size)}), c.status)
            << c.id << " scope " << c.scope;
        if (c.id == 1 || c.id == 23 || c.id == 27)
        {
            for (uint8_t byte : data)
                ASSERT_EQ(byte, 0xAB) << c.id << " scope " << c.scope;
        }
    }

    uint32_t count = 9;
    ASSERT_EQ(unit.get(11, kOtherScope, 0, count), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(unit.get(11, scope::global, 0, count), 0);
    EXPECT_EQ(count, 1u);
}

// In the global scope the stream format is the output bus's, for get and set.
TEST_F(Scopes, GlobalStreamFormatIsTheOutputBus)
{
    ASSERT_EQ(unit.set(8, scope::global, 0, Unit::format(1, 48000.0)), 0);
    EXPECT_EQ(channels(scope::output), 1u);
    EXPECT_EQ(channels(scope::global), 1u);
    EXPECT_EQ(channels(scope::input), 2u);
    EXPECT_EQ(rate(), 48000.0);
    EXPECT_EQ(unit.set(8, scope::global, 1, Unit::format(2, 48000.0)), -10877);
    EXPECT_EQ(unit.set(8, kOtherScope, 0, Unit::format(2, 48000.0)), -10877);
}

// A channel count past 2^31 is refused as too many channels, on either side, not read as a negative one.
TEST_F(Scopes, StreamFormatWithAHugeChannelCount)
{
    for (uint32_t scopeOf : {scope::input, scope::output})
        for (uint32_t count : {0x80000000u, 0x80000001u, 0xFFFFFFFFu})
        {
            auto f = Unit::format(1, 48000.0);
            f.mChannelsPerFrame = count;
            EXPECT_EQ(unit.set(8, scopeOf, 0, f), -10879) << count;
            EXPECT_EQ(channels(scopeOf), 2u) << count;
            EXPECT_EQ(rate(), 44100.0) << count;
        }
}

// A stream format without a usable rate keeps the rate and is accepted; a format the bus cannot take
// is refused with -10879, and one it could take in a sample form the render does not work on with
// -10868. A refusal keeps the bus's channel count.
TEST_F(Scopes, StreamFormatRefusals)
{
    for (double r : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()})
    {
        ASSERT_EQ(unit.set(8, scope::input, 0, Unit::format(1, r)), 0) << r;
        EXPECT_EQ(rate(), 44100.0) << r;
        EXPECT_EQ(channels(scope::input), 1u) << r;
    }
    ASSERT_EQ(unit.set(8, scope::input, 0, Unit::format(2, 44100.0)), 0);

    struct Case
    {
        const char* what;
        void (*change)(auhost::AudioStreamBasicDescription&);
        int32_t status;
    };
    const Case cases[] = {
        {"format ID", [](auhost::AudioStreamBasicDescription& f) { f.mFormatID = 0x61616320u; }, -10879},
        {"no channels", [](auhost::AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 0; }, -10879},
        {"three channels", [](auhost::AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 3; }, -10879},
        {"neither float nor packed", [](auhost::AudioStreamBasicDescription& f) { f.mFormatFlags = 32; }, -10879},
        {"infinite rate",
         [](auhost::AudioStreamBasicDescription& f) { f.mSampleRate = std::numeric_limits<double>::infinity(); }, -10879},
        {"16-bit packed integers",
         [](auhost::AudioStreamBasicDescription& f) {
             f.mFormatFlags = 8 | 32;
             f.mBitsPerChannel = 16;
             f.mBytesPerFrame = f.mBytesPerPacket = 2;
         },
         -10868},
        {"interleaved float", [](auhost::AudioStreamBasicDescription& f) { f.mFormatFlags = 1 | 8; }, -10868},
    };
    for (const Case& c : cases)
    {
        auto f = Unit::format(1, 96000.0);
        c.change(f);
        EXPECT_EQ(unit.set(8, scope::input, 0, f), c.status) << c.what;
        EXPECT_EQ(channels(scope::input), 2u) << c.what;
        EXPECT_EQ(rate(), 44100.0) << c.what;
    }

    // Once initialised with a stereo output, a mono input has no layout (1 in, 2 out).
    ASSERT_EQ(unit.set(8, scope::output, 0, Unit::format(2, 44100.0)), 0);
    ASSERT_EQ(unit.call(sel::initialize, {}), 0);
    EXPECT_EQ(unit.set(8, scope::input, 0, Unit::format(1, 44100.0)), -10879);
    EXPECT_EQ(unit.set(8, scope::global, 0, Unit::format(1, 44100.0)), -10879);
}

int transportCalls = 0;
int32_t transportState(void*, uint8_t* playing, uint8_t*, double* sample, uint8_t*, double*, double*)
{
    ++transportCalls;
    *playing = 1;
    *sample = 1000.0;
    return 0;
}

// The render callback is set in the input scope only; the host callbacks in the global scope only,
// other scopes accept them and change nothing.
TEST_F(Scopes, SetRenderCallbackAndHostCallbacksScopes)
{
    auhost::PlanarSource source;
    source.channels = {std::vector<float>(256, 0.25f), std::vector<float>(256, 0.25f)};
    EXPECT_EQ(unit.set(23, scope::global, 0, source.callbackRecord()), -10866);
    EXPECT_EQ(unit.set(23, scope::output, 0, source.callbackRecord()), -10866);
    EXPECT_EQ(unit.set(23, scope::input, 1, source.callbackRecord()), -10877);
    ASSERT_EQ(unit.set(23, scope::input, 0, source.callbackRecord()), 0);

    auhost::HostCallbackInfo32 callbacks{nullptr, nullptr, nullptr, &transportState};
    EXPECT_EQ(unit.set(27, scope::input, 0, callbacks), 0);
    EXPECT_EQ(unit.set(27, scope::output, 0, callbacks), 0);
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    transportCalls = 0;
    ASSERT_EQ(unit.render(0, 256, outs, 2), 0);
    EXPECT_EQ(source.pulls, 1);
    EXPECT_EQ(transportCalls, 0);
    ASSERT_EQ(unit.set(27, scope::global, 0, callbacks), 0);
    ASSERT_EQ(unit.render(256, 256, outs, 2), 0);
    EXPECT_EQ(transportCalls, 1);
}

} // namespace
