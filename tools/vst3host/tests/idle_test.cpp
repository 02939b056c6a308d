// Changes made on a stopped transport (the plug-in has heard only exact zeros since the host set it
// up): the plug-in then sounds exactly as one set up with those settings, as every later export does.

#include <memory>

#include <gtest/gtest.h>

#include "blocks.h"
#include "idlecases.h"

namespace vh {
namespace {

using testsupport::IdleChange;

// An instance driven as a VST3 host does: changes reach it in the next process call's parameter queues.
class Vst3Driver : public testsupport::IdleDriver
{
public:
    Vst3Driver(Factory* factory, double rate) : _plugin(factory), _rate(rate)
    {
        EXPECT_EQ(_plugin.initialize(), result::ok);
    }
    ~Vst3Driver() override { EXPECT_TRUE(_plugin.teardown()); }

    void start() override { ASSERT_EQ(_plugin.prepare(2, _rate, testsupport::kIdleBlock), result::ok); }
    void apply(const IdleChange& c) override
    {
        if (c.preset >= 0)
            _changes.add(999, _plugin.presetNormalized(c.preset));
        else
            _changes.add(ParamID(c.param), c.value);
        _pending = true;
    }
    void play(const Planar& input, Planar& output) override
    {
        const Planar out = processBlocks(_plugin, input, _pending ? &_changes : nullptr);
        _changes.clear();
        _pending = false;
        for (size_t c = 0; c < 2; ++c)
            output[c].insert(output[c].end(), out[c].begin(), out[c].end());
    }

private:
    Instance _plugin;
    double _rate;
    ParameterChanges _changes;
    bool _pending = false;
};

TEST(Vst3Idle, ChangesOnAStoppedTransportSoundAsAPluginSetUpWithThem)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    for (double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        testsupport::runIdleCases([&] { return std::make_unique<Vst3Driver>(module.factory(), rate); }, rate);
    }
}

} // namespace
} // namespace vh
