// The editor root's draw pipeline, driven through an off-screen window: dirty areas, the update
// margin, accumulation over ticks, batches on the pool, channel orders, resizing and clipping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/gui/graphics.h"
#include "nemra/gui/guitest.h"
#include "nemra/window/offscreen/offscreenwindow.h"

using namespace nemra;
using guitest::Probe;
using vek::box2i;

namespace {

// Fills each tile with one colour and records the tiles it was given.
struct RecordingCompositor : ICompositor
{
    void compositeTile(ImageRef<RGBA> target, WindowPixelFormat, box2i area, const Mipmap<RGBA>&, const Mipmap<RGBA>&,
                       const Mipmap<L16>&, const Mipmap<RGBA>&) noexcept override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            tiles.push_back(area);
        }
        for (int y = area.y0; y < area.y1; ++y)
            for (int x = area.x0; x < area.x1; ++x)
                target(x, y) = colour;
    }
    // In the order of their corners: workers finish tiles in any order.
    std::vector<box2i> takeTiles()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<box2i> out = std::move(tiles);
        tiles.clear();
        std::sort(out.begin(), out.end(),
                  [](const box2i& a, const box2i& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });
        return out;
    }

    std::mutex lock;
    std::vector<box2i> tiles;
    RGBA colour{1, 2, 3, 4};
};

// Records the size of every parallel step.
struct RecordingPool : ThreadPool
{
    explicit RecordingPool(int workers) : ThreadPool(workers, workers, 0) {}
    void parallelFor(int count, ThreadPoolTask task) noexcept override
    {
        steps.push_back(count);
        ThreadPool::parallelFor(count, task);
    }
    std::vector<int> steps;
};

std::vector<box2i> toStd(const Vec<box2i>& v)
{
    return std::vector<box2i>(v.begin(), v.end());
}

// An editor with a recording compositor (unless lit) and a pool of the given workers, opened in an
// off-screen window. Tests ask for X11, the kind no build makes, so that no native window is made
// on any platform and the off-screen window alone drives the editor.
struct Editor
{
    Editor(int w, int h, uint32_t rootFlags, bool lit = false, int workers = 2,
           WindowPixelFormat pf = WindowPixelFormat::RGBA8)
    {
        gui = mallocNew<GUIGraphics>(w, h, rootFlags);
        if (!lit)
        {
            destroyAndFree(gui->compositor);
            recorder = mallocNew<RecordingCompositor>();
            gui->compositor = recorder;
        }
        destroyAndFree(gui->threadPool);
        pool = mallocNew<RecordingPool>(workers);
        gui->threadPool = pool;
        gui->minParallelPixels = 0; // every step of two or more tasks on the pool, however small
        EXPECT_EQ(gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11), nullptr);
        window = mallocNew<OffscreenWindow>(gui->windowListener, w, h, pf);
    }
    ~Editor()
    {
        destroyAndFree(window);
        destroyAndFree(gui);
    }

    Probe* add(const char* name, box2i pos, uint32_t flags = flagPBR, int zOrder = 0)
    {
        Probe* p = mallocNew<Probe>(gui->context, flags, name, nullptr);
        p->position = pos;
        p->zOrder = zOrder;
        gui->appendChild(p);
        return p;
    }

    GUIGraphics* gui;
    RecordingCompositor* recorder = nullptr;
    RecordingPool* pool;
    OffscreenWindow* window;
};

template <class T>
bool sameImage(const OwnedImage<T>& a, const OwnedImage<T>& b)
{
    return a.w == b.w && a.h == b.h &&
           std::memcmp(a.buffer(), b.buffer(), static_cast<size_t>(a.w) * static_cast<size_t>(a.h) * sizeof(T)) == 0;
}

template <class T>
void expectSamePyramid(const Mipmap<T>& a, const Mipmap<T>& b, const char* what)
{
    ASSERT_EQ(a.numLevels(), b.numLevels()) << what;
    for (size_t i = 0; i < a.numLevels(); ++i)
        EXPECT_TRUE(sameImage(a.level(i), b.level(i))) << what << " level " << i;
}

void expectSameMaps(const GUIGraphics& a, const GUIGraphics& b)
{
    expectSamePyramid(*a.diffuseMap, *b.diffuseMap, "diffuse");
    expectSamePyramid(*a.depthMap, *b.depthMap, "depth");
    expectSamePyramid(*a.materialMap, *b.materialMap, "material");
}

} // namespace

TEST(GUIGraphics, SizeBeforeOpenAndAfterResize)
{
    GUIGraphics* gui = mallocNew<GUIGraphics>(320, 240, 0u);
    int w = 0, h = 0;
    gui->getGUISize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    const ImageRef<RGBA> view = gui->windowListener->onResized(100, 50);
    EXPECT_EQ(view.w, 100);
    EXPECT_EQ(view.h, 50);
    EXPECT_EQ(view.pitch, 400u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(view.pixels) % 16, 0u);
    gui->getGUISize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(gui->diffuseMap->numLevels(), 6u);
    EXPECT_EQ(gui->depthMap->numLevels(), 5u);
    EXPECT_EQ(gui->materialMap->numLevels(), 1u);
    EXPECT_EQ(gui->position, (box2i{0, 0, 100, 50}));
    gui->closeUI(); // without a window: nothing
    destroyAndFree(gui);
}

TEST(GUIGraphics, ChannelOrdersFromOnePixel)
{
    const struct
    {
        WindowPixelFormat pf;
        RGBA stored;
    } cases[] = {
        {WindowPixelFormat::BGRA8, RGBA{3, 2, 1, 255}},
        {WindowPixelFormat::ARGB8, RGBA{255, 1, 2, 3}},
        {WindowPixelFormat::RGBA8, RGBA{1, 2, 3, 255}},
    };
    for (const auto& c : cases)
    {
        // Seven pixels wide: the four-at-a-time path and the tail both run.
        Editor e(7, 3, flagPBR, false, 2, c.pf);
        e.window->frame();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(e.window->screen()(x, y), c.stored) << static_cast<int>(c.pf) << " " << x << "," << y;
    }
}

TEST(GUIGraphics, NothingDirtyDrawsNothing)
{
    Editor e(64, 64, flagPBR);
    e.window->frame();
    e.recorder->takeTiles();
    std::vector<RGBA> before(e.window->buffer().pixels, e.window->buffer().pixels + 64 * 64);
    e.recorder->colour = RGBA{9, 9, 9, 9};
    e.window->tick();
    EXPECT_TRUE(e.gui->windowListener->getDirtyRectangle().empty());
    e.gui->windowListener->onDraw(WindowPixelFormat::RGBA8); // a paint the platform asked for
    EXPECT_TRUE(e.recorder->takeTiles().empty());
    EXPECT_EQ(std::memcmp(before.data(), e.window->buffer().pixels, before.size() * 4), 0);
}

TEST(GUIGraphics, ARawOnlyChangeDoesNotLightAgain)
{
    Editor e(200, 100, flagPBR);
    Probe* raw = e.add("raw", {50, 20, 70, 40}, flagRaw);
    e.window->frame();
    EXPECT_FALSE(e.recorder->takeTiles().empty());
    const int rawDrawsBefore = raw->rawDraws.load();

    raw->rawColour = RGBA{10, 200, 30, 255};
    raw->setDirty(box2i{0, 0, 5, 5});
    const box2i dirty = e.window->tick();
    EXPECT_EQ(dirty, (box2i{50, 20, 55, 25}));
    e.window->paint();
    EXPECT_TRUE(e.recorder->takeTiles().empty());
    EXPECT_EQ(raw->rawDraws.load(), rawDrawsBefore + 1);
    EXPECT_EQ(e.window->screen()(52, 22), (RGBA{10, 200, 30, 255}));
    EXPECT_EQ(e.window->screen()(56, 22), (RGBA{250, 250, 250, 255})); // outside the area: not redrawn
    EXPECT_EQ(e.window->screen()(10, 10), (RGBA{1, 2, 3, 255}));
}

TEST(GUIGraphics, UpdateMarginGrowsInsideTheEditorOnly)
{
    Editor e(200, 100, 0u);
    Probe* p = e.add("p", {0, 0, 200, 100});
    e.window->frame();
    e.recorder->takeTiles();
    e.gui->setUpdateMargin(19);
    p->setDirty(box2i{0, 0, 10, 10});
    e.window->tick();
    EXPECT_EQ(toStd(e.gui->compositeRectsDisjoint), (std::vector<box2i>{{0, 0, 29, 29}}));
    e.window->paint();
    EXPECT_EQ(e.recorder->takeTiles(), (std::vector<box2i>{{0, 0, 29, 29}}));

    // In the middle it grows every way, and large areas are cut into 128 x 128 tiles.
    e.gui->setUpdateMargin(20);
    p->setDirty(box2i{100, 40, 101, 41});
    e.window->tick();
    EXPECT_EQ(toStd(e.gui->compositeRectsDisjoint), (std::vector<box2i>{{80, 20, 121, 61}}));
    e.window->paint();
    e.recorder->takeTiles();
    p->setDirtyWhole();
    e.window->frame();
    EXPECT_EQ(e.recorder->takeTiles(), (std::vector<box2i>{{0, 0, 128, 100}, {128, 0, 200, 100}}));
}

TEST(GUIGraphics, TwoTicksBeforeOnePaintAccumulate)
{
    Editor e(200, 100, 0u);
    e.gui->setUpdateMargin(0);
    Probe* a = e.add("a", {10, 10, 20, 20});
    Probe* b = e.add("b", {100, 50, 120, 60});
    e.window->frame();
    e.recorder->takeTiles();
    a->setDirtyWhole();
    e.window->tick();
    b->setDirtyWhole();
    e.window->tick();
    EXPECT_EQ(e.window->invalidated(), (box2i{10, 10, 120, 60}));
    const int aBefore = a->pbrDraws.load(), bBefore = b->pbrDraws.load();
    e.window->paint();
    EXPECT_EQ(a->pbrDraws.load(), aBefore + 1);
    EXPECT_EQ(b->pbrDraws.load(), bBefore + 1);
    EXPECT_EQ(e.recorder->takeTiles(), (std::vector<box2i>{{10, 10, 20, 20}, {100, 50, 120, 60}}));
    EXPECT_TRUE(e.gui->pbrRects.empty());
    EXPECT_TRUE(e.gui->rawRects.empty());
}

TEST(GUIGraphics, OverlappingElementsDrawInZOrderAndOthersInBatches)
{
    Editor e(100, 40, flagPBR);
    Probe* a = e.add("a", {0, 0, 20, 20}, flagPBR, 0);
    Probe* b = e.add("b", {40, 0, 60, 20}, flagPBR, 0);
    Probe* c = e.add("c", {10, 10, 50, 15}, flagPBR, 1); // over both
    Probe* d = e.add("d", {70, 0, 90, 20}, flagPBR, 1);
    Probe* empty = e.add("empty", {0, 0, 0, 0}, flagPBR, 1); // conflicts with nothing
    a->diffuse = RGBA{10, 0, 0, 0};
    b->diffuse = RGBA{20, 0, 0, 0};
    c->diffuse = RGBA{30, 0, 0, 0};
    d->diffuse = RGBA{40, 0, 0, 0};
    (void)empty;
    e.window->frame();
    // The root (over everything) alone, then {a, b}, then {c, d, empty}; then the two pyramid jobs.
    ASSERT_GE(e.pool->steps.size(), 4u);
    EXPECT_EQ((std::vector<int>(e.pool->steps.begin(), e.pool->steps.begin() + 4)), (std::vector<int>{1, 2, 3, 2}));
    const OwnedImage<RGBA>& diffuse = e.gui->diffuseMap->level(0);
    EXPECT_EQ(diffuse(12, 12).r, 30);
    EXPECT_EQ(diffuse(45, 12).r, 30);
    EXPECT_EQ(diffuse(5, 5).r, 10);
    EXPECT_EQ(diffuse(45, 5).r, 20);
    EXPECT_EQ(diffuse(80, 5).r, 40);
    EXPECT_EQ(diffuse(95, 30), (RGBA{150, 150, 150, 0})); // the root's default checkerboard
}

namespace {

// A small editor in a fixed state, drawn fully with a pool of the given size.
void buildScene(Editor& e)
{
    Probe* a = e.add("a", {10, 10, 70, 50});
    Probe* b = e.add("b", {50, 30, 120, 90}, flagPBR, 1);
    Probe* c = e.add("c", {130, 20, 180, 80});
    a->diffuse = RGBA{220, 80, 40, 0};
    b->diffuse = RGBA{40, 120, 220, 200}; // emissive
    b->depth = 40000;
    b->material = RGBA{40, 255, 120, 255};
    c->diffuse = RGBA{90, 200, 90, 0};
    c->material = RGBA{200, 0, 0, 255};
}

} // namespace

TEST(GUIGraphics, OneWorkerAndTwoGiveTheSameMaps)
{
    Editor one(200, 100, flagPBR, true, 1);
    Editor two(200, 100, flagPBR, true, 2);
    buildScene(one);
    buildScene(two);
    one.window->frame();
    two.window->frame();
    expectSameMaps(*one.gui, *two.gui);
    EXPECT_EQ(std::memcmp(one.window->buffer().pixels, two.window->buffer().pixels, 200 * 100 * 4), 0);
}

TEST(GUIGraphics, StepsWithLittleWorkRunOnTheCallingThreadAndDrawTheSame)
{
    // A small editor with raw elements side by side: with the editor's own limit no step of two or
    // more tasks reaches the pool, and the maps and the picture are those the pool draws.
    Editor serial(200, 100, flagPBR, true), pooled(200, 100, flagPBR, true);
    serial.gui->minParallelPixels = GUIGraphics::kMinParallelPixels;
    for (Editor* e : {&serial, &pooled})
    {
        buildScene(*e);
        e->add("left", {20, 60, 90, 95}, flagRaw)->rawColour = RGBA{9, 8, 7, 255};
        e->add("right", {100, 60, 190, 95}, flagRaw)->rawColour = RGBA{1, 2, 3, 255};
        e->window->frame();
    }
    for (int count : serial.pool->steps)
        EXPECT_EQ(count, 1);
    EXPECT_TRUE(std::any_of(pooled.pool->steps.begin(), pooled.pool->steps.end(), [](int n) { return n > 1; }));
    expectSameMaps(*serial.gui, *pooled.gui);
    EXPECT_EQ(std::memcmp(serial.window->buffer().pixels, pooled.window->buffer().pixels, 200 * 100 * 4), 0);

    // The whole of a 640 x 480 editor is more: its pyramid jobs and its 20 tiles go to the pool.
    Editor big(640, 480, flagPBR);
    big.gui->minParallelPixels = GUIGraphics::kMinParallelPixels;
    big.window->frame();
    EXPECT_NE(std::find(big.pool->steps.begin(), big.pool->steps.end(), 2), big.pool->steps.end());
    EXPECT_NE(std::find(big.pool->steps.begin(), big.pool->steps.end(), 20), big.pool->steps.end());
}

TEST(GUIGraphics, ARedrawOfADirtyAreaEqualsAFullRedraw)
{
    Editor partial(200, 100, flagPBR, true);
    buildScene(partial);
    partial.window->frame();
    // Change one element and redraw only it.
    Probe* b = static_cast<Probe*>(partial.gui->children[1]);
    b->diffuse = RGBA{250, 250, 20, 90};
    b->depth = 20000;
    b->setDirtyWhole();
    partial.window->frame();

    Editor full(200, 100, flagPBR, true);
    buildScene(full);
    Probe* fb = static_cast<Probe*>(full.gui->children[1]);
    fb->diffuse = RGBA{250, 250, 20, 90};
    fb->depth = 20000;
    full.window->frame();

    expectSameMaps(*partial.gui, *full.gui);
    // The lit picture is relit only over the area grown by the update margin; there it agrees too
    // (further away the glow and shadows of the old state stay until those parts are redrawn).
    const box2i relit{30, 10, 140, 100};
    for (int y = relit.y0; y < relit.y1; ++y)
        for (int x = relit.x0; x < relit.x1; ++x)
            ASSERT_EQ(partial.window->screen()(x, y), full.window->screen()(x, y)) << x << "," << y;
}

TEST(GUIGraphics, AResizeRedrawsEverythingIntoClearedBuffers)
{
    Editor e(60, 40, flagPBR);
    e.window->frame();
    e.recorder->takeTiles();
    e.window->resize(90, 50);
    e.window->frame();
    const auto tiles = e.recorder->takeTiles();
    EXPECT_EQ(tiles, (std::vector<box2i>{{0, 0, 90, 50}}));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ(e.window->screen()(x, y), (RGBA{1, 2, 3, 255})) << x << "," << y;
}

// A platform may paint right after a resize, before the next tick: what the last tick gathered for
// the old size must not reach past the new buffers, and the paint shows the whole editor.
TEST(GUIGraphics, APaintRightAfterAShrinkStaysInsideTheBuffers)
{
    Editor e(200, 100, flagPBR);
    e.window->frame();
    e.gui->setDirtyWhole();
    e.window->tick();
    e.recorder->takeTiles();
    e.window->resize(50, 40);
    e.window->paint();
    EXPECT_EQ(e.recorder->takeTiles(), (std::vector<box2i>{{0, 0, 50, 40}}));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(e.window->screen()(x, y), (RGBA{1, 2, 3, 255})) << x << "," << y;
}

TEST(GUIGraphics, AreasBeyondTheEditorAreClipped)
{
    Editor e(64, 48, flagPBR);
    Probe* raw = e.add("raw", {40, 30, 64, 48}, flagRaw);
    Probe* pbr = e.add("pbr", {0, 0, 64, 48});
    e.window->frame();
    raw->setDirty(box2i{-100, -100, 1000, 1000});
    pbr->setDirty(box2i{-50, 40, 500, 900});
    pbr->setDirty(box2i{500, 500, 600, 600}); // wholly outside
    e.window->tick();
    for (const Vec<box2i>* list : {&e.gui->rawRects, &e.gui->pbrRects, &e.gui->compositeRectsDisjoint,
                                   &e.gui->displayRectsDisjoint})
        for (const box2i& r : *list)
            EXPECT_TRUE((box2i{0, 0, 64, 48}).contains(r));
    EXPECT_EQ(e.gui->windowListener->getDirtyRectangle(), (box2i{0, 0, 64, 48}));
    e.window->paint(); // under the address sanitizer: nothing is written outside the buffers
}

namespace {

// An element whose destructor still reaches the context, as a widget that unregisters does.
struct Unregistering : UIElement
{
    using UIElement::UIElement;
    ~Unregistering() noexcept override
    {
        setDirtyWhole();
        if (context->focused == this)
            context->focused = nullptr;
    }
};

} // namespace

TEST(GUIGraphics, ChildrenEndBeforeTheContext)
{
    GUIGraphics* gui = mallocNew<GUIGraphics>(50, 50, flagPBR);
    UIElement* child = mallocNew<Unregistering>(gui->context, flagPBR);
    child->position = box2i{0, 0, 10, 10};
    gui->appendChild(child);
    gui->ownedContext->focused = child;
    destroyAndFree(gui); // the address sanitizer reports a use after free if the order is wrong
}

TEST(GUIGraphics, OpenMarksTheWholeEditorDirty)
{
    GUIGraphics* gui = mallocNew<GUIGraphics>(80, 60, flagPBR);
    EXPECT_EQ(gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11), nullptr);
    EXPECT_EQ(gui->window, nullptr);
    EXPECT_EQ(gui->position, (box2i{0, 0, 80, 60}));
    gui->windowListener->recomputeDirtyAreas();
    EXPECT_EQ(toStd(gui->pbrRects), (std::vector<box2i>{{0, 0, 80, 60}}));
    destroyAndFree(gui);
}
