// A host gives the plug-in its fields again (ResetFieldData) at unchanged sizes whenever it re-initialises
// the instance: the plug-in resets at the next render, which then makes no heap call on the audio
// thread, however often it comes. A new sample rate does.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../host.h"
#include "heapcount.h"
#include "random.h"

namespace ah {
namespace {

TEST(AAXReset, TheRenderAfterAResetAtUnchangedSizesMakesNoHeapCall)
{
    if (!testsupport::heapCallsVisible())
        GTEST_SKIP() << "this build does not count heap calls";
    Session session(QUILTRA_AAX_BUNDLE);
    ASSERT_TRUE(session.library.ok());
    ASSERT_TRUE(session.start()) << session.error;
    {
        Instance plugin(session, 2, 2, 44100.0f);
        ASSERT_EQ(plugin.initialize(), 0);
        std::vector<float> in[2] = {std::vector<float>(512), std::vector<float>(512)};
        std::vector<float> out[2] = {std::vector<float>(512), std::vector<float>(512)};
        testsupport::Lcg lcg(21);
        auto heapCallsOfABlock = [&] {
            for (auto& channel : in)
                for (float& x : channel)
                    x = float(lcg.bipolarDouble() * 0.5);
            float* ins[2] = {in[0].data(), in[1].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            testsupport::ThreadHeapCalls calls;
            plugin.render(ins, outs, 512);
            return calls.count();
        };
        for (int k = 0; k < 8; ++k)
            heapCallsOfABlock();
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE(round);
            plugin.resetFields();
            EXPECT_EQ(heapCallsOfABlock(), 0);
            EXPECT_EQ(heapCallsOfABlock(), 0);
        }
        plugin.controller->sampleRate = 96000.0f;
        EXPECT_GT(heapCallsOfABlock(), 0); // the count sees the plug-in's own calls
    }
    session.shutdown();
    EXPECT_EQ(session.heldReferences(), std::vector<std::string>{});
}

} // namespace
} // namespace ah
