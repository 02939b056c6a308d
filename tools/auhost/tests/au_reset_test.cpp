// A host resets a unit (the Reset selector) at unchanged sizes after every export and whenever its
// transport jumps: the render after it makes no heap call on the render thread, however often it
// comes. A new sample rate does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heapcount.h"
#include "random.h"
#include "unit.h"

namespace {

using auhost::Unit;
namespace scope = auhost::scope;

constexpr uint32_t kRenderCallback = 23, kStreamFormat = 8;

TEST(AUReset, TheRenderAfterAResetAtUnchangedSizesMakesNoHeapCall)
{
    if (!testsupport::heapCallsVisible())
        GTEST_SKIP() << "this build does not count heap calls";
    Unit unit{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(unit.open());
    auhost::PlanarSource source;
    testsupport::Lcg lcg(31);
    source.channels.assign(2, std::vector<float>(512 * 40));
    for (auto& channel : source.channels)
        for (float& x : channel)
            x = lcg.bipolar() * 0.5f;
    ASSERT_EQ(unit.set(kRenderCallback, scope::input, 0, source.callbackRecord()), 0);
    ASSERT_EQ(unit.set(kStreamFormat, scope::input, 0, Unit::format(2, 44100.0)), 0);
    ASSERT_EQ(unit.set(kStreamFormat, scope::output, 0, Unit::format(2, 44100.0)), 0);
    ASSERT_EQ(unit.call(auhost::selector::initialize, {}), 0);

    std::vector<float> l(512), r(512);
    double time = 0.0;
    auto heapCallsOfARender = [&] {
        float* outs[2] = {l.data(), r.data()};
        testsupport::ThreadHeapCalls calls;
        EXPECT_EQ(unit.render(time, 512, outs, 2), 0);
        time += 512;
        return calls.count();
    };
    for (int k = 0; k < 8; ++k)
        heapCallsOfARender();
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(unit.call(auhost::selector::reset, {scope::global, 0}), 0);
        EXPECT_EQ(heapCallsOfARender(), 0);
        EXPECT_EQ(heapCallsOfARender(), 0);
    }
    ASSERT_EQ(unit.set(kStreamFormat, scope::output, 0, Unit::format(2, 48000.0)), 0);
    EXPECT_GT(heapCallsOfARender(), 0); // the count sees the unit's own calls
}

} // namespace
