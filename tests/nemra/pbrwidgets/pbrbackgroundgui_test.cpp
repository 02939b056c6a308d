// The image-based background editor: decoding its pictures, copying dirty parts into the maps, its
// reflow, and snapshots of a small test editor for a person to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/gui/guitest.h"
#include "nemra/pbrwidgets/pbrbackgroundgui.h"
#include "nemra/window/offscreen/offscreenwindow.h"

using namespace nemra;
using guitest::Probe;
using vek::box2i;

namespace {

// This is the sink for the stb write-to-function calls: the context is the output vector, and each
// chunk of size bytes is appended to it in order.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Encodes row-major pixels with comp channels each as an in-memory PNG; the stride passed is w x
// comp bytes.
std::vector<uint8_t> png(int w, int h, int comp, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    stbi_write_png_to_func(appendBytes, &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

// Encodes three-channel pixels as a JPEG at quality 95. The format is lossy, so the pictures whose
// exact values are checked (emissive and depth) are written as PNG instead.
std::vector<uint8_t> jpg(int w, int h, const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(appendBytes, &out, w, h, 3, rgb.data(), 95);
    return out;
}

// A test background of w x h: a brushed blue-grey panel with a raised frame and a groove, two glowing
// spots, and a metal strip; and a sky of soft bands.
struct Pictures
{
    Pictures(int w, int h) : w(w), h(h)
    {
        std::vector<uint8_t> base(w * h * 3), emissive(w * h), material(w * h * 3), depth(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int i = y * w + x;
                // The grain, 0 to 8, is added to the panel's base colour.
                const int grain = (x * 7 + y * 13) % 9;
                // The frame is 8 pixels wide on every edge.
                const bool frame = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
                const bool groove = y >= h - 30 && y < h - 26 && x >= 20 && x < w - 20;
                const bool metal = y >= 14 && y < 24 && x >= 20 && x < w - 20;
                // d1 is the distance from (0.6 w, 0.25 h) and d2 the distance from (0.15 w, 0.7
                // h). At 40 x 30, pixel (24, 7) is 0.5 from the first centre, inside its radius 6,
                // so it is emissive. Pixel (2, 2) is far from both centres, so it is not.
                const double d1 = std::hypot(x - w * 0.6, y - h * 0.25), d2 = std::hypot(x - w * 0.15, y - h * 0.7);
                base[i * 3 + 0] = static_cast<uint8_t>(metal ? 200 : 60 + grain);
                base[i * 3 + 1] = static_cast<uint8_t>(metal ? 190 : 70 + grain);
                base[i * 3 + 2] = static_cast<uint8_t>(metal ? 170 : 90 + grain);
                emissive[i] = static_cast<uint8_t>(d1 < 6 || d2 < 4 ? 255 : 0);
                if (d1 < 6)
                    base[i * 3 + 0] = 255, base[i * 3 + 1] = 120, base[i * 3 + 2] = 40;
                if (d2 < 4)
                    base[i * 3 + 0] = 80, base[i * 3 + 1] = 255, base[i * 3 + 2] = 120;
                material[i * 3 + 0] = static_cast<uint8_t>(metal ? 60 : 180);
                material[i * 3 + 1] = static_cast<uint8_t>(metal ? 255 : 0);
                material[i * 3 + 2] = static_cast<uint8_t>(metal ? 200 : 60);
                // The frame wins over the groove and the strip: at (2, 2) the grey is 180, which
                // stretches to 180 x 257 = 46260 in the depth picture.
                const uint8_t g = static_cast<uint8_t>(frame ? 180 : groove ? 40 : metal ? 150 : 110);
                depth[i * 3 + 0] = depth[i * 3 + 1] = depth[i * 3 + 2] = g;
            }
        const int sw = 64, sh = 32;
        std::vector<uint8_t> sky(sw * sh * 3);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
            {
                // At the last row, y = 31, the bands give 244, 243 and 199, so every channel stays
                // within a byte.
                sky[(y * sw + x) * 3 + 0] = static_cast<uint8_t>(120 + y * 4);
                sky[(y * sw + x) * 3 + 1] = static_cast<uint8_t>(150 + y * 3);
                sky[(y * sw + x) * 3 + 2] = static_cast<uint8_t>(230 - y);
            }
        basecolorBytes = jpg(w, h, base);
        emissiveBytes = png(w, h, 1, emissive);
        materialBytes = jpg(w, h, material);
        depthBytes = png(w, h, 3, depth);
        skyBytes = jpg(sw, sh, sky);
    }

    // Wraps the vector's data pointer and size, so the Pictures object must still exist when the
    // editor is built from them.
    static ImageBytes of(const std::vector<uint8_t>& v) { return ImageBytes{v.data(), v.size()}; }

    // Each test frees the returned editor with destroyAndFree.
    PBRBackgroundGUI* makeEditor(int ew, int eh) const
    {
        return mallocNew<PBRBackgroundGUI>(ew, eh, of(basecolorBytes), of(emissiveBytes), of(materialBytes),
                                           of(depthBytes), of(skyBytes));
    }

    int w, h;
    std::vector<uint8_t> basecolorBytes, emissiveBytes, materialBytes, depthBytes, skyBytes;
};

} // namespace

TEST(PBRBackgroundGUI, DecodesThePictures)
{
    Pictures pics(40, 30);
    PBRBackgroundGUI* gui = pics.makeEditor(40, 30);
    ASSERT_NE(gui->diffusePicture, nullptr);
    EXPECT_EQ(gui->diffusePicture->w, 40);
    EXPECT_EQ(gui->materialPicture->h, 30);
    EXPECT_EQ(gui->depthPicture->w, 40);
    // The editor itself carries only flagPBR.
    EXPECT_EQ(gui->flags, flagPBR);
    // The emissive grey is the diffuse alpha; the depth grey is stretched to 16 bits.
    EXPECT_EQ((*gui->diffusePicture)(24, 7).a, 255);
    EXPECT_EQ((*gui->diffusePicture)(2, 2).a, 0);
    EXPECT_EQ((*gui->depthPicture)(2, 2).l, 180 * 257);
    // The sky keeps its 64 x 32 size at level 0 of the skybox.
    EXPECT_EQ(gui->context->skybox->level(0).w, 64);
    EXPECT_EQ(gui->context->skybox->level(0).h, 32);
    destroyAndFree(gui);
}

TEST(PBRBackgroundGUI, DepthConversion)
{
    Pictures pics(4, 1);
    // The pixels are white, grey 1, the mixed (1, 2, 3) and black; the expected 514 for the mixed
    // one is 2 x 257.
    pics.depthBytes = png(4, 1, 3, {255, 255, 255, 1, 1, 1, 1, 2, 3, 0, 0, 0});
    PBRBackgroundGUI* gui = pics.makeEditor(4, 1);
    EXPECT_EQ((*gui->depthPicture)(0, 0).l, 65535);
    EXPECT_EQ((*gui->depthPicture)(1, 0).l, 257);
    EXPECT_EQ((*gui->depthPicture)(2, 0).l, 514);
    EXPECT_EQ((*gui->depthPicture)(3, 0).l, 0);
    destroyAndFree(gui);
}

TEST(PBRBackgroundGUI, CopiesExactlyTheDirtyRows)
{
    Pictures pics(40, 30);
    PBRBackgroundGUI* gui = pics.makeEditor(40, 30);
    OwnedImage<RGBA> diffuse(40, 30), material(40, 30);
    OwnedImage<L16> depth(40, 30);
    // Every map starts at 1, so any pixel the draw touches shows as a change.
    for (RGBA& p : diffuse.pixels())
        p = RGBA{1, 1, 1, 1};
    for (RGBA& p : material.pixels())
        p = RGBA{1, 1, 1, 1};
    for (L16& p : depth.pixels())
        p = L16{1};
    // The rectangle spans x 10..19 and y 10..11: 10 x 2 = 20 pixels, and each map must change in
    // exactly those.
    const box2i rect[] = {{10, 10, 20, 12}};
    gui->onDrawPBR(diffuse.toRef(), depth.toRef(), material.toRef(), BoxArray(rect, 1));
    int d = 0, m = 0, z = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool inside = rect[0].contains(x, y);
            d += diffuse(x, y) != RGBA{1, 1, 1, 1};
            m += material(x, y) != RGBA{1, 1, 1, 1};
            z += depth(x, y).l != 1;
            if (inside)
            {
                ASSERT_EQ(diffuse(x, y), (*gui->diffusePicture)(x, y));
                ASSERT_EQ(material(x, y), (*gui->materialPicture)(x, y));
                ASSERT_EQ(depth(x, y), (*gui->depthPicture)(x, y));
            }
        }
    EXPECT_EQ(d, 20);
    EXPECT_EQ(m, 20);
    EXPECT_EQ(z, 20);
    destroyAndFree(gui);
}

// An editor larger than its pictures (a resize beyond them): the copy stays inside both.
TEST(PBRBackgroundGUI, CopiesAreClippedToThePictureAndTheMap)
{
    Pictures pics(30, 20);
    PBRBackgroundGUI* gui = pics.makeEditor(30, 20);
    // The window is opened with null handles and the x11 backend; only the offscreen window below
    // drives frames.
    gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11);
    OffscreenWindow* window = mallocNew<OffscreenWindow>(gui->windowListener, 30, 20);
    window->frame();
    // The window grows beyond the 30 x 20 pictures, so the maps now have pixels that no picture
    // covers.
    window->resize(50, 35);
    window->frame();
    const OwnedImage<L16>& depth = gui->depthMap->level(0);
    // (29, 19) is the last pixel of the depth picture, and it is still copied after the resize.
    EXPECT_EQ(depth(29, 19).l, (*gui->depthPicture)(29, 19).l);
    EXPECT_EQ(depth(40, 30).l, 0); // beyond the picture: the cleared map
    // Maps smaller than the pictures.
    OwnedImage<RGBA> diffuse(10, 5), material(10, 5);
    OwnedImage<L16> small(10, 5);
    // The rectangle reaches past both the 10 x 5 maps and the pictures, so the copy has to stop at
    // the smaller of the two.
    const box2i rect[] = {{-5, -5, 100, 100}};
    gui->onDrawPBR(diffuse.toRef(), small.toRef(), material.toRef(), BoxArray(rect, 1));
    // (9, 4) is the last pixel of the small map.
    EXPECT_EQ(diffuse(9, 4), (*gui->diffusePicture)(9, 4));
    destroyAndFree(window);
    destroyAndFree(gui);
}

TEST(PBRBackgroundGUI, ReflowLeavesTheWidgetsAlone)
{
    Pictures pics(40, 30);
    PBRBackgroundGUI* gui = pics.makeEditor(40, 30);
    Probe* p = mallocNew<Probe>(gui->context, flagPBR, "p", nullptr);
    p->position = box2i{5, 6, 15, 16};
    gui->appendChild(p);
    gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11);
    // A resize to the editor's own size sets its position to the whole window and leaves the child
    // where it was placed.
    gui->windowListener->onResized(40, 30);
    EXPECT_EQ(gui->position, (box2i{0, 0, 40, 30}));
    EXPECT_EQ(p->position, (box2i{5, 6, 15, 16}));
    destroyAndFree(gui);
}

// A small test editor: a few elements over the test background, lit, with the maps beside it.
TEST(PBRBackgroundGUI, Snapshots)
{
    const int W = 320, H = 200;
    Pictures pics(W, H);
    PBRBackgroundGUI* gui = pics.makeEditor(W, H);
    struct Widget
    {
        box2i pos;
        RGBA diffuse;
        int depth;
        RGBA material;
        int zOrder;
        uint32_t flags;
    };
    // The second element has zOrder 1 and overlaps the first. The last one is flagRaw at (200,
    // 130)..(280, 160), and it draws rawColour rather than PBR maps.
    const Widget widgets[] = {
        {{30, 40, 110, 120}, RGBA{200, 70, 50, 0}, 42000, RGBA{90, 0, 220, 255}, 0, flagPBR},
        {{90, 90, 170, 150}, RGBA{60, 140, 230, 170}, 50000, RGBA{40, 0, 255, 255}, 1, flagPBR},
        {{190, 60, 290, 110}, RGBA{210, 210, 220, 0}, 38000, RGBA{30, 255, 180, 255}, 0, flagPBR},
        {{200, 130, 280, 160}, RGBA{0, 0, 0, 0}, 0, RGBA{}, 0, flagRaw},
    };
    for (const Widget& s : widgets)
    {
        Probe* p = mallocNew<Probe>(gui->context, s.flags, "p", nullptr);
        p->position = s.pos;
        p->diffuse = s.diffuse;
        p->depth = s.depth;
        p->material = s.material;
        p->zOrder = s.zOrder;
        p->rawColour = RGBA{250, 220, 90, 255};
        gui->appendChild(p);
    }
    gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11);
    // The window draws in BGRA8; screenAsRGBA returns a separate heap image, which is freed at the
    // end of the test.
    OffscreenWindow* window = mallocNew<OffscreenWindow>(gui->windowListener, W, H, WindowPixelFormat::BGRA8);
    window->frame();

    OwnedImage<RGBA>* lit = window->screenAsRGBA();
    // Every shown pixel is opaque, the raw element sits over the lit picture, the glow spot is bright.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ((*lit)(x, y).a, 255);
    // (240, 145) lies inside the raw element, so it shows rawColour unchanged.
    EXPECT_EQ((*lit)(240, 145), (RGBA{250, 220, 90, 255}));
    // This is the centre of the first glowing spot, where the base colour's red is 255 and the
    // emissive value is 255.
    const RGBA spot = (*lit)(static_cast<int>(W * 0.6), static_cast<int>(H * 0.25));
    EXPECT_GT(spot.r, 200);

    // The written files are kept for a person to inspect; the test checks only that writing them
    // succeeds.
    EXPECT_TRUE(guitest::writePng("gui-lit.png", *lit));
    EXPECT_TRUE(guitest::writePng("gui-diffuse.png", guitest::opaqueCopy(gui->diffuseMap->level(0).toRef())));
    EXPECT_TRUE(guitest::writePng("gui-depth.png", guitest::depthAsGrey(gui->depthMap->level(0).toRef())));
    destroyAndFree(lit);
    destroyAndFree(window);
    destroyAndFree(gui);
}
