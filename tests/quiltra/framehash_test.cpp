// What the editor shows, pinned bit for bit: the hash of a whole frame and of the frame after a knob's
// parameter changes, in three states of the editor. Any change to the drawing code that moves a single
// byte of the picture fails here.
//
// The lit picture depends on the processor's reciprocal-square-root estimate (it differs between
// processor makers) and on the C library's long double power, so the pinned values hold for the
// processors and the library they were taken with: the test recognises them by a fingerprint of the
// estimate. Elsewhere it checks only that two editors in the same state show the same picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "editor.h"
#include "paramindex.h"
#include "pixelhash.h"

namespace quiltra {
namespace {

using test::OpenEditor;

uint64_t hashOf(const std::vector<nemra::RGBA>& px)
{
    return testsupport::fnv1a(px.data(), px.size());
}

enum class State
{
    fresh,             // the editor as it opens
    gateWithSaturation, // a factory preset, saturation on, drums played through it
    amountHeld,        // the Amount knob held by the mouse with its hint showing, other settings moved
};

void setNormalized(OpenEditor& e, int index, double v)
{
    e.client->param(index)->setFromHost(v);
}

void prepare(OpenEditor& e, State s)
{
    switch (s)
    {
    case State::fresh:
        break;
    case State::gateWithSaturation:
    {
        nemra::PresetBank* bank = e.client->bank();
        int preset = -1;
        for (int i = 0; i < bank->presetCount(); ++i)
            if (std::string(bank->presetAt(i)->name()) == "DRUMS Acoustic Gate")
                preset = i;
        ASSERT_GE(preset, 0);
        bank->applyPreset(preset);
        setNormalized(e, paramSaturation, 1.0);
        e.play(test::drums(44100, 1.5));
        break;
    }
    case State::amountHeld:
        setNormalized(e, paramHP, 0.8);
        setNormalized(e, paramOversampling, 0.5);
        e.play(test::drums(44100, 0.5, 2, 7));
        ASSERT_TRUE(e.window->click(543, 208));
        e.window->move(543, 208);
        e.window->move(543, 220, nemra::MouseState{true});
        break;
    }
    for (int k = 0; k < 40; ++k)
        e.window->frame();
}

struct Hashes
{
    uint64_t full, afterKnob;
};

Hashes picture(State s)
{
    OpenEditor e;
    prepare(e, s);
    Hashes h{};
    e.editor->setDirtyWhole();
    e.window->frame();
    h.full = hashOf(e.screen());
    setNormalized(e, paramGain, 0.62);
    e.window->frame();
    h.afterKnob = hashOf(e.screen());
    return h;
}

struct Pinned
{
    State state;
    const char* name;
    Hashes expected;
};

// Taken with the reference estimate (testsupport::pinnedPicturesHold).
const Pinned kPinned[] = {
    {State::fresh, "fresh", {0x7593d8abcdfc5bc4ull, 0x92421506ae077c5dull}},
    {State::gateWithSaturation, "gate-with-saturation", {0xc0d95aa0c5195d15ull, 0x54798867f3775ea4ull}},
    {State::amountHeld, "amount-held", {0x1b45604f7027285cull, 0x5847886ec7128b5dull}},
};

TEST(QuiltraEditorFrames, FullFrameAndKnobFrameKeepTheirBytes)
{
    const bool pinned = testsupport::pinnedPicturesHold();
    std::printf("reciprocal-square-root fingerprint 0x%016llx\n",
                static_cast<unsigned long long>(testsupport::rsqrtFingerprint()));
    for (const Pinned& p : kPinned)
    {
        SCOPED_TRACE(p.name);
        const Hashes h = picture(p.state);
        std::printf("%-22s full 0x%016llx  after knob 0x%016llx\n", p.name, static_cast<unsigned long long>(h.full),
                    static_cast<unsigned long long>(h.afterKnob));
        EXPECT_NE(h.full, h.afterKnob);
        if (pinned)
        {
            EXPECT_EQ(h.full, p.expected.full);
            EXPECT_EQ(h.afterKnob, p.expected.afterKnob);
        }
        else
        {
            const Hashes again = picture(p.state);
            EXPECT_EQ(h.full, again.full);
            EXPECT_EQ(h.afterKnob, again.afterKnob);
        }
    }
}

} // namespace
} // namespace quiltra
