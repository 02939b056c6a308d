// The element tree: hit order, focus and drag, moves, keys, draw lists, dirty marking and clipping,
// driven through the editor root's window listener as a window drives it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/gui/graphics.h"
#include "nemra/gui/guitest.h"

using namespace nemra;
using guitest::Probe;
using vek::box2i;
using Log = std::vector<std::string>;

namespace {

struct Tree : ::testing::Test
{
    Tree()
    {
        root = mallocNew<GUIGraphics>(200, 100, 0u);
        root->reflow(box2i{0, 0, 200, 100});
    }
    ~Tree() override { destroyAndFree(root); }

    Probe* add(UIElement* parent, const char* name, box2i pos, uint32_t flags = flagPBR, int zOrder = 0)
    {
        Probe* p = mallocNew<Probe>(root->context, flags, name, &log);
        p->position = pos;
        p->zOrder = zOrder;
        parent->appendChild(p);
        return p;
    }

    std::vector<box2i> pulled(DirtyRectList& list)
    {
        Vec<box2i> out;
        list.pullAllRectangles(out);
        return std::vector<box2i>(out.begin(), out.end());
    }

    IWindowListener& window() { return *root->windowListener; }

    GUIGraphics* root;
    Log log;
};

} // namespace

TEST_F(Tree, EqualZOrderAsksTheFirstAddedFirst)
{
    Probe* a = add(root, "a", {10, 10, 50, 50});
    Probe* b = add(root, "b", {30, 30, 70, 70});
    EXPECT_TRUE(window().onMouseClick(40, 40, MouseButton::left, false, {}));
    EXPECT_EQ(log, (Log{"a click 30,30", "a beginDrag", "a focus"}));

    // When the first declines, the next is asked.
    log.clear();
    a->takesClicks = false;
    EXPECT_TRUE(window().onMouseClick(40, 40, MouseButton::left, false, {}));
    EXPECT_EQ(log, (Log{"a click 30,30", "b click 10,10", "a stopDrag", "b beginDrag", "a unfocus", "b focus"}));
    EXPECT_EQ(root->context->focused, b);
    EXPECT_EQ(root->context->dragged, b);
}

TEST_F(Tree, HigherZOrderIsAskedFirstAndALowerChildAfterItsParent)
{
    Probe* low = add(root, "low", {0, 0, 100, 100}, flagPBR, 0);
    Probe* high = add(root, "high", {0, 0, 100, 100}, flagPBR, 5);
    Probe* under = add(high, "under", {10, 10, 20, 20}, flagPBR, 2); // lower than its parent
    Probe* over = add(high, "over", {10, 10, 20, 20}, flagPBR, 5);
    (void)low;
    high->takesClicks = false;
    over->takesClicks = false;
    under->takesClicks = false;
    EXPECT_TRUE(window().onMouseClick(15, 15, MouseButton::left, false, {}));
    EXPECT_EQ(log[0], "over click 5,5");
    EXPECT_EQ(log[1], "high click 15,15");
    EXPECT_EQ(log[2], "under click 5,5");
    EXPECT_EQ(log[3], "low click 15,15");
}

TEST_F(Tree, AClickOnNothingClearsTheFocusAndAReleaseEndsTheDrag)
{
    Probe* a = add(root, "a", {10, 10, 50, 50});
    EXPECT_TRUE(window().onMouseClick(20, 20, MouseButton::left, false, {}));
    EXPECT_TRUE(window().onMouseRelease(20, 20, MouseButton::left, {}));
    EXPECT_EQ(root->context->dragged, nullptr);
    EXPECT_EQ(root->context->focused, a);
    EXPECT_TRUE(window().onMouseRelease(20, 20, MouseButton::left, {})); // true with nothing dragged too

    log.clear();
    EXPECT_FALSE(window().onMouseClick(150, 80, MouseButton::left, false, {}));
    EXPECT_EQ(log, (Log{"a unfocus"}));
    EXPECT_EQ(root->context->focused, nullptr);

    // A lost capture ends a drag as a release does.
    window().onMouseClick(20, 20, MouseButton::left, false, {});
    log.clear();
    window().onMouseCaptureCancelled();
    EXPECT_EQ(log, (Log{"a stopDrag"}));
    EXPECT_EQ(root->context->dragged, nullptr);
}

TEST_F(Tree, ADragFollowsThePointerOutsideTheElement)
{
    add(root, "a", {10, 10, 50, 50});
    window().onMouseMove(20, 20, 0, 0, {});
    window().onMouseClick(20, 20, MouseButton::left, false, {});
    log.clear();
    window().onMouseMove(120, 90, 100, 70, {});
    window().onMouseMove(130, 95, 10, 5, {});
    EXPECT_EQ(log, (Log{"a drag 110,80", "a exit", "a drag 120,85"}));
    window().onMouseRelease(130, 95, MouseButton::left, {});
    log.clear();
    window().onMouseMove(130, 96, 0, 1, {});
    window().onMouseMove(15, 16, 0, 1, {});
    EXPECT_EQ(log, (Log{"a enter", "a move 5,6"}));
}

TEST_F(Tree, InvisibleElementsTakeInputButAreNotDrawn)
{
    Probe* a = add(root, "a", {10, 10, 50, 50}, flagPBR | flagRaw);
    add(a, "child", {12, 12, 20, 20}, flagRaw);
    a->visible = false;
    EXPECT_TRUE(window().onMouseClick(30, 30, MouseButton::left, false, {}));
    EXPECT_EQ(root->context->focused, a);
    a->takesKeys = true;
    EXPECT_TRUE(window().onKeyDown(Key::a));
    root->recomputeDrawLists();
    EXPECT_EQ(root->rawDrawList.length(), 0u);
    EXPECT_EQ(root->pbrDrawList.length(), 0u);

    a->visible = true;
    root->recomputeDrawLists();
    ASSERT_EQ(root->rawDrawList.length(), 2u);
    ASSERT_EQ(root->pbrDrawList.length(), 1u);
    EXPECT_EQ(root->rawDrawList[0], a);
    EXPECT_EQ(root->pbrDrawList[0], a);
}

TEST_F(Tree, DrawListsAreSortedByZOrderKeepingPreOrder)
{
    Probe* p = add(root, "p", {0, 0, 10, 10}, flagPBR, 1);
    Probe* c = add(p, "c", {0, 0, 5, 5}, flagPBR, 1);
    Probe* q = add(root, "q", {20, 0, 30, 10}, flagPBR, 0);
    Probe* top = add(root, "top", {40, 0, 50, 10}, flagPBR, 9);
    root->recomputeDrawLists();
    ASSERT_EQ(root->pbrDrawList.length(), 4u);
    EXPECT_EQ(root->pbrDrawList[0], q);
    EXPECT_EQ(root->pbrDrawList[1], p);
    EXPECT_EQ(root->pbrDrawList[2], c);
    EXPECT_EQ(root->pbrDrawList[3], top);
}

TEST_F(Tree, KeysGoToTheFocusedElementFirst)
{
    Probe* a = add(root, "a", {10, 10, 50, 50});
    Probe* b = add(root, "b", {60, 10, 90, 50});
    window().onMouseClick(70, 20, MouseButton::left, false, {});
    log.clear();
    // Neither takes it: the focused element is asked, then the tree in order (the focused one again).
    EXPECT_FALSE(window().onKeyDown(Key::enter));
    EXPECT_EQ(log, (Log{"b keyDown", "a keyDown", "b keyDown"}));
    log.clear();
    b->takesKeys = true;
    EXPECT_TRUE(window().onKeyUp(Key::enter));
    EXPECT_EQ(log, (Log{"b keyUp"}));
    (void)a;
}

TEST_F(Tree, WheelGoesToTheElementUnderThePointerWithoutFocus)
{
    Probe* a = add(root, "a", {10, 10, 50, 50});
    a->takesWheel = true;
    EXPECT_TRUE(window().onMouseWheel(20, 25, 0, 1, {}));
    EXPECT_EQ(log, (Log{"a wheel 10,15"}));
    EXPECT_EQ(root->context->focused, nullptr);
    a->takesWheel = false;
    EXPECT_FALSE(window().onMouseWheel(20, 25, 0, 1, {}));
}

TEST_F(Tree, AnimationReachesAnimatedElementsOnly)
{
    add(root, "still", {0, 0, 1, 1});
    Probe* moving = add(root, "moving", {0, 0, 1, 1}, flagPBR | flagAnimated);
    add(moving, "child", {0, 0, 1, 1}, flagAnimated);
    window().onAnimate(0.015, 0.015);
    EXPECT_EQ(log, (Log{"moving animate", "child animate"}));
}

TEST_F(Tree, DirtyMarkingChoosesTheListByLayer)
{
    Probe* none = add(root, "none", {10, 10, 20, 20}, 0);
    Probe* both = add(root, "both", {30, 30, 40, 40}, flagPBR | flagRaw);
    Probe* raw = add(root, "raw", {50, 50, 60, 60}, flagRaw);
    UIContext* ctx = root->context;

    none->setDirtyWhole();
    EXPECT_TRUE(pulled(ctx->dirtyListPBR).empty());
    EXPECT_TRUE(pulled(ctx->dirtyListRaw).empty());
    none->setDirtyWhole(UILayer::rawOnly);
    EXPECT_EQ(pulled(ctx->dirtyListRaw), (std::vector<box2i>{{10, 10, 20, 20}}));

    both->setDirtyWhole();
    EXPECT_EQ(pulled(ctx->dirtyListPBR), (std::vector<box2i>{{30, 30, 40, 40}}));
    EXPECT_TRUE(pulled(ctx->dirtyListRaw).empty());

    // Local coordinates, not clipped to the element.
    raw->setDirty(box2i{-5, 2, 30, 4});
    EXPECT_EQ(pulled(ctx->dirtyListRaw), (std::vector<box2i>{{45, 52, 80, 54}}));
    both->setDirty(box2i{0, 0, 0, 5});
    both->setDirty(box2i{4, 4, 2, 2}, UILayer::rawOnly);
    both->setDirty(box2i{0, 0, 1, 1}, static_cast<UILayer>(7));
    EXPECT_TRUE(pulled(ctx->dirtyListPBR).empty());
    EXPECT_TRUE(pulled(ctx->dirtyListRaw).empty());
}

TEST_F(Tree, RenderingClipsToTheElementAndTheMap)
{
    OwnedImage<RGBA> map(100, 50);
    for (RGBA& p : map.pixels())
        p = RGBA{};
    Probe* e = add(root, "e", {90, 40, 120, 60}, flagRaw);
    const box2i areas[] = {{0, 0, 95, 45}, {98, 48, 200, 200}, {0, 0, 10, 10}};
    e->renderRaw(map.toRef(), BoxArray(areas, 3));
    ASSERT_EQ(e->rawDraws.load(), 1);
    // Visible rectangle (90, 40, 100, 50); the areas become (0, 0, 5, 5) and (8, 8, 10, 10) in it.
    ASSERT_EQ(e->localRectsScratch.length(), 2u);
    EXPECT_EQ(e->localRectsScratch[0], (box2i{0, 0, 5, 5}));
    EXPECT_EQ(e->localRectsScratch[1], (box2i{8, 8, 10, 10}));
    int painted = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            painted += map(x, y).a == 255;
    EXPECT_EQ(painted, 25 + 4);
    EXPECT_EQ(map(94, 44).a, 255);
    EXPECT_EQ(map(99, 49).a, 255);

    // Wholly outside the map, or no area inside it: nothing is called.
    Probe* outside = add(root, "outside", {150, 10, 160, 20}, flagRaw);
    outside->renderRaw(map.toRef(), BoxArray(areas, 3));
    EXPECT_EQ(outside->rawDraws.load(), 0);
    const box2i elsewhere[] = {{0, 0, 5, 5}};
    e->renderRaw(map.toRef(), BoxArray(elsewhere, 1));
    EXPECT_EQ(e->rawDraws.load(), 1);
}

TEST_F(Tree, DefaultPBRDrawingIsACheckerboard)
{
    OwnedImage<RGBA> diffuse(40, 20), material(40, 20);
    OwnedImage<L16> depth(40, 20);
    UIElement* e = mallocNew<UIElement>(root->context, flagPBR);
    e->position = box2i{4, 2, 40, 20};
    root->appendChild(e);
    const box2i all[] = {{0, 0, 40, 20}};
    e->renderPBR(diffuse.toRef(), depth.toRef(), material.toRef(), BoxArray(all, 1));
    // Counted from the element's corner: bit 3 of (x ^ y) set gives the dark square.
    EXPECT_EQ(diffuse(4, 2), (RGBA{150, 150, 150, 0}));
    EXPECT_EQ(diffuse(12, 2), (RGBA{100, 100, 100, 0}));
    EXPECT_EQ(diffuse(12, 10), (RGBA{150, 150, 150, 0}));
    EXPECT_EQ(depth(39, 19).l, 15000);
    EXPECT_EQ(material(20, 10), (RGBA{128, 25, 128, 255}));
}

TEST_F(Tree, DefaultReflowGivesEveryChildTheSameBox)
{
    Probe* a = add(root, "a", {1, 1, 2, 2});
    Probe* b = add(a, "b", {3, 3, 4, 4});
    root->reflow(box2i{0, 0, 50, 60});
    EXPECT_EQ(a->position, (box2i{0, 0, 50, 60}));
    EXPECT_EQ(b->position, (box2i{0, 0, 50, 60}));
    EXPECT_EQ(b->parent, a);
}
