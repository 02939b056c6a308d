// Changes made on a stopped transport (the effect has heard only exact zeros since the host set it
// up): the effect then sounds exactly as one set up with those settings, as every later export does.

#include <memory>

#include "common.h"
#include "idlecases.h"

namespace v2h::test {
namespace {

using testsupport::IdleChange;

// An effect driven as a VST2 host does: programs and parameters set from the host's own thread
// between audio calls.
class Vst2Driver : public testsupport::IdleDriver
{
public:
    Vst2Driver(const Library& library, double rate) : _plugin(library, _host), _rate(rate) {}

    void start() override { _plugin.prepare(_rate, testsupport::kIdleBlock); }
    void apply(const IdleChange& c) override
    {
        if (c.preset >= 0)
            _plugin.dispatch(op::setProgram, 0, c.preset);
        else
            _plugin.effect->setParameter(_plugin.effect, c.param, float(c.value));
    }
    void play(const Planar& input, Planar& output) override
    {
        const Planar out = runBlocks(_plugin, input, {testsupport::kIdleBlock}, Plugin::Path::replacing);
        for (size_t c = 0; c < 2; ++c)
            output[c].insert(output[c].end(), out[c].begin(), out[c].end());
    }

private:
    Host _host;
    Plugin _plugin;
    double _rate;
};

TEST(Vst2Idle, ChangesOnAStoppedTransportSoundAsAnEffectSetUpWithThem)
{
    Library library{kLibrary};
    ASSERT_NE(library.entry(), nullptr) << library.error();
    testsupport::runIdleCases([&] { return std::make_unique<Vst2Driver>(library, 44100.0); }, 44100.0);
}

} // namespace
} // namespace v2h::test
