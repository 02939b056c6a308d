// Changes made on a stopped transport (the unit has rendered only exact zeros since the host set it
// up): the unit then sounds exactly as one set up with those settings, as every later bounce does.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "idlecases.h"
#include "unit.h"

namespace {

using auhost::Unit;
using testsupport::IdleChange;
using testsupport::Planar;
namespace scope = auhost::scope;

constexpr uint32_t kRenderCallback = 23, kStreamFormat = 8, kPresentPreset = 36;

struct AUPreset
{
    int32_t number;
    const void* name;
};

// The input of one play, pulled by the unit at sample times from `base` on.
struct Source
{
    const Planar* input = nullptr;
    double base = 0.0;

    static int32_t callback(void* refCon, uint32_t*, const auhost::AudioTimeStamp* t, uint32_t, uint32_t frames,
                            auhost::AudioBufferList2* list)
    {
        auto* self = static_cast<Source*>(refCon);
        const auto from = static_cast<size_t>(t->mSampleTime - self->base);
        for (uint32_t b = 0; b < list->mNumberBuffers && b < 2; ++b)
        {
            auto* to = static_cast<float*>(list->mBuffers[b].mData);
            for (uint32_t i = 0; i < frames; ++i)
                to[i] = (*self->input)[b][from + i];
        }
        return 0;
    }
};

// A unit driven as an Audio Unit host does: the present preset and parameters set from the host's
// thread, the input pulled through the render callback.
class AuDriver : public testsupport::IdleDriver
{
public:
    explicit AuDriver(double rate)
    {
        EXPECT_TRUE(_unit.open());
        EXPECT_EQ(_unit.set(kRenderCallback, scope::input, 0, auhost::AURenderCallbackStruct{&Source::callback, &_source}), 0);
        EXPECT_EQ(_unit.set(kStreamFormat, scope::input, 0, Unit::format(2, rate)), 0);
        EXPECT_EQ(_unit.set(kStreamFormat, scope::output, 0, Unit::format(2, rate)), 0);
    }

    void start() override { EXPECT_EQ(_unit.call(auhost::selector::initialize, {}), 0); }
    void apply(const IdleChange& c) override
    {
        if (c.preset >= 0)
            EXPECT_EQ(_unit.set(kPresentPreset, scope::global, 0, AUPreset{c.preset, nullptr}), 0);
        else
            EXPECT_EQ(_unit.setParameter(uint32_t(c.param), float(c.value)), 0);
    }
    void play(const Planar& input, Planar& output) override
    {
        const uint32_t block = testsupport::kIdleBlock;
        _source.input = &input;
        _source.base = _time;
        std::vector<float> l(block), r(block);
        for (size_t at = 0; at < input[0].size(); at += block)
        {
            float* outs[2] = {l.data(), r.data()};
            ASSERT_EQ(_unit.render(_time, block, outs, 2), 0);
            _time += block;
            output[0].insert(output[0].end(), l.begin(), l.end());
            output[1].insert(output[1].end(), r.begin(), r.end());
        }
    }

private:
    Unit _unit{QUILTRA_AU_LIBRARY};
    Source _source;
    double _time = 0.0;
};

TEST(AUIdle, ChangesOnAStoppedTransportSoundAsAUnitSetUpWithThem)
{
    testsupport::runIdleCases([] { return std::make_unique<AuDriver>(44100.0); }, 44100.0);
}

} // namespace
