#include "nemra/pbrwidgets/knob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {

using Events = std::vector<std::string>;

struct KnobFixture : Fixture
{
    explicit KnobFixture(box2i pos = box2i{0, 0, 60, 60}, double value = 0.5)
    {
        floatParam()->setFromHost(value);
        knob = mallocNew<UIKnob>(context, floatParam());
        knob->position = pos;
        pullPBR();
        host.clear();
    }
    ~KnobFixture() { destroyAndFree(knob); }

    // A press at the knob's centre, the drag it starts, the moves, the release, as the tree does it.
    void drag(std::initializer_list<std::pair<int, int>> moves, MouseState mstate = {})
    {
        ASSERT_TRUE(knob->onMouseClick(30, 30, 0, false, {}));
        context->dragged = knob;
        knob->onBeginDrag();
        for (auto [y, dy] : moves)
            knob->onMouseDrag(30, y, 0, dy, mstate);
        knob->onStopDrag();
        context->dragged = nullptr;
    }

    UIKnob* knob;
};

} // namespace

TEST(Knob, DragSensitivityWithAndWithoutTheFineModifiers)
{
    struct Case
    {
        MouseState mstate;
        double expected;
    } cases[] = {{{}, 0.25}, {widget_test::withCtrl(), 0.475}, {widget_test::withShift(), 0.475}};
    for (const Case& c : cases)
    {
        KnobFixture f; // H = 60, sensivity 0.25, value 0.5
        f.drag({{40, 30}, {70, 30}}, c.mstate);
        EXPECT_NEAR(f.floatParam()->getNormalized(), c.expected, 1e-6);
        ASSERT_GE(f.host.events.size(), 3u);
        EXPECT_EQ(f.host.events.front(), "begin 0");
        EXPECT_EQ(f.host.events.back(), "end 0");
        EXPECT_EQ(f.host.events, (Events{"begin 0", "set 0", "set 0", "end 0"}));
    }
}

TEST(Knob, CrossPointHoldsTheEndUntilThePointerComesBack)
{
    KnobFixture f(box2i{0, 0, 40, 40}, 0.1);
    f.knob->sensivity(1.0f);
    f.knob->onMouseClick(20, 20, 0, false, {});
    f.knob->onBeginDrag();
    f.knob->onMouseDrag(20, 30, 0, 20, {}); // new = 0.1 - 0.5 = -0.4
    EXPECT_EQ(f.floatParam()->getNormalized(), 0.0);
    EXPECT_EQ(f.knob->crosspointMin, 30.0f);
    f.knob->onMouseDrag(20, 35, 0, -3, {}); // below the crossing: ignored whatever dy
    f.knob->onMouseDrag(20, 31, 0, -10, {});
    EXPECT_EQ(f.floatParam()->getNormalized(), 0.0);
    f.knob->onMouseDrag(20, 25, 0, -5, {}); // back above it
    EXPECT_NEAR(f.floatParam()->getNormalized(), 0.125, 1e-6);
    EXPECT_EQ(f.knob->crosspointMin, std::numeric_limits<float>::infinity());

    // The top end the same way; the release clears the crossing for the next drag.
    f.knob->onMouseDrag(20, 0, 0, -60, {});
    EXPECT_EQ(f.floatParam()->getNormalized(), 1.0);
    EXPECT_EQ(f.knob->crosspointMax, 0.0f);
    f.knob->onMouseDrag(20, -5, 0, 4, {});
    EXPECT_EQ(f.floatParam()->getNormalized(), 1.0);
    f.knob->onStopDrag();
    EXPECT_EQ(f.knob->crosspointMax, -std::numeric_limits<float>::infinity());
    f.knob->onBeginDrag();
    f.knob->onMouseDrag(20, -5, 0, 4, {});
    EXPECT_LT(f.floatParam()->getNormalized(), 1.0);
    f.knob->onStopDrag();
}

TEST(Knob, AltClickAndDoubleClickSetTheDefaultInsideTheDiscOnly)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        KnobFixture f(box2i{0, 0, 60, 60}, 0.9);
        const bool doubleClick = kind == 0;
        const MouseState mstate = doubleClick ? MouseState{} : widget_test::withAlt();
        EXPECT_FALSE(f.knob->onMouseClick(1, 1, 0, doubleClick, mstate)); // a corner: outside the disc
        EXPECT_TRUE(f.host.events.empty());
        EXPECT_TRUE(f.knob->onMouseClick(30, 30, 0, doubleClick, mstate));
        EXPECT_EQ(f.host.events, (Events{"begin 0", "set 0", "end 0"}));
        EXPECT_FLOAT_EQ(f.host.values.back(), 0.5f);
    }
    KnobFixture f(box2i{0, 0, 60, 60}, 0.9);
    EXPECT_TRUE(f.knob->onMouseClick(30, 30, 0, false, {})); // a plain click only starts a drag
    EXPECT_TRUE(f.host.events.empty());
    EXPECT_TRUE(f.knob->containsPoint(30, 1));
    EXPECT_FALSE(f.knob->containsPoint(30, -1));

    // Alt held while dragging sets the default at every move.
    f.drag({{31, 50}, {32, 1}}, widget_test::withAlt());
    EXPECT_EQ(f.floatParam()->getNormalized(), 0.5);
    EXPECT_EQ(f.host.events, (Events{"begin 0", "set 0", "end 0"}));
}

TEST(Knob, HostChangesMarkItDirty)
{
    KnobFixture f(box2i{5, 6, 45, 46});
    f.floatParam()->setFromHost(0.2);
    EXPECT_EQ(f.pullPBR(), std::vector<box2i>{f.knob->position});
}

TEST(Knob, TrailIsLitFromTheBaseToTheValueAndBrighterWhileDragged)
{
    KnobFixture f(box2i{0, 0, 61, 61}, 1.0);
    f.knob->style = static_cast<KnobStyle>(7); // no depth shape: only trail, body and LEDs
    f.knob->ledCount = 0;
    auto topOfTrail = [&](bool dragged) {
        f.context->dragged = dragged ? f.knob : nullptr;
        Maps maps(61, 61, RGBA{0, 0, 0, 0});
        maps.render(*f.knob);
        EXPECT_EQ(maps.depth(30, 30).l, 20000); // the depth map is left alone
        return maps.diffuse(30, 3);             // in the ring r1 = 25.9 .. r2 = 29.6 around (30, 30)
    };
    EXPECT_EQ(topOfTrail(false), f.knob->trailDiffuseLit);
    RGBA bright = f.knob->trailDiffuseLit;
    bright.a = 255; // 192 doubled, capped
    EXPECT_EQ(topOfTrail(true), bright);
    f.knob->trailDiffuseLit.a = 100;
    EXPECT_EQ(topOfTrail(true).a, 200);

    // Negative values in their own colour from the value up to the base.
    f.knob->baseAngle = 0;
    f.knob->useTrailDiffuseNegative = true;
    f.floatParam()->setFromHost(0.25);
    f.context->dragged = nullptr;
    EXPECT_LT(f.knob->getValueAngle(), f.knob->getBaseAngle());
    Maps maps(61, 61, RGBA{0, 0, 0, 0});
    maps.render(*f.knob);
    EXPECT_EQ(maps.diffuse(16, 6), f.knob->trailDiffuseNegative); // about 30 degrees left of the top
    EXPECT_EQ(maps.diffuse(57, 30), f.knob->trailDiffuseUnlit); // right of the centre: not lit
}

TEST(Knob, BodyGlowsWhileHoveredAndOneLEDSitsAtTheValue)
{
    KnobFixture f(box2i{0, 0, 61, 61}, 0.5);
    f.knob->ledCount = 1;
    f.knob->style = KnobStyle::cone;
    f.knob->onMouseMove(30, 30, 0, 0, {});
    EXPECT_TRUE(f.knob->mouseOverDisc);
    Maps maps(61, 61, RGBA{0, 0, 0, 0}, 0);
    maps.render(*f.knob);
    EXPECT_EQ(maps.diffuse(30, 30).a, 30);
    EXPECT_EQ(maps.material(30, 30), f.knob->knobMaterial);
    // Value 0.5 points up: the LED centre is 0.8 R above the knob's centre, R = 22.875.
    const float R = 61 * 0.5f * 0.75f;
    const int ly = static_cast<int>(std::lround(30 - R * 0.8f));
    EXPECT_GT(maps.depth(30, ly).l, 60000);
    EXPECT_LT(maps.depth(30 + 6, ly).l, 65000); // lr = 0.127 R = 2.9: nothing 6 pixels aside
    EXPECT_EQ(maps.material(30, ly), (RGBA{128, 128, 255, 255}));

    f.knob->onMouseExit();
    EXPECT_FALSE(f.knob->mouseOverDisc);
    Maps idle(61, 61, RGBA{0, 0, 0, 0}, 0);
    idle.render(*f.knob);
    EXPECT_EQ(idle.diffuse(30, 30).a, 0);
}

TEST(Knob, DragAnimationEasesAndRequestsRedraws)
{
    KnobFixture f;
    f.context->dragged = f.knob;
    f.knob->onAnimate(0.015, 0.015);
    EXPECT_NEAR(f.knob->dragAnimation, 1 - std::exp(-40 * 0.015), 1e-6);
    EXPECT_FALSE(f.pullPBR().empty());
    for (int i = 0; i < 200; ++i)
        f.knob->onAnimate(0.015, 0);
    f.pullPBR();
    f.knob->onAnimate(0.015, 0); // settled: no redraw
    EXPECT_TRUE(f.pullPBR().empty());
    f.context->dragged = nullptr;
}

// The LED radius is ledRadiusMin (1 - f) + ledRadiusMax f with f = 2 |t - pi| / pi - 1, from 1 at the
// LED on the value to -1 opposite: with the editor's 0.05 and 0.1, four LEDs have radii 0.1 R,
// 0.05 R, 0 and 0.05 R. Each LED's glow weight on the diffuse map is
// (1 - d^2 / lr^2) x 255 at distance d from its centre.
TEST(Knob, LEDRadiusBlendsBetweenItsTwoTerms)
{
    KnobFixture f(box2i{0, 0, 121, 121}, 0.5); // the value points up
    f.knob->ledCount = 4;
    f.knob->ledRadiusMin = 0.05f;
    f.knob->ledRadiusMax = 0.1f;
    f.knob->ledDiffuseUnlit = RGBA{255, 140, 220, 255}; // the weight shows in the alpha channel
    f.knob->style = static_cast<KnobStyle>(7);
    Maps maps(121, 121, RGBA{0, 0, 0, 0});
    maps.render(*f.knob);

    const double pi = 3.14159265358979323846;
    const double c = 60.0, R = 121 * 0.5 * 0.75, dist = 0.8 * R;
    struct LED
    {
        double t, radius; // in body radii
    };
    for (const LED& led : {LED{0, 0.1}, LED{pi / 2, 0.05}, LED{pi, 0.0}, LED{3 * pi / 2, 0.05}})
    {
        SCOPED_TRACE(led.t);
        const double f2 = 2 * std::fabs(led.t - pi) / pi - 1;
        ASSERT_NEAR(std::max(0.0, 0.05 * (1 - f2) + 0.1 * f2), led.radius, 1e-12);
        const double lr = led.radius * R;
        const double lx = c + std::sin(led.t) * dist, ly = c - std::cos(led.t) * dist;
        const int px0 = int(std::lround(lx)), py0 = int(std::lround(ly));
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
            {
                const int px = px0 + dx, py = py0 + dy;
                const double d2 = (px - lx) * (px - lx) + (py - ly) * (py - ly);
                const int w = lr * lr > d2 ? int((1 - d2 / (lr * lr)) * 255 + 0.5) : 0;
                const int alpha = (255 * w * 32897) >> 23; // blended over the body's alpha 0
                EXPECT_NEAR(maps.diffuse(px, py).a, alpha, 1) << px << "," << py;
            }
    }
}
