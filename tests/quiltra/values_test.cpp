// The values the effect's parameters hold, as hosts, presets and saved states hand them over: a value
// set back as it was read changes nothing, in double or in single precision; the default comes back
// exactly from a preset or a state that holds it; and every way to a value gives the same value.

#include <gtest/gtest.h>

#include <memory>

#include "harness.h"
#include "nemra/client/preset.h"

namespace quiltra::test {
namespace {

// The plain value a parameter holds, whatever its kind.
double plain(nemra::Parameter* p)
{
    if (auto* f = dynamic_cast<nemra::FloatParameter*>(p))
        return f->value();
    if (auto* i = dynamic_cast<nemra::IntegerParameter*>(p))
        return double(i->value());
    return static_cast<nemra::BoolParameter*>(p)->value() ? 1.0 : 0.0;
}

struct Client
{
    QuiltraClient* c = nemra::makeClient<QuiltraClient>();
    ~Client() { nemra::destroyAndFree(c); }
    std::vector<double> values() const
    {
        std::vector<double> v;
        for (int j = 0; j < c->paramCount(); ++j)
            v.push_back(plain(c->param(j)));
        return v;
    }
};

TEST(ParameterValues, SetBackAsReadChangesNothingForEveryParameterAndPreset)
{
    Client x;
    for (int preset = -1; preset < x.c->bank()->presetCount(); ++preset)
    {
        SCOPED_TRACE(preset);
        if (preset >= 0)
            x.c->bank()->applyPreset(preset);
        const std::vector<double> before = x.values();
        for (int j = 0; j < x.c->paramCount(); ++j)
        {
            nemra::Parameter* p = x.c->param(j);
            p->setFromHost(p->getForHost());                        // VST3, AAX
            x.c->setParameterFromHost(j, float(p->getForHost()));   // VST2, Audio Unit, the VST3 queue
            EXPECT_EQ(plain(p), before[size_t(j)]) << p->name().ptr;
        }
    }
}

TEST(ParameterValues, EveryWayToAValueGivesTheSameValue)
{
    // The defaults: a fresh client, the default preset, a state that holds the defaults, and the
    // host's default normalised value all give the parameters' own defaults exactly.
    Client fresh;
    const std::vector<double> defaults = fresh.values();
    for (int j = 0; j < fresh.c->paramCount(); ++j)
    {
        if (auto* f = dynamic_cast<nemra::FloatParameter*>(fresh.c->param(j)))
        {
            EXPECT_EQ(defaults[size_t(j)], f->defaultValue()) << j;
        }
    }
    nemra::Buffer<uint8_t> chunk = fresh.c->bank()->getStateChunkFromCurrentState();
    {
        Client changed;
        changed.c->bank()->applyPreset(3);
        changed.c->bank()->loadStateChunk(chunk.ptr, chunk.length);
        EXPECT_EQ(changed.values(), defaults);
        changed.c->bank()->applyPreset(0);
        EXPECT_EQ(changed.values(), defaults) << "the default preset";
        changed.c->bank()->applyPreset(3);
        for (int j = 0; j < changed.c->paramCount(); ++j)
            changed.c->param(j)->setFromHost(changed.c->param(j)->getNormalizedDefault());
        EXPECT_EQ(changed.values(), defaults) << "the default normalised values";
    }
    std::free(chunk.ptr);

    // A preset reached from any other preset, and from its own saved state, holds the same values.
    for (int b = 0; b < fresh.c->bank()->presetCount(); ++b)
    {
        Client direct;
        direct.c->bank()->applyPreset(b);
        nemra::Buffer<uint8_t> saved = direct.c->bank()->getStateChunkFromCurrentState();
        for (int a = 0; a < fresh.c->bank()->presetCount(); ++a)
        {
            Client via;
            via.c->bank()->applyPreset(a);
            via.c->bank()->applyPreset(b);
            EXPECT_EQ(via.values(), direct.values()) << a << " -> " << b;
            Client restored;
            restored.c->bank()->applyPreset(a);
            restored.c->bank()->loadStateChunk(saved.ptr, saved.length);
            EXPECT_EQ(restored.values(), direct.values()) << a << " then the state of " << b;
        }
        std::free(saved.ptr);
    }
}

} // namespace
} // namespace quiltra::test
