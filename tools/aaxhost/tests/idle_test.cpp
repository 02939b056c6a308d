// Changes made on a stopped transport (the instance has heard only exact zeros since the host set it
// up): the instance then sounds exactly as one set up with those settings, as every later bounce does.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../host.h"
#include "idlecases.h"

namespace ah {
namespace {

using testsupport::IdleChange;
using testsupport::Planar;

// An instance driven as an AAX host does: presets arrive as their chunks, parameters by identifier.
class AaxDriver : public testsupport::IdleDriver
{
public:
    AaxDriver(Session& session, const std::vector<PresetFile>& presets, float rate)
        : _plugin(session, 2, 2, rate), _presets(presets)
    {
        EXPECT_EQ(_plugin.initialize(), 0);
    }

    void start() override { _plugin.resetFields(); }
    void apply(const IdleChange& c) override
    {
        if (c.preset >= 0)
        {
            const std::vector<uint8_t>& file = _presets[size_t(c.preset)].bytes;
            EXPECT_EQ(_plugin.setChunk(std::vector<uint8_t>(file.begin() + 56, file.end())), 0); // past the file's header
        }
        else
            EXPECT_EQ(_plugin.set(std::to_string(c.param), c.value), 0);
    }
    void play(const Planar& input, Planar& output) override
    {
        const int block = testsupport::kIdleBlock;
        std::vector<float> in[2] = {std::vector<float>(size_t(block)), std::vector<float>(size_t(block))};
        std::vector<float> out[2] = {std::vector<float>(size_t(block)), std::vector<float>(size_t(block))};
        for (size_t at = 0; at < input[0].size(); at += size_t(block))
        {
            for (size_t c = 0; c < 2; ++c)
                std::copy_n(input[c].begin() + std::ptrdiff_t(at), block, in[c].begin());
            float* ins[2] = {in[0].data(), in[1].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            _plugin.transport->position = _position;
            _plugin.render(ins, outs, block);
            _position += block;
            for (size_t c = 0; c < 2; ++c)
                output[c].insert(output[c].end(), out[c].begin(), out[c].end());
        }
    }

private:
    Instance _plugin;
    const std::vector<PresetFile>& _presets;
    int64_t _position = 0;
};

TEST(AAXIdle, ChangesOnAStoppedTransportSoundAsAnInstanceSetUpWithThem)
{
    Session session(QUILTRA_AAX_BUNDLE);
    ASSERT_TRUE(session.library.ok());
    const std::vector<PresetFile> presets = enumeratePresets(session.library);
    ASSERT_EQ(presets.size(), 10u);
    ASSERT_TRUE(session.start()) << session.error;
    testsupport::runIdleCases([&] { return std::make_unique<AaxDriver>(session, presets, 48000.0f); }, 48000.0);
    session.shutdown();
    EXPECT_EQ(session.heldReferences(), std::vector<std::string>{});
}

} // namespace
} // namespace ah
