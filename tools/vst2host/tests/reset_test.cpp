// A reset clears every trace of what was played before it: after a program change and a reset, the
// effect sounds exactly as a fresh one on that program.

#include "common.h"

namespace v2h::test {
namespace {

TEST(Vst2Reset, AfterAProgramChangeAndAResetTheEffectSoundsAsAFreshOne)
{
    Library library{kLibrary};
    ASSERT_NE(library.entry(), nullptr) << library.error();
    const Planar before = testSignal(2, 44100 * 3, 7);
    const Planar input = testSignal(2, 44100 * 4, 99);
    struct Way
    {
        const char* name;
        void (*reset)(Plugin&);
    } ways[] = {
        {"mains off and on", [](Plugin& p) { p.dispatch(op::mainsChanged, 0, 0); p.dispatch(op::mainsChanged, 0, 1); }},
        {"rate set again", [](Plugin& p) { p.prepare(44100.0, 512); }},
        {"block size", [](Plugin& p) { p.dispatch(op::setBlockSize, 0, 333); p.dispatch(op::setBlockSize, 0, 512); }},
    };
    const std::pair<int, int> changes[] = {{1, 3}, {3, 0}, {5, 8}, {0, 9}};
    for (const auto& [a, b] : changes)
    {
        Host host;
        Plugin fresh(library, host);
        fresh.dispatch(op::setProgram, 0, b);
        fresh.prepare(44100.0, 512);
        const Planar expected = runBlocks(fresh, input, {512}, Plugin::Path::replacing);
        for (const Way& way : ways)
        {
            SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b) + ", " + way.name);
            Plugin used(library, host);
            used.dispatch(op::setProgram, 0, a);
            used.prepare(44100.0, 512);
            runBlocks(used, before, {512}, Plugin::Path::replacing);
            used.dispatch(op::setProgram, 0, b);
            way.reset(used);
            EXPECT_TRUE(sameBits(runBlocks(used, input, {512}, Plugin::Path::replacing), expected));
        }
    }
}

// A host that saves parameters one by one and sets them back on reopening (there is no chunk) gets
// exactly the sound it saved, defaults included; and a value set back as it was read changes nothing.
TEST(Vst2Reset, ParametersSetBackAsTheyWereReadChangeNothing)
{
    Library library{kLibrary};
    ASSERT_NE(library.entry(), nullptr) << library.error();
    Host host;
    Plugin p(library, host);
    for (int program = -1; program < kPrograms; ++program)
    {
        SCOPED_TRACE(program);
        if (program >= 0)
            p.dispatch(op::setProgram, 0, program);
        for (int i = 0; i < kParams; ++i)
        {
            const float v = p.effect->getParameter(p.effect, i);
            const std::string shown = p.text(op::getParamDisplay, i);
            p.effect->setParameter(p.effect, i, v);
            EXPECT_EQ(p.effect->getParameter(p.effect, i), v) << i;
            EXPECT_EQ(p.text(op::getParamDisplay, i), shown) << i;
        }
    }

    // Reopening: a fresh effect given every value the first one reports sounds as the first one.
    const Planar input = testSignal(2, 44100 * 2, 5);
    for (int program : {-1, 0, 4})
    {
        SCOPED_TRACE(program);
        Plugin saved(library, host), reopened(library, host);
        if (program >= 0)
            saved.dispatch(op::setProgram, 0, program);
        for (int i = 0; i < kParams; ++i)
            reopened.effect->setParameter(reopened.effect, i, saved.effect->getParameter(saved.effect, i));
        saved.prepare(44100.0, 512);
        reopened.prepare(44100.0, 512);
        EXPECT_TRUE(sameBits(runBlocks(reopened, input, {512}, Plugin::Path::replacing),
                             runBlocks(saved, input, {512}, Plugin::Path::replacing)));
    }
}

} // namespace
} // namespace v2h::test
