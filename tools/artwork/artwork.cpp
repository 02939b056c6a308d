// Makes the editor's artwork: the five background pictures (base colour, emissive, material, depth,
// sky), the logo and the gain display's pause and play maps, into src/gfx/. The panel is laid out
// around the widget rectangles of src/guilayout.h; printed text goes through the project's own font
// code (nemra/graphics/font.h) and the PNG and JPEG files are written with stb_image_write.
//
// The scales are placed from the parameters themselves: each mark sits where the knob or the fader
// handle stands for that value, as the effect's own editor draws it. Before anything is written the
// tool checks what it drew:
// - no two drawn boxes (printed labels, marks, the widgets' areas) touch, and each sits inside its
//   plate or tray with a margin;
// - scale values are at least 6 pixels high (cap height);
// - every label stands out from the lit editor around it (the effect's editor lit with the new
//   pictures, in several states of its buttons): a contrast ratio of at least 4.5:1, or 3:1 for
//   text of 9 pixels cap height or more.
// It prints the smallest ratio and the smallest cap height; when a check fails it writes nothing
// into the output folder and exits with 1.
//
// Usage: quiltra_artwork <output folder> [<preview folder>]
// The preview folder receives PNG copies of every picture (the JPEGs decoded back) and the lit editor
// for people to look at; the output folder receives the files that the build compiles in.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "gui.h"
#include "guilayout.h"
#include "main.h"
#include "nemra/client/params.h"
#include "nemra/core/nogc.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/font.h"
#include "nemra/graphics/image.h"
#include "nemra/graphics/imageload.h"
#include "nemra/pbrwidgets/knob.h"
#include "nemra/pbrwidgets/slider.h"
#include "nemra/window/offscreen/offscreenwindow.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

using namespace quiltra::layout;
using nemra::RGBA;

constexpr int W = kEditorWidth;
constexpr int H = kEditorHeight;
constexpr float kPi = 3.14159265358979f;

// JPEG quality: above 90 stb_image_write keeps full-resolution chroma, which the material picture
// needs (its three channels are independent data, not a colour).
constexpr int kJpegQuality = 97;

struct Color3
{
    float r = 0, g = 0, b = 0;
};

constexpr Color3 rgb(float r, float g, float b) { return {r, g, b}; }

// ---- Palette and relief ----

// Depth levels (0..65535, larger is nearer the viewer).
constexpr float kChassisDepth = 27000;
constexpr float kPlateDepth = 45500;   // raised plates: top band, gain, output
constexpr float kTrayDepth = 16500;    // recessed trays: detector, saturation
constexpr float kKeyRise = 13000;      // push keys above their surface
constexpr float kKnobWellSink = 9000;
constexpr float kScreenSink = 15000;

const Color3 kChassis = rgb(30, 30, 32);
const Color3 kPlate = rgb(236, 233, 226);
const Color3 kTray = rgb(44, 47, 52);
const Color3 kInkOnPlate = rgb(26, 26, 30);
const Color3 kInkOnTray = rgb(246, 244, 238);
const Color3 kAccent = rgb(255, 222, 170);
const Color3 kScopeGlass = rgb(28, 32, 36);
const Color3 kLcd = rgb(222, 218, 200);
const Color3 kKeyFace = rgb(44, 46, 50);
const Color3 kKeyInk = rgb(255, 245, 222);

struct Material
{
    float roughness, metalness, specular; // 0..255
};

const Material kChassisMat{210, 0, 30};
const Material kPlateMat{118, 92, 110};
const Material kTrayMat{168, 36, 70};
const Material kGlassMat{24, 36, 230};
const Material kWellMat{150, 20, 60};
const Material kKeyMat{120, 24, 100};
const Material kScrewMat{70, 210, 200};

// ---- What was drawn, for the checks ----

// How print() treats its text: drawn, left out (the bare panel the labels stand on), or every pixel
// that the text touches painted in full ink (the lit colour of the ink itself).
enum class TextMode
{
    glyphs,
    none,
    ink
};

// One drawn box: a printed label, a mark, a screw or the area a widget draws (a disc for knobs).
struct Item
{
    std::string what;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0; // extent, pixel edges
    bool disc = false;
    float cx = 0, cy = 0, radius = 0;
    bool widget = false;
    bool text = false;
    int owner = -1; // the widget item a label or mark belongs to (a key's name lies on its key)
    int group = -1; // items of one group (the marks of one scale) are not checked against each other
};

// Label kinds: scale values must be at least kMinScaleCap high.
enum class Role
{
    text,
    scale
};

struct Label
{
    std::string text;
    Role role = Role::text;
    float capHeight = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // pixels the text touches
    std::vector<float> coverage;        // over that box
    int item = -1;
};

// ---- The layers ----

struct Layers
{
    int w, h;
    std::vector<float> r, g, b, emissive, rough, metal, specular, depth;
    TextMode textMode = TextMode::glyphs;
    std::vector<Item> items;
    std::vector<Label> labels;
    int group = -1, owner = -1; // given to the items drawn from now on

    Layers(int width, int height)
        : w(width), h(height), r(size_t(width) * height), g(r.size()), b(r.size()), emissive(r.size()),
          rough(r.size()), metal(r.size()), specular(r.size()), depth(r.size())
    {
    }
    size_t at(int x, int y) const { return size_t(y) * w + x; }

    int add(Item it)
    {
        if (it.owner < 0)
            it.owner = owner;
        if (it.group < 0)
            it.group = group;
        items.push_back(std::move(it));
        return int(items.size()) - 1;
    }
    int newGroup() { return group = nextGroup++; }
    int nextGroup = 0;
};

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float smooth(float t)
{
    t = clamp01(t);
    return t * t * (3 - 2 * t);
}
float mix(float a, float b, float t) { return a + (b - a) * t; }

// Deterministic value noise.
float hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}
float valueNoise(float x, float y, int seed)
{
    const int xi = int(std::floor(x)), yi = int(std::floor(y));
    const float fx = smooth(x - xi), fy = smooth(y - yi);
    const float a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed);
    const float c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
    return mix(mix(a, b, fx), mix(c, d, fx), fy);
}

// Signed distance from a pixel centre to a rounded rectangle given by its pixel edges (negative inside).
float sdRoundRect(float px, float py, float x0, float y0, float x1, float y1, float radius)
{
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
    const float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}
float sdCircle(float px, float py, float cx, float cy, float radius)
{
    return std::hypot(px - cx, py - cy) - radius;
}
float sdSegment(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0f;
    t = clamp01(t);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A shape: its signed distance and the box outside which it surely has no coverage.
struct Shape
{
    std::function<float(float, float)> sd;
    float x0, y0, x1, y1;
};

Shape roundRect(float x0, float y0, float x1, float y1, float radius)
{
    return {[=](float px, float py) { return sdRoundRect(px, py, x0, y0, x1, y1, radius); }, x0 - 2, y0 - 2, x1 + 2,
            y1 + 2};
}
Shape roundRect(const Rect& r, float radius, float grow = 0)
{
    return roundRect(r.x0 - grow, r.y0 - grow, r.x1 + grow, r.y1 + grow, radius);
}
Shape circle(float cx, float cy, float radius)
{
    return {[=](float px, float py) { return sdCircle(px, py, cx, cy, radius); }, cx - radius - 2, cy - radius - 2,
            cx + radius + 2, cy + radius + 2};
}

// Calls f(x, y, sd) for every pixel of the shape's box inside the layers.
template <class F>
void forShape(const Layers& L, const Shape& s, F&& f)
{
    const int x0 = std::max(0, int(std::floor(s.x0))), y0 = std::max(0, int(std::floor(s.y0)));
    const int x1 = std::min(L.w, int(std::ceil(s.x1))), y1 = std::min(L.h, int(std::ceil(s.y1)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            f(x, y, s.sd(x + 0.5f, y + 0.5f));
}

float coverage(float sd) { return clamp01(0.5f - sd); }

void paintColor(Layers& L, const Shape& s, Color3 c, float opacity = 1, float emissive = -1)
{
    forShape(L, s, [&](int x, int y, float d) {
        const float k = coverage(d) * opacity;
        if (k <= 0)
            return;
        const size_t i = L.at(x, y);
        L.r[i] = mix(L.r[i], c.r, k);
        L.g[i] = mix(L.g[i], c.g, k);
        L.b[i] = mix(L.b[i], c.b, k);
        if (emissive >= 0)
            L.emissive[i] = mix(L.emissive[i], emissive, k);
    });
}

void paintMaterial(Layers& L, const Shape& s, Material m, float opacity = 1)
{
    forShape(L, s, [&](int x, int y, float d) {
        const float k = coverage(d) * opacity;
        if (k <= 0)
            return;
        const size_t i = L.at(x, y);
        L.rough[i] = mix(L.rough[i], m.roughness, k);
        L.metal[i] = mix(L.metal[i], m.metalness, k);
        L.specular[i] = mix(L.specular[i], m.specular, k);
    });
}

// Moves the depth inside the shape towards level, reached `bevel` pixels inside the edge along a
// smooth ramp: raises plates and keys, sinks wells.
void shapeDepth(Layers& L, const Shape& s, float level, float bevel)
{
    forShape(L, s, [&](int x, int y, float d) {
        if (d >= 0.5f)
            return;
        const float t = bevel > 0 ? smooth((0.5f - d) / (bevel + 0.5f)) : 1.0f;
        const size_t i = L.at(x, y);
        L.depth[i] = mix(L.depth[i], level, t);
    });
}

// A surface: colour, material and relief in one go.
void surface(Layers& L, const Shape& s, Color3 c, Material m, float level, float bevel, float emissive = 0)
{
    paintColor(L, s, c, 1, emissive);
    paintMaterial(L, s, m);
    shapeDepth(L, s, level, bevel);
}

// ---- Text ----

struct Fonts
{
    std::vector<uint8_t> semiboldBytes, boldBytes, blackBytes;
    nemra::Font* semibold = nullptr;
    nemra::Font* bold = nullptr;
    nemra::Font* black = nullptr;

    // Cap height per pixel of text size: the height of "H" measured at a large size.
    static float capRatio(const nemra::Font& f)
    {
        const vek::box2i b = f.measureText("H", 1, 400.0f, 0.0f);
        return float(b.y1 - b.y0) / 400.0f;
    }
};

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

enum class Align
{
    left,
    center,
    right
};

struct TextStyle
{
    nemra::Font* font;
    float size;
    float spacing;
    Color3 colour;
    float emissive = 0;
    Role role = Role::text;
};

// Width of a text in pixels.
int textWidth(const TextStyle& st, const std::string& text)
{
    const vek::box2i b = st.font->measureText(text.data(), text.size(), st.size, st.spacing);
    return b.x1 - b.x0;
}

// The largest size, in quarter pixels from `largest` down, at which the text fits `width`.
float fitSize(const TextStyle& st, const std::string& text, float width, float largest)
{
    TextStyle t = st;
    for (t.size = largest; t.size > 4.0f; t.size -= 0.25f)
        if (float(textWidth(t, text)) <= width)
            break;
    return t.size;
}

// Where a text's box lands when print() places it at (x, y): the measured glyph boxes, moved.
struct TextBox
{
    float x0, y0, x1, y1, originX, originY;
};
TextBox placeText(const TextStyle& st, const std::string& text, float x, float y, Align align, bool centerY)
{
    const vek::box2i b = st.font->measureText(text.data(), text.size(), st.size, st.spacing);
    float px = x;
    if (align == Align::center)
        px = x - (b.x0 + b.x1) * 0.5f;
    else if (align == Align::right)
        px = x - b.x1;
    float py = y;
    if (centerY)
        py = y - (b.y0 + b.y1) * 0.5f;
    return {px + b.x0, py + b.y0, px + b.x1, py + b.y1, px, py};
}

// The pixels that a text placed at (x, y) as print() places it touches: laid out into a small mask
// around its measured box.
struct PixelBox
{
    int x0, y0, x1, y1;
};
PixelBox inkBox(const TextStyle& st, const std::string& text, float x, float y, Align align, bool centerY)
{
    const TextBox tb = placeText(st, text, x, y, align, centerY);
    const int ox = int(std::floor(tb.x0)) - 3, oy = int(std::floor(tb.y0)) - 3;
    const int w = int(std::ceil(tb.x1)) + 3 - ox, h = int(std::ceil(tb.y1)) + 3 - oy;
    nemra::OwnedImage<RGBA> mask(w, h);
    for (RGBA& p : mask.pixels())
        p = RGBA{};
    nemra::fillText(mask.toRef(), *st.font, text.data(), text.size(), st.size, st.spacing, RGBA{255, 255, 255, 255},
                    tb.originX - ox, tb.originY - oy);
    PixelBox b{w, h, 0, 0};
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            if (mask(xx, yy).r != 0)
                b.x0 = std::min(b.x0, xx), b.y0 = std::min(b.y0, yy), b.x1 = std::max(b.x1, xx + 1),
                b.y1 = std::max(b.y1, yy + 1);
    return {b.x0 + ox, b.y0 + oy, b.x1 + ox, b.y1 + oy};
}

// Prints text with its baseline at y (or its box centred on y when centerY), laid out by the project's
// text code into a coverage mask, then blended into the base colour as the layers' text mode says.
// The label and its box are recorded for the checks.
void print(Layers& L, const TextStyle& st, const std::string& text, float x, float y, Align align = Align::center,
           bool centerY = true)
{
    nemra::OwnedImage<RGBA> mask(L.w, L.h);
    for (RGBA& p : mask.pixels())
        p = RGBA{};
    const TextBox tb = placeText(st, text, x, y, align, centerY);
    nemra::fillText(mask.toRef(), *st.font, text.data(), text.size(), st.size, st.spacing, RGBA{255, 255, 255, 255},
                    tb.originX, tb.originY);
    Label lb;
    lb.text = text;
    lb.role = st.role;
    lb.capHeight = st.size * Fonts::capRatio(*st.font);
    lb.x0 = L.w, lb.y0 = L.h, lb.x1 = 0, lb.y1 = 0;
    for (int yy = 0; yy < L.h; ++yy)
        for (int xx = 0; xx < L.w; ++xx)
        {
            const float k = mask(xx, yy).r / 255.0f;
            if (k <= 0)
                continue;
            lb.x0 = std::min(lb.x0, xx), lb.y0 = std::min(lb.y0, yy);
            lb.x1 = std::max(lb.x1, xx + 1), lb.y1 = std::max(lb.y1, yy + 1);
            if (L.textMode == TextMode::none)
                continue;
            const float a = L.textMode == TextMode::ink ? 1.0f : k;
            const size_t i = L.at(xx, yy);
            L.r[i] = mix(L.r[i], st.colour.r, a);
            L.g[i] = mix(L.g[i], st.colour.g, a);
            L.b[i] = mix(L.b[i], st.colour.b, a);
            L.emissive[i] = mix(L.emissive[i], st.emissive, a);
        }
    if (lb.x1 <= lb.x0)
        return;
    for (int yy = lb.y0; yy < lb.y1; ++yy)
        for (int xx = lb.x0; xx < lb.x1; ++xx)
            lb.coverage.push_back(mask(xx, yy).r / 255.0f);
    Item it{"\"" + text + "\"", float(lb.x0), float(lb.y0), float(lb.x1), float(lb.y1)};
    it.text = true;
    lb.item = L.add(it);
    L.labels.push_back(std::move(lb));
}

// A printed line of given thickness.
void rule(Layers& L, float x0, float y0, float x1, float y1, float thickness, Color3 c, float opacity = 1,
          const char* what = "mark")
{
    const float r = thickness * 0.5f;
    Shape s{[=](float px, float py) { return sdSegment(px, py, x0, y0, x1, y1) - r; }, std::min(x0, x1) - r - 2,
            std::min(y0, y1) - r - 2, std::max(x0, x1) + r + 2, std::max(y0, y1) + r + 2};
    paintColor(L, s, c, opacity);
    L.add(Item{what, std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r});
}

// A polyline through points given in a box of (0..1, 0..1) mapped to the rectangle, y upwards.
void plot(Layers& L, const std::vector<std::pair<float, float>>& pts, float x0, float y0, float x1, float y1,
          float thickness, Color3 c)
{
    float bx0 = x1, by0 = y1, bx1 = x0, by1 = y0;
    for (size_t i = 1; i < pts.size(); ++i)
    {
        const float ax = mix(x0, x1, pts[i - 1].first), ay = mix(y1, y0, pts[i - 1].second);
        const float bx = mix(x0, x1, pts[i].first), by = mix(y1, y0, pts[i].second);
        const float r = thickness * 0.5f;
        bx0 = std::min({bx0, ax - r, bx - r}), by0 = std::min({by0, ay - r, by - r});
        bx1 = std::max({bx1, ax + r, bx + r}), by1 = std::max({by1, ay + r, by + r});
        Shape s{[=](float px, float py) { return sdSegment(px, py, ax, ay, bx, by) - r; }, std::min(ax, bx) - 3,
                std::min(ay, by) - 3, std::max(ax, bx) + 3, std::max(ay, by) + 3};
        // Max-combine so joints do not double up.
        forShape(L, s, [&](int x, int y, float d) {
            const float k = coverage(d);
            if (k <= 0)
                return;
            const size_t idx = L.at(x, y);
            L.r[idx] = std::max(L.r[idx], mix(L.r[idx], c.r, k));
            L.g[idx] = std::max(L.g[idx], mix(L.g[idx], c.g, k));
            L.b[idx] = std::max(L.b[idx], mix(L.b[idx], c.b, k));
        });
    }
    L.add(Item{"curve", bx0, by0, bx1, by1});
}

// ---- Output ----

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f)
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}
std::vector<uint8_t> encodePng(int w, int h, int comp, const std::vector<uint8_t>& px)
{
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(appendBytes, &out, w, h, comp, px.data(), w * comp))
    {
        std::fprintf(stderr, "cannot encode a PNG picture\n");
        std::exit(1);
    }
    return out;
}
std::vector<uint8_t> encodeJpg(int w, int h, const std::vector<uint8_t>& px)
{
    std::vector<uint8_t> out;
    if (!stbi_write_jpg_to_func(appendBytes, &out, w, h, 3, px.data(), kJpegQuality))
    {
        std::fprintf(stderr, "cannot encode a JPEG picture\n");
        std::exit(1);
    }
    return out;
}
void writePng(const std::string& path, int w, int h, int comp, const std::vector<uint8_t>& px)
{
    writeFile(path, encodePng(w, h, comp, px));
}
uint8_t byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); }

// Decodes a written file back and stores it as PNG, for looking at.
void preview(const std::vector<uint8_t>& bytes, const std::string& to)
{
    nemra::IFImage img = nemra::readImageFromMem(bytes.data(), bytes.size(), 3);
    std::vector<uint8_t> px(img.pixels, img.pixels + size_t(img.width) * img.height * 3);
    std::free(img.pixels);
    writePng(to, img.width, img.height, 3, px);
}

// ---- The panel ----

// Knob geometry as the knob widget has it: the centre of its square and its angles (radians from the
// x axis, y downwards) for a value of its parameter.
struct KnobScale
{
    const nemra::UIKnob* knob;
    const nemra::FloatParameter* param;
    float cx, cy, side;

    KnobScale(const nemra::UIKnob* k, const Rect& r)
        : knob(k), param(static_cast<const nemra::FloatParameter*>(k->param)),
          cx((r.x0 + r.x1 - 1) * 0.5f + 0.5f), cy((r.y0 + r.y1 - 1) * 0.5f + 0.5f),
          side(float(std::min(r.width(), r.height())))
    {
    }
    // The knob's own interpolation between its end angles.
    float angleOf(double value) const
    {
        const double v = param->toNormalized(value);
        return float(double(knob->getMinAngle()) * (1.0 - v) + double(knob->getMaxAngle()) * v);
    }
};

// A fader's handle centre row for a value, as the slider draws its handle when not dragged.
float faderRow(const nemra::UISlider* s, const Rect& r, double value)
{
    const double v = static_cast<const nemra::FloatParameter*>(s->param)->toNormalized(value);
    const float hh = std::floor(float(r.height()) * s->handleHeight + 0.5f);
    return r.y0 + (float(r.height()) - hh) * float(1.0 - v) + hh * 0.5f;
}

// The smallest cap height of a scale value, and the clearance kept between drawn boxes; a text keeps
// more from another text, so that the two do not read as one, and from a knob's disc, whose dark
// edge would stand right behind it.
constexpr float kMinScaleCap = 6.0f;
constexpr float kGap = 1.0f;
constexpr float kTextGap = 4.0f;
constexpr float kTextDiscGap = 2.5f;

// The plates and trays: the top band with the right block under it, the gain plate, the detector and
// saturation trays. Every drawn box lies inside one of them, at least kPanelMargin from its edge.
const Rect kTopBand{4, 4, 622, 148};
const Rect kTopRight{146, 100, 622, 253};
const Rect kDetectorTray{5, 152, 141, 485};
const Rect kGainPlate{146, 258, 306, 485};
const Rect kSatTray{311, 258, 621, 485};
constexpr int kPanelMargin = 2;

bool insidePanel(const Item& it)
{
    auto inside = [&](const Rect& r) {
        return it.x0 >= r.x0 + kPanelMargin && it.y0 >= r.y0 + kPanelMargin && it.x1 <= r.x1 - kPanelMargin &&
               it.y1 <= r.y1 - kPanelMargin;
    };
    // The top band and the block under it are one plate: a box may straddle the two.
    const bool upper = it.x0 >= kTopBand.x0 + kPanelMargin && it.x1 <= kTopBand.x1 - kPanelMargin &&
                       it.y0 >= kTopBand.y0 + kPanelMargin && it.y1 <= kTopRight.y1 - kPanelMargin &&
                       (it.y1 <= kTopBand.y1 - kPanelMargin || it.x0 >= kTopRight.x0 + kPanelMargin);
    return upper || inside(kDetectorTray) || inside(kGainPlate) || inside(kSatTray);
}

// Whether two items come closer than their gap (or overlap).
bool tooClose(const Item& a, const Item& b)
{
    const float gap = a.text && b.text                               ? kTextGap
                      : (a.text && b.disc) || (b.text && a.disc) ? kTextDiscGap
                                                                 : kGap;
    if (a.disc && b.disc)
        return std::hypot(a.cx - b.cx, a.cy - b.cy) < a.radius + b.radius + gap;
    if (a.disc || b.disc)
    {
        const Item& d = a.disc ? a : b;
        const Item& o = a.disc ? b : a;
        const float nx = std::clamp(d.cx, o.x0, o.x1), ny = std::clamp(d.cy, o.y0, o.y1);
        return std::hypot(d.cx - nx, d.cy - ny) < d.radius + gap;
    }
    return a.x0 < b.x1 + gap && b.x0 < a.x1 + gap && a.y0 < b.y1 + gap && b.y0 < a.y1 + gap;
}

struct Panel
{
    Layers& L;
    Fonts& F;

    // Printed ink: names and captions on the light plates and on the dark trays, scale values and
    // marks in the same inks so that every one of them reads in the lit editor.
    static Color3 ink(bool onTray) { return onTray ? kInkOnTray : kInkOnPlate; }
    static Color3 markInk(bool onTray) { return onTray ? rgb(200, 198, 192) : rgb(58, 57, 56); }

    TextStyle label(bool onTray) const { return {F.bold, 9.0f, 0.7f, ink(onTray)}; }
    TextStyle small(bool onTray) const { return {F.bold, 9.0f, 0.4f, ink(onTray)}; }
    TextStyle scale(bool onTray) const { return {F.semibold, 10.25f, 0.2f, ink(onTray), 0, Role::scale}; }
    TextStyle title(bool onTray) const { return {F.black, 10.0f, 1.8f, onTray ? kAccent : rgb(90, 34, 8)}; }

    // A section title centred on x with rules running out to x0 and x1.
    void sectionTitle(bool onTray, const std::string& text, float x0, float x1, float y)
    {
        L.newGroup();
        const TextStyle st = title(onTray);
        const float cx = (x0 + x1) * 0.5f;
        const int tw = textWidth(st, text);
        print(L, st, text, cx, y);
        const Color3 rc = onTray ? rgb(120, 120, 124) : rgb(150, 147, 140);
        if (cx - tw * 0.5f - 6 > x0)
            rule(L, x0, y, cx - tw * 0.5f - 6, y, 1.0f, rc, 1, "title rule");
        if (cx + tw * 0.5f + 6 < x1)
            rule(L, cx + tw * 0.5f + 6, y, x1, y, 1.0f, rc, 1, "title rule");
        L.group = -1;
    }

    void screw(float cx, float cy)
    {
        L.newGroup();
        const float rad = 3.6f;
        surface(L, circle(cx, cy, rad), rgb(150, 150, 152), kScrewMat, kPlateDepth + 6000, 2.5f);
        rule(L, cx - 2.2f, cy - 1.2f, cx + 2.2f, cy + 1.2f, 1.0f, rgb(70, 70, 72), 1, "screw");
        shapeDepth(L, Shape{[=](float px, float py) { return sdSegment(px, py, cx - 2.2f, cy - 1.2f, cx + 2.2f, cy + 1.2f) - 0.6f; },
                            cx - 4, cy - 4, cx + 4, cy + 4},
                   kPlateDepth + 2500, 0.6f);
        Item s{"screw", cx - rad, cy - rad, cx + rad, cy + rad};
        s.disc = true, s.cx = cx, s.cy = cy, s.radius = rad;
        L.add(s);
        L.group = -1;
    }

    // The well under a knob: a sunken disc as large as the knob's square, where the value trail
    // glows, and a scale mark at each of the given values, placed where the knob points for it.
    // Returns the scale's group.
    int knobWell(const KnobScale& k, float surfaceLevel, bool onTray, const std::vector<std::pair<double, bool>>& marks)
    {
        const float rad = k.side * 0.5f + 0.5f;
        surface(L, circle(k.cx, k.cy, rad), onTray ? rgb(34, 36, 40) : rgb(60, 60, 62), kWellMat,
                surfaceLevel - kKnobWellSink, 2.5f);
        const int g = L.newGroup();
        const Color3 tc = markInk(onTray);
        const float r0 = rad + 2.0f, r1 = rad + (k.side > 50 ? 5.5f : 4.0f);
        for (auto [value, major] : marks)
        {
            const float a = k.angleOf(value);
            const float rr1 = major ? r1 + 1.0f : r1;
            rule(L, k.cx + std::cos(a) * r0, k.cy + std::sin(a) * r0, k.cx + std::cos(a) * rr1,
                 k.cy + std::sin(a) * rr1, major ? 1.3f : 0.9f, tc, 1, "scale mark");
        }
        L.group = -1;
        return g;
    }

    // A value printed beyond the scale by the mark of its value: on the mark's ray as near the knob
    // as it can be, or turned off the ray by up to maxTurn degrees when that costs less (a turn costs
    // turnCost times its arc), clear of everything drawn so far and inside its plate.
    void knobValue(const KnobScale& k, int group, const TextStyle& st, const std::string& text, double value,
                   int maxTurn = 12, float turnCost = 1.5f)
    {
        const float a = k.angleOf(value);
        float bestCost = 1e9f, bx = 0, by = 0;
        for (float rad = k.side * 0.5f; rad < k.side * 0.5f + 30; rad += 0.25f)
            for (int turn = -maxTurn; turn <= maxTurn; turn += 2)
            {
                const float b = a + turn * (kPi / 180.0f);
                const float cost = rad + std::fabs(turn * (kPi / 180.0f)) * rad * turnCost;
                if (cost >= bestCost)
                    continue;
                const float x = k.cx + std::cos(b) * rad, y = k.cy + std::sin(b) * rad;
                const PixelBox pb = inkBox(st, text, x, y, Align::center, true);
                Item probe{"", float(pb.x0), float(pb.y0), float(pb.x1), float(pb.y1)};
                probe.text = true;
                if (insidePanel(probe) && clearOfAll(probe))
                    bestCost = cost, bx = x, by = y;
            }
        if (bestCost > 1e8f)
        {
            std::fprintf(stderr, "no room for \"%s\" beside its knob\n", text.c_str());
            std::exit(1);
        }
        print(L, st, text, bx, by);
        L.items.back().group = group;
    }

    bool clearOfAll(const Item& probe) const
    {
        for (const Item& it : L.items)
            if (tooClose(probe, it))
                return false;
        return true;
    }

    // A minus and a plus at the ends of a knob that works both ways.
    void knobSigns(const KnobScale& k, int group, bool onTray, double lo, double hi)
    {
        TextStyle st{F.black, 13.0f, 0, ink(onTray)};
        knobValue(k, group, st, "\u2212", lo);
        knobValue(k, group, st, "+", hi);
    }

    // A screen sunk into the surface, with a thin bevelled bezel.
    void screen(const Rect& r, float surfaceLevel, Color3 glass, float emissive, int display, float bezel = 3)
    {
        surface(L, roundRect(r, 4, bezel), rgb(24, 24, 26), kWellMat, surfaceLevel - 4000, 1.5f);
        surface(L, roundRect(r, 2, 0), glass, kGlassMat, surfaceLevel - kScreenSink, 2.0f, emissive);
        Item it{"bezel", r.x0 - bezel, r.y0 - bezel, r.x1 + bezel, r.y1 + bezel};
        it.owner = display;
        L.add(it);
    }

    // Raised keys, one per button rectangle, with the label printed on each as large as the key allows
    // (up to textSize).
    void keys(const Rect& row, const Rect* buttons, int count, float surfaceLevel, float minTop,
              const std::vector<std::string>& names, float textSize, const std::vector<int>& buttonItems)
    {
        const float top = std::max(surfaceLevel + kKeyRise, minTop);
        // A dark bed under the row, so the gaps between keys read as grooves.
        Rect bed = row;
        surface(L, roundRect(bed, 3, 1.5f), rgb(20, 20, 22), kWellMat, surfaceLevel - 2500, 1.0f);
        for (int i = 0; i < count; ++i)
        {
            const Rect b = buttons[i].translated(row.x0, row.y0);
            if (b.empty())
                continue;
            const Shape s = roundRect(b.x0 + 0.5f, b.y0 + 0.5f, b.x1 - 0.5f, b.y1 - 0.5f, 2.0f);
            surface(L, s, kKeyFace, kKeyMat, top, 1.6f);
            if (i < int(names.size()) && !names[i].empty())
            {
                TextStyle st{F.bold, textSize, 0.3f, kKeyInk};
                st.size = fitSize(st, names[i], float(b.width() - 5), textSize);
                L.owner = buttonItems[size_t(i)];
                print(L, st, names[i], b.centerX(), b.centerY() + 0.5f);
                L.owner = -1;
            }
        }
    }
};

// The saturation curves drawn on their keys: y = f(x) for x in -1..1.
float satCurve(int kind, float x)
{
    switch (kind)
    {
    case 0: // tube: asymmetric soft clip
        return x >= 0 ? std::tanh(1.6f * x) / std::tanh(1.6f) : std::tanh(2.6f * x) / std::tanh(2.6f) * 0.8f;
    case 1: // fuzz: hard, squared-off
        return std::tanh(6.0f * x) * 0.95f;
    case 2: // bass: gentle round
        return std::sin(x * kPi * 0.5f) * 0.9f;
    case 3: // sin: folds over
        return std::sin(x * kPi * 1.25f) * 0.85f;
    case 4: // bitcrush: stairs
        return std::round(x * 3.0f) / 3.0f;
    default: // rect: full-wave rectified
        return std::fabs(x) * 1.8f - 0.9f;
    }
}

// The widgets' areas, from the layout table and the widgets' own geometry: knobs draw a disc, faders
// their handle's column; every other widget its rectangle.
struct WidgetItems
{
    std::vector<int> gainMul, gainClip, oversampling, satCurve, hpPre, lpPre;
    int weighting = -1, inputScope = -1, outputScope = -1, gainDisplay = -1, weightDisplay = -1;
};

void drawLogo(std::vector<uint8_t>& px);

WidgetItems addWidgets(Layers& L, const quiltra::QuiltraGUI& gui)
{
    auto rect = [&](const char* what, const Rect& r) {
        Item it{what, float(r.x0), float(r.y0), float(r.x1), float(r.y1)};
        it.widget = true;
        return L.add(it);
    };
    WidgetItems w;
    w.inputScope = rect("input scope", kInputWaveform);
    w.outputScope = rect("output scope", kOutputWaveform);
    w.gainDisplay = rect("gain display", kGainDisplay);
    w.weightDisplay = rect("weighting curve", kWeightDisplay);
    rect("saturation switch", kSaturationSwitch);
    // The logo widget shows the logo picture in its rectangle: what it draws is the picture's opaque part.
    {
        std::vector<uint8_t> logo;
        drawLogo(logo);
        int x0 = kLogoWidth, y0 = kLogoHeight, x1 = 0, y1 = 0;
        for (int y = 0; y < kLogoHeight; ++y)
            for (int x = 0; x < kLogoWidth; ++x)
                if (logo[(size_t(y) * kLogoWidth + x) * 4 + 3] != 0)
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        rect("logo", Rect{kLogo.x0 + x0, kLogo.y0 + y0, kLogo.x0 + x1, kLogo.y0 + y1});
    }
    for (auto [what, k, r] :
         {std::tuple<const char*, const nemra::UIKnob*, Rect>{"Amount knob", gui.amountKnob, kAmountKnob},
          {"Bass knob", gui.detectorBassKnob, kDetectorBassKnob}, {"Gain knob", gui.gainKnob, kGainKnob},
          {"Speed knob", gui.speedKnob, kSpeedKnob}, {"Rel. Ratio knob", gui.relRatioKnob, kRelRatioKnob},
          {"Drive knob", gui.driveKnob, kDriveKnob}, {"HP knob", gui.hpKnob, kHPKnob}, {"LP knob", gui.lpKnob, kLPKnob},
          {"Smooth knob", gui.satSmoothKnob, kSatSmoothKnob}, {"Mood knob", gui.moodKnob, kMoodKnob}})
    {
        const KnobScale ks(k, r);
        Item it{what, float(r.x0), float(r.y0), float(r.x1), float(r.y1)};
        it.widget = true, it.disc = true, it.cx = ks.cx, it.cy = ks.cy, it.radius = ks.side * 0.5f;
        L.add(it);
    }
    for (auto [what, s, r] : {std::tuple<const char*, const nemra::UISlider*, Rect>{"Output fader", gui.outputSlider, kOutputSlider},
                              {"Dry Mix fader", gui.dryMixSlider, kDryMixSlider}})
    {
        const float hw = std::floor(float(r.width()) * s->handleWidth + 0.5f);
        const float hx = std::floor((float(r.width()) - hw) * 0.5f + 0.5f);
        rect(what, Rect{r.x0 + int(hx), r.y0, r.x0 + int(hx + hw), r.y1});
    }
    w.weighting = rect("weighting selector", kWeightingSelector);
    auto buttons = [&](const char* what, const Rect& row, const Rect* b, int n, std::vector<int>& out) {
        for (int i = 0; i < n; ++i)
            out.push_back(b[i].empty() ? -1 : rect(what, b[i].translated(row.x0, row.y0)));
    };
    buttons("Gain Mul. key", kGainMulRow, kGainMulButtons, 3, w.gainMul);
    buttons("Gain Clip key", kGainClipRow, kGainClipButtons, 2, w.gainClip);
    buttons("Oversampling key", kOversamplingRow, kOversamplingButtons, 9, w.oversampling);
    buttons("Sat. Curve key", kSatCurveRow, kSatCurveButtons, 6, w.satCurve);
    buttons("HP pre key", kHPPreRow, kPrePostButtons, 2, w.hpPre);
    buttons("LP pre key", kLPPreRow, kPrePostButtons, 2, w.lpPre);
    return w;
}

void drawPanel(Layers& L, Fonts& F, const quiltra::QuiltraGUI& gui)
{
    Panel P{L, F};
    const WidgetItems widgets = addWidgets(L, gui);

    // Chassis.
    for (size_t i = 0; i < L.r.size(); ++i)
    {
        L.r[i] = kChassis.r;
        L.g[i] = kChassis.g;
        L.b[i] = kChassis.b;
        L.rough[i] = kChassisMat.roughness;
        L.metal[i] = kChassisMat.metalness;
        L.specular[i] = kChassisMat.specular;
        L.depth[i] = kChassisDepth;
    }

    // Plates and trays. The top band (name, scopes, gain history, output) and the gain plate are raised
    // brushed metal; the detector and saturation sections are recessed trays.
    auto plate = [&](const Rect& a, const Rect& b) {
        const Shape s{[=](float px, float py) {
                          return std::min(sdRoundRect(px, py, a.x0, a.y0, a.x1, a.y1, 5),
                                          sdRoundRect(px, py, b.x0, b.y0, b.x1, b.y1, 5));
                      },
                      float(std::min(a.x0, b.x0) - 2), float(std::min(a.y0, b.y0) - 2), float(std::max(a.x1, b.x1) + 2),
                      float(std::max(a.y1, b.y1) + 2)};
        surface(L, s, kPlate, kPlateMat, kPlateDepth, 2.5f);
    };
    plate(kTopBand, kTopRight);
    plate(kGainPlate, kGainPlate);
    surface(L, roundRect(kDetectorTray, 5), kTray, kTrayMat, kTrayDepth, 3.0f);
    surface(L, roundRect(kSatTray, 5), kTray, kTrayMat, kTrayDepth, 3.0f);

    // Brushed grain on the metal and a faint mottle on the trays.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const size_t i = L.at(x, y);
            const bool metal = L.depth[i] > kPlateDepth - 2000;
            const bool tray = std::fabs(L.depth[i] - kTrayDepth) < 500;
            if (metal)
            {
                const float n = valueNoise(x * 0.03f, y * 1.0f, 7) - 0.5f + (valueNoise(x * 0.2f, y * 0.5f, 3) - 0.5f) * 0.5f;
                L.r[i] += n * 9;
                L.g[i] += n * 9;
                L.b[i] += n * 9;
                L.rough[i] += n * 30;
            }
            else if (tray)
            {
                const float n = valueNoise(x * 0.15f, y * 0.15f, 11) - 0.5f;
                L.r[i] += n * 5;
                L.g[i] += n * 5;
                L.b[i] += n * 5;
                L.rough[i] += n * 20;
            }
        }

    // Screws in the two upper corners of the top band.
    P.screw(10, 10);
    P.screw(616, 10);

    // ---- Header: logo, name ----
    {
        const TextStyle name{F.black, 30.0f, 3.5f, rgb(34, 34, 38)};
        print(L, name, "QUILTRA", 92, 34, Align::left, false);
        const TextStyle sub{F.bold, 8.5f, 2.2f, rgb(96, 38, 10)};
        print(L, sub, "TRANSIENT SHAPER", 94, 48, Align::left, false);
        const TextStyle maker{F.bold, 8.5f, 2.2f, rgb(62, 60, 58)};
        print(L, maker, "ORVALE", 600, 48, Align::right, false);
    }

    // ---- Input scope (left) and output scope (right) ----
    P.screen(kInputWaveform, kPlateDepth, kScopeGlass, 0, widgets.inputScope);
    P.screen(kOutputWaveform, kPlateDepth, kScopeGlass, 0, widgets.outputScope);
    P.sectionTitle(false, "INPUT", kInputWaveform.x0, kInputWaveform.x1, 64);
    P.sectionTitle(false, "OUTPUT", kOutputWaveform.x0, kOutputWaveform.x1, 64);

    // ---- Gain history: a backlit screen in the middle ----
    P.screen(kGainDisplay, kPlateDepth, kLcd, 70, widgets.gainDisplay, 3.5f);

    // ---- Output controls: dry mix, amount, output ----
    {
        // Fader slots: a groove along the element, wide enough for the handle; dB marks at the handle's
        // centre row for each value, minus infinity at the bottom of the travel. The values stand left
        // of the groove and the marks right of it: the gain display and the Amount knob leave no room
        // for both on one side.
        for (auto [s, r] : {std::pair<const nemra::UISlider*, Rect>{gui.dryMixSlider, kDryMixSlider},
                            {gui.outputSlider, kOutputSlider}})
        {
            const float cx = r.x0 + int((r.width() - int(r.width() * 0.14f + 0.5f)) * 0.5f + 0.5f) +
                             int(r.width() * 0.14f + 0.5f) * 0.5f;
            surface(L, roundRect(cx - 10.5f, r.y0 + 1.0f, cx + 10.5f, r.y1 - 1.0f, 4.5f), rgb(56, 56, 58), kWellMat,
                    kPlateDepth - 11000, 2.5f);
            L.newGroup();
            const Color3 tick = Panel::markInk(false);
            const double inf = -std::numeric_limits<double>::infinity();
            const std::pair<double, const char*> marks[] = {{12, "+12"}, {6, ""}, {0, "0"}, {-6, ""}, {-12, "\u221212"},
                                                            {-24, ""}, {inf, "\u2212\u221E"}};
            for (auto [g, text] : marks)
            {
                const float y = faderRow(s, r, g);
                const bool major = *text != 0;
                rule(L, cx + 11.5f, y, cx + (major ? 15.5f : 14.0f), y, 1.0f, tick, 1, "fader mark");
                if (major)
                {
                    print(L, P.scale(false), text, cx - 12.0f, y, Align::right);
                    L.items.back().group = L.group;
                }
            }
            L.group = -1;
        }
        const KnobScale amount(gui.amountKnob, kAmountKnob);
        const int g = P.knobWell(amount, kPlateDepth, false, {{0, true}, {25, false}, {50, false}, {75, false}, {100, true}});
        // Names where the value hints appear.
        for (const HintPlace& h : kHints)
        {
            const Rect r = h.rect();
            const char* name = nullptr;
            switch (h.param)
            {
            case 16: name = "OUTPUT"; break;
            case 19: name = "DRY MIX"; break;
            case 17: name = "AMOUNT"; break;
            default: break;
            }
            if (name)
                print(L, P.label(false), name, r.centerX(), r.centerY());
        }
        P.knobValue(amount, g, P.scale(false), "0", 0);
        P.knobValue(amount, g, P.scale(false), "100", 100);
    }

    // ---- Detector tray ----
    {
        const bool T = true;
        P.sectionTitle(T, "DETECTOR", kDetectorTray.x0 + 8, kDetectorTray.x1 - 8, 165);
        // Weighting: three round buttons drawn by the selector, names printed beside them.
        const int itemH = kWeightingSelector.height() / 3;
        const char* names[3] = {"FLAT", "LOUDNESS", "SYBIL"};
        for (int i = 0; i < 3; ++i)
        {
            const float cy = kWeightingSelector.y0 + itemH * i + itemH * 0.5f;
            const float cx = kWeightingSelector.x0 + 0.85f * itemH * 0.5f;
            surface(L, circle(cx + 0.5f, cy + 0.5f, 8.5f), rgb(28, 30, 34), kWellMat, kTrayDepth - 5000, 2.0f);
            L.owner = widgets.weighting;
            print(L, P.label(T), names[i], cx + 14, cy + 0.5f, Align::left);
            L.owner = -1;
        }
        print(L, P.small(T), "WEIGHTING", kWeightingSelector.x0 + 2, kWeightingSelector.y0 - 5, Align::left);
        // The weighting curve: a dark screen with its frequencies and levels printed beside it.
        P.screen(kWeightDisplay, kTrayDepth, rgb(22, 24, 28), 0, widgets.weightDisplay, 2.5f);
        const TextStyle sm = P.scale(T);
        L.newGroup();
        for (auto [f, text] : {std::pair<float, const char*>{100, "100"}, {1000, "1k"}, {10000, "10k"}})
        {
            const float j = 84.0f * std::log(f / 20.0f) / std::log(1000.0f);
            const float x = kWeightDisplay.x0 + j + 0.5f;
            print(L, sm, text, x, kWeightDisplay.y1 + 9);
            L.items.back().group = L.group;
        }
        // Levels right of the screen, each centred on its row: row 28 is 0 dB, 0.8 row per dB. (A mark
        // beside them would read as a minus sign.)
        for (auto [db, text] : {std::pair<float, const char*>{24, "+24"}, {0, "0"}, {-24, "\u221224"}})
        {
            const float y = kWeightDisplay.y0 + 28 - 0.8f * db + 0.5f;
            print(L, sm, text, kWeightDisplay.x1 + 5.0f, y, Align::left);
            L.items.back().group = L.group;
        }
        L.group = -1;
        print(L, P.small(T), "RESPONSE", kWeightDisplay.x0 + 2, kWeightDisplay.y0 - 10, Align::left);
        // Detector Bass knob with its name below, where its hint appears.
        const Rect hr = kHints[0].rect();
        print(L, P.label(T), "BASS", hr.centerX(), hr.centerY() + 1);
        const KnobScale bass(gui.detectorBassKnob, kDetectorBassKnob);
        const double inf = -std::numeric_limits<double>::infinity();
        const int g = P.knobWell(bass, kTrayDepth, T,
                                 {{inf, true}, {-24, false}, {-18, false}, {-12, true}, {-6, false}, {0, true}, {6, true}});
        P.knobValue(bass, g, P.scale(T), "\u2212\u221E", inf);
        P.knobValue(bass, g, P.scale(T), "\u221212", -12);
        P.knobValue(bass, g, P.scale(T), "\u22126", -6);
        P.knobValue(bass, g, P.scale(T), "0", 0);
        P.knobValue(bass, g, P.scale(T), "+6", 6);
    }

    // ---- Gain plate ----
    {
        const bool T = false;
        P.sectionTitle(T, "TRANSIENT GAIN", kGainPlate.x0 + 8, kGainPlate.x1 - 8, 269);
        // The names where the value hints appear; GAIN above the top mark of its knob.
        for (const HintPlace& h : kHints)
        {
            const Rect r = h.rect();
            const char* name = h.param == 0 ? "GAIN" : h.param == 2 ? "SPEED" : h.param == 3 ? "REL. RATIO" : nullptr;
            if (name)
                print(L, P.label(T), name, r.centerX(), h.param == 0 ? r.centerY() - 3 : r.centerY() + 1);
        }
        const KnobScale gain(gui.gainKnob, kGainKnob);
        const float lo = float(gain.param->minValue()), hi = float(gain.param->maxValue());
        const int gg = P.knobWell(gain, kPlateDepth, T,
                                  {{lo, true}, {-6, false}, {-3, false}, {0, true}, {3, false}, {6, false}, {hi, true}});
        P.knobSigns(gain, gg, T, lo, hi);
        const KnobScale speed(gui.speedKnob, kSpeedKnob);
        const int gs = P.knobWell(speed, kPlateDepth, T,
                                  {{speed.param->minValue(), true}, {0.3, false}, {1, false}, {3, false}, {10, false},
                                   {speed.param->maxValue(), true}});
        P.knobValue(speed, gs, P.scale(T), "0.1", speed.param->minValue());
        P.knobValue(speed, gs, P.scale(T), "30", speed.param->maxValue());
        const KnobScale ratio(gui.relRatioKnob, kRelRatioKnob);
        const int gr = P.knobWell(ratio, kPlateDepth, T,
                                  {{ratio.param->minValue(), true}, {1, false}, {2, false}, {4, false},
                                   {ratio.param->maxValue(), true}});
        P.knobValue(ratio, gr, P.scale(T), "0.4", ratio.param->minValue());
        P.knobValue(ratio, gr, P.scale(T), "10", ratio.param->maxValue());
        P.keys(kGainClipRow, kGainClipButtons, 2, kPlateDepth, 0, {"OFF", "20dB"}, 8.5f, widgets.gainClip);
        print(L, P.small(T), "CLIP", kGainClipRow.centerX(), kGainClipRow.y1 + 7);
        P.keys(kGainMulRow, kGainMulButtons, 3, kPlateDepth, 0, {"x1", "x2", "x3"}, 8.5f, widgets.gainMul);
        print(L, P.small(T), "MUL.", float(kGainMulRow.x1 + 2), kGainMulRow.y1 + 7, Align::right);
    }

    // ---- Saturation tray ----
    {
        const bool T = true;
        P.sectionTitle(T, "SATURATION", kSatTray.x0 + 8, kSatTray.x1 - 8, 269);
        // The switch sits in its own pit (it draws its own relief); "ON" beside it.
        surface(L, roundRect(kSaturationSwitch, 3, 1.5f), rgb(20, 20, 22), kWellMat, kTrayDepth - 4000, 1.0f);
        print(L, P.small(T), "ON", kSaturationSwitch.x1 + 4, kSaturationSwitch.y0 + 6, Align::left);
        print(L, P.small(T), "OFF", kSaturationSwitch.x1 + 4, kSaturationSwitch.y1 - 5, Align::left);

        // The names where the value hints appear; SMOOTH as far right as the curve keys allow, clear of
        // the Drive knob's scale.
        for (const HintPlace& h : kHints)
        {
            const Rect r = h.rect();
            const char* name = nullptr;
            switch (h.param)
            {
            case 8: name = "DRIVE"; break;
            case 11: name = "HP"; break;
            case 13: name = "LP"; break;
            case 14: name = "MOOD"; break;
            default: break;
            }
            if (name)
                print(L, P.label(T), name, r.centerX(), r.centerY() + 1);
            if (h.param == 10)
            {
                TextStyle st = P.label(T);
                st.spacing = 0.4f;
                print(L, st, "SMOOTH", float(kSatCurveRow.x0 - 3), r.centerY() + 1, Align::right);
            }
        }
        const KnobScale drive(gui.driveKnob, kDriveKnob);
        std::vector<std::pair<double, bool>> tenths;
        for (int i = 0; i <= 10; ++i)
            tenths.push_back({i * 10.0, i == 0 || i == 10});
        const int gd = P.knobWell(drive, kTrayDepth, T, tenths);
        // Drive's end values turn in under the knob, away from the HP and LP names.
        P.knobValue(drive, gd, P.scale(T), "0", 0, 40, 0.3f);
        P.knobValue(drive, gd, P.scale(T), "100", 100, 40, 0.3f);
        const KnobScale smooth(gui.satSmoothKnob, kSatSmoothKnob);
        P.knobWell(smooth, kTrayDepth, T,
                   {{2, true}, {5, false}, {10, false}, {20, false}, {50, false}, {100, false}, {200, false}, {500, true}});
        const KnobScale hp(gui.hpKnob, kHPKnob);
        const int gh = P.knobWell(hp, kTrayDepth, T,
                                  {{10, true}, {20, false}, {50, false}, {100, false}, {200, false}, {500, false}, {900, true}});
        P.knobValue(hp, gh, P.scale(T), "10", 10);
        P.knobValue(hp, gh, P.scale(T), "900", 900);
        const KnobScale lp(gui.lpKnob, kLPKnob);
        const int gl = P.knobWell(lp, kTrayDepth, T, {{20, true}, {100, false}, {1000, false}, {10000, false}, {60000, true}});
        P.knobValue(lp, gl, P.scale(T), "20", 20);
        P.knobValue(lp, gl, P.scale(T), "60k", 60000);
        const KnobScale mood(gui.moodKnob, kMoodKnob);
        const int gm = P.knobWell(mood, kTrayDepth, T,
                                  {{-100, true}, {-50, false}, {0, true}, {50, false}, {100, true}});
        P.knobSigns(mood, gm, T, -100, 100);
        // Filter placement keys: "PRE" (true) and "POST" (false). The keys stand high enough for their
        // deep push.
        P.keys(kHPPreRow, kPrePostButtons, 2, kTrayDepth, 42000, {"POST", "PRE"}, 8.5f, widgets.hpPre);
        P.keys(kLPPreRow, kPrePostButtons, 2, kTrayDepth, 42000, {"POST", "PRE"}, 8.5f, widgets.lpPre);
        // Curve keys: the name and the shape of each curve.
        const std::vector<std::string> curveNames{"TUBE", "FUZZ", "BASS", "SIN", "BITCRUSH", "RECT"};
        P.keys(kSatCurveRow, kSatCurveButtons, 6, kTrayDepth, 0, {}, 7, widgets.satCurve);
        for (int i = 0; i < 6; ++i)
        {
            const Rect b = kSatCurveButtons[i].translated(kSatCurveRow.x0, kSatCurveRow.y0);
            L.owner = widgets.satCurve[size_t(i)];
            print(L, TextStyle{F.bold, 8.5f, 0.6f, kKeyInk}, curveNames[i], b.centerX(), b.y1 - 10);
            const float px0 = b.x0 + 12, px1 = b.x1 - 12, py0 = b.y0 + 8, py1 = b.y1 - 21;
            rule(L, px0, (py0 + py1) * 0.5f, px1, (py0 + py1) * 0.5f, 0.8f, rgb(90, 88, 84));
            rule(L, (px0 + px1) * 0.5f, py0, (px0 + px1) * 0.5f, py1, 0.8f, rgb(90, 88, 84));
            std::vector<std::pair<float, float>> pts;
            for (int k = 0; k <= 60; ++k)
            {
                const float x = -1 + 2 * k / 60.0f;
                pts.push_back({(x + 1) * 0.5f, (satCurve(i, x) + 1) * 0.5f});
            }
            plot(L, pts, px0, py0, px1, py1, 1.4f, kKeyInk);
            L.owner = -1;
        }
        print(L, P.small(T), "CURVE", kSatCurveRow.centerX(), kSatCurveRow.y0 - 7);
        // Oversampling: four keys; the name to the left, on the keys' bottom line (the LP keys above
        // leave no room beside the keys' middle).
        P.keys(kOversamplingRow, kOversamplingButtons, 4, kTrayDepth, 0, {"x1", "x2", "x4", "x8"}, 8.5f,
               widgets.oversampling);
        print(L, P.small(T), "OVERSAMPLING", kOversamplingRow.x0 - 5, float(kOversamplingRow.y1 - 1), Align::right,
              false);
    }
}

// ---- The checks ----

// Relative luminance of an sRGB pixel (0..1), and the contrast ratio of two luminances.
float luminance(RGBA p)
{
    auto lin = [](uint8_t c) {
        const float v = c / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(p.r) + 0.7152f * lin(p.g) + 0.0722f * lin(p.b);
}
float contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }

// Boxes: none closer than kGap to another, except what is drawn on a widget (a key's name and curve)
// against it and against each other, the items of one group among themselves, and widgets among
// themselves (their places are the layout's). Every box
// lies inside a plate or tray, at least kPanelMargin from its edge.
int checkBoxes(const std::vector<Item>& items)
{
    int failures = 0;
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
        {
            const Item &a = items[i], &b = items[j];
            if ((a.widget && b.widget) || (a.group >= 0 && a.group == b.group) || a.owner == int(j) ||
                b.owner == int(i) || (a.owner >= 0 && a.owner == b.owner))
                continue;
            if (tooClose(a, b))
            {
                std::fprintf(stderr, "overlap: %s (%.1f, %.1f, %.1f, %.1f) and %s (%.1f, %.1f, %.1f, %.1f)\n",
                             a.what.c_str(), a.x0, a.y0, a.x1, a.y1, b.what.c_str(), b.x0, b.y0, b.x1, b.y1);
                ++failures;
            }
        }
    for (const Item& it : items)
    {
        if (!insidePanel(it))
        {
            std::fprintf(stderr, "not inside a plate with a margin of %d: %s (%.1f, %.1f, %.1f, %.1f)\n", kPanelMargin,
                         it.what.c_str(), it.x0, it.y0, it.x1, it.y1);
            ++failures;
        }
    }
    return failures;
}

// The effect's editor in an off-screen window, lit with pictures given to it: what a host shows.
struct LitEditor
{
    quiltra::QuiltraClient* client = nullptr;
    quiltra::QuiltraGUI* gui = nullptr;
    nemra::OffscreenWindow* window = nullptr;

    LitEditor()
    {
        client = nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI);
        client->resetFromHost(44100.0, 512, 2, 2);
        client->installGraphics(client->createGraphics());
        gui = static_cast<quiltra::QuiltraGUI*>(client->graphics());
        gui->openUI(nullptr, nullptr, nemra::DAW::Unknown, nemra::GraphicsBackend::automatic);
        window = nemra::mallocNew<nemra::OffscreenWindow>(gui->windowListener, W, H, nemra::WindowPixelFormat::BGRA8,
                                                          1.0 / 60.0);
        window->frame();
    }
    ~LitEditor()
    {
        nemra::destroyAndFree(window);
        gui->closeUI();
        nemra::destroyAndFree(client);
    }
    LitEditor(const LitEditor&) = delete;
    LitEditor& operator=(const LitEditor&) = delete;

    // Sets parameters as a host does (normalised values) and lets the widgets' animations settle.
    void set(const std::vector<std::pair<int, float>>& values)
    {
        for (auto [index, v] : values)
            client->setParameterFromHost(index, v);
        for (int k = 0; k < 120; ++k)
            window->frame();
    }
    // The window's picture with the given background pictures.
    std::vector<RGBA> show(const std::vector<uint8_t>& base, const std::vector<uint8_t>& emissive,
                           const std::vector<uint8_t>& material, const std::vector<uint8_t>& depth,
                           const std::vector<uint8_t>& sky)
    {
        auto b = [](const std::vector<uint8_t>& v) { return nemra::ImageBytes{v.data(), v.size()}; };
        gui->loadImages(b(base), b(emissive), b(material), b(depth), b(sky));
        gui->setDirtyWhole();
        window->frame();
        nemra::OwnedImage<RGBA>* shot = window->screenAsRGBA();
        std::vector<RGBA> px(shot->buffer(), shot->buffer() + size_t(W) * H);
        nemra::destroyAndFree(shot);
        return px;
    }
};

// The background pictures of one drawing of the panel, encoded as the build compiles them in.
struct Pictures
{
    std::vector<uint8_t> base, emissive, material, depth;
};

Pictures encodePanel(const Layers& L)
{
    std::vector<uint8_t> base(size_t(W) * H * 3), material(size_t(W) * H * 3), depth(size_t(W) * H * 3),
        emissive(size_t(W) * H);
    for (int i = 0; i < W * H; ++i)
    {
        base[i * 3] = byte(L.r[i]);
        base[i * 3 + 1] = byte(L.g[i]);
        base[i * 3 + 2] = byte(L.b[i]);
        material[i * 3] = byte(L.rough[i]);
        material[i * 3 + 1] = byte(L.metal[i]);
        material[i * 3 + 2] = byte(L.specular[i]);
        emissive[i] = byte(L.emissive[i]);
        // The editor reads depth as (r + g + b) * 257 / 3: spreading the value over the three channels
        // gives thirds of a grey step, so gentle slopes do not band.
        const int v = int(std::lround(std::clamp(L.depth[i], 0.0f, 65535.0f) * 3.0f / 257.0f));
        depth[i * 3] = uint8_t((v + 2) / 3);
        depth[i * 3 + 1] = uint8_t((v + 1) / 3);
        depth[i * 3 + 2] = uint8_t(v / 3);
    }
    return {encodeJpg(W, H, base), encodePng(W, H, 1, emissive), encodeJpg(W, H, material), encodePng(W, H, 3, depth)};
}

// A label's contrast in one lit picture: the mean luminance of its ink (from the picture with the ink
// at full strength wherever the text touches) against the background around it (from the picture
// without text, the box and two pixels beyond), taking the tenth of the background nearest the ink.
float labelContrast(const Label& lb, const std::vector<RGBA>& inked, const std::vector<RGBA>& bare)
{
    double inkSum = 0;
    int inkCount = 0;
    const int bw = lb.x1 - lb.x0;
    for (int y = lb.y0; y < lb.y1; ++y)
        for (int x = lb.x0; x < lb.x1; ++x)
            if (lb.coverage[size_t(y - lb.y0) * bw + (x - lb.x0)] >= 0.5f)
            {
                inkSum += luminance(inked[size_t(y) * W + x]);
                ++inkCount;
            }
    if (inkCount == 0)
        return 0;
    const float ink = float(inkSum / inkCount);
    std::vector<float> bg;
    for (int y = std::max(0, lb.y0 - 2); y < std::min(H, lb.y1 + 2); ++y)
        for (int x = std::max(0, lb.x0 - 2); x < std::min(W, lb.x1 + 2); ++x)
            bg.push_back(luminance(bare[size_t(y) * W + x]));
    std::sort(bg.begin(), bg.end());
    double mean = 0;
    for (float v : bg)
        mean += v;
    mean /= double(bg.size());
    const size_t tenth = bg.size() / 10;
    const float nearest = ink > mean ? bg[bg.size() - 1 - tenth] : bg[tenth];
    return contrast(ink, nearest);
}

void writeLit(const std::string& path, const std::vector<RGBA>& px)
{
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (size_t i = 0; i < px.size(); ++i)
        rgb[i * 3] = px[i].r, rgb[i * 3 + 1] = px[i].g, rgb[i * 3 + 2] = px[i].b;
    writePng(path, W, H, 3, rgb);
}

// ---- Sky: a soft studio with a few light boxes, for the metal to reflect ----

void drawSky(std::vector<uint8_t>& px, int w, int h)
{
    px.assign(size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float v = float(y) / h;
            // Ceiling to floor: light warm grey above a darker floor.
            float r = mix(150, 70, smooth(v * 1.3f)), g = mix(150, 66, smooth(v * 1.3f)), b = mix(158, 62, smooth(v * 1.3f));
            if (v > 0.58f)
            {
                const float f = smooth((v - 0.58f) * 6);
                r = mix(r, 40, f);
                g = mix(g, 38, f);
                b = mix(b, 36, f);
            }
            // Light boxes.
            auto box = [&](float x0, float y0, float x1, float y1, float level, Color3 tint) {
                const float d = sdRoundRect(x + 0.5f, y + 0.5f, x0 * w, y0 * h, x1 * w, y1 * h, 18);
                const float k = smooth(0.5f - d / 30.0f);
                r = mix(r, tint.r * level, k);
                g = mix(g, tint.g * level, k);
                b = mix(b, tint.b * level, k);
            };
            box(0.30f, 0.10f, 0.70f, 0.28f, 1.0f, rgb(255, 250, 240));
            box(0.05f, 0.20f, 0.20f, 0.50f, 0.8f, rgb(255, 230, 200));
            box(0.80f, 0.20f, 0.95f, 0.50f, 0.7f, rgb(210, 225, 255));
            const float n = valueNoise(x * 0.05f, y * 0.05f, 5) - 0.5f;
            const size_t i = (size_t(y) * w + x) * 3;
            px[i] = byte(r + n * 10);
            px[i + 1] = byte(g + n * 10);
            px[i + 2] = byte(b + n * 10);
        }
}

// ---- Logo: a quilt of four patches stitched together, a transient running through it ----

void drawLogo(std::vector<uint8_t>& px)
{
    const int w = kLogoWidth, h = kLogoHeight;
    Layers L(w, h);
    std::vector<float> alpha(size_t(w) * h, 0);
    auto fill = [&](const Shape& s, Color3 c, float a) {
        forShape(L, s, [&](int x, int y, float d) {
            const float k = coverage(d);
            if (k <= 0)
                return;
            const size_t i = L.at(x, y);
            const float na = alpha[i] + (a - alpha[i]) * k;
            const float wgt = na > 0 ? k * a / std::max(na, 1e-6f) : 0;
            L.r[i] = mix(L.r[i], c.r, std::min(1.0f, wgt));
            L.g[i] = mix(L.g[i], c.g, std::min(1.0f, wgt));
            L.b[i] = mix(L.b[i], c.b, std::min(1.0f, wgt));
            alpha[i] = na;
        });
    };
    // Four patches in a 2 x 2 quilt, slightly apart.
    const Color3 patches[4] = {rgb(226, 120, 48), rgb(46, 50, 58), rgb(46, 50, 58), rgb(226, 120, 48)};
    const float x0 = 8, y0 = 6, side = 23, gap = 2;
    for (int i = 0; i < 4; ++i)
    {
        const float px0 = x0 + (i % 2) * (side + gap), py0 = y0 + (i / 2) * (side + gap);
        fill(roundRect(px0, py0, px0 + side, py0 + side, 4), patches[i], 1.0f);
        // Stitches along each patch's inner border.
        const Color3 sc = (i == 0 || i == 3) ? rgb(255, 214, 170) : rgb(150, 154, 162);
        for (int k = 0; k < 6; ++k)
        {
            const float t = 3.5f + k * 3.2f;
            fill(roundRect(px0 + t, py0 + 2.5f, px0 + t + 1.8f, py0 + 3.5f, 0.4f), sc, 1.0f);
            fill(roundRect(px0 + t, py0 + side - 3.5f, px0 + t + 1.8f, py0 + side - 2.5f, 0.4f), sc, 1.0f);
        }
    }
    // A transient: flat line, sharp attack, decaying tail, in white with a dark outline.
    std::vector<std::pair<float, float>> pts;
    for (int k = 0; k <= 120; ++k)
    {
        const float t = k / 120.0f;
        float yv = 0.5f;
        if (t > 0.3f)
        {
            const float u = (t - 0.3f) / 0.7f;
            yv = 0.5f + 0.42f * std::exp(-u * 5.0f) * std::cos(u * 38.0f);
        }
        pts.push_back({t, yv});
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        const float th = pass == 0 ? 4.2f : 2.0f;
        const Color3 c = pass == 0 ? rgb(30, 30, 34) : rgb(255, 255, 255);
        for (size_t i = 1; i < pts.size(); ++i)
        {
            const float ax = mix(4, w - 4, pts[i - 1].first), ay = mix(h - 8, 7, pts[i - 1].second);
            const float bx = mix(4, w - 4, pts[i].first), by = mix(h - 8, 7, pts[i].second);
            fill(Shape{[=](float qx, float qy) { return sdSegment(qx, qy, ax, ay, bx, by) - th * 0.5f; },
                       std::min(ax, bx) - 4, std::min(ay, by) - 4, std::max(ax, bx) + 4, std::max(ay, by) + 4},
                 c, 1.0f);
        }
    }
    px.resize(size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i)
    {
        px[i * 4] = byte(L.r[i]);
        px[i * 4 + 1] = byte(L.g[i]);
        px[i * 4 + 2] = byte(L.b[i]);
        px[i * 4 + 3] = byte(alpha[i] * 255);
    }
}

// ---- The gain display's 9 x 9 button maps ----

std::vector<uint8_t> pauseMap()
{
    std::vector<uint8_t> m(81, 0);
    for (int y = 0; y < 9; ++y)
        for (int x : {1, 2, 5, 6})
            m[y * 9 + x] = 255;
    return m;
}
std::vector<uint8_t> playMap()
{
    std::vector<uint8_t> m(81, 0);
    const int last[9] = {2, 3, 4, 5, 6, 5, 4, 3, 2};
    for (int y = 0; y < 9; ++y)
        for (int x = 2; x <= last[y]; ++x)
            m[y * 9 + x] = 255;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output folder> [<preview folder>]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string pv = argc > 2 ? argv[2] : "";

    Fonts F;
    F.semiboldBytes = readFile(std::string(QUILTRA_SOURCE_DIR) + "/src/gfx/Lato-Semibold.ttf");
    F.boldBytes = readFile(std::string(QUILTRA_LATO_DIR) + "/Lato-Bold.ttf");
    F.blackBytes = readFile(std::string(QUILTRA_LATO_DIR) + "/Lato-Black.ttf");
    nemra::Font semibold(F.semiboldBytes.data(), F.semiboldBytes.size());
    nemra::Font bold(F.boldBytes.data(), F.boldBytes.size());
    nemra::Font black(F.blackBytes.data(), F.blackBytes.size());
    F.semibold = &semibold;
    F.bold = &bold;
    F.black = &black;

    // The effect's editor: its knobs and faders place the scales, and it lights the pictures for the
    // contrast check.
    LitEditor editor;

    // The panel three times: as it ships, without its text, and with its text in full ink.
    Layers L(W, H);
    drawPanel(L, F, *editor.gui);
    const Pictures shipped = encodePanel(L);
    Layers bareLayers(W, H), inkLayers(W, H);
    bareLayers.textMode = TextMode::none;
    inkLayers.textMode = TextMode::ink;
    drawPanel(bareLayers, F, *editor.gui);
    drawPanel(inkLayers, F, *editor.gui);
    const Pictures bare = encodePanel(bareLayers), inked = encodePanel(inkLayers);

    std::vector<uint8_t> skyPixels;
    drawSky(skyPixels, kSkyboxWidth, kSkyboxHeight);
    const std::vector<uint8_t> sky = encodeJpg(kSkyboxWidth, kSkyboxHeight, skyPixels);
    std::vector<uint8_t> logo;
    drawLogo(logo);

    int failures = checkBoxes(L.items);

    // Sizes: scale values at least kMinScaleCap high.
    const Label* smallest = nullptr;
    float smallestScale = 1e9f;
    for (const Label& lb : L.labels)
    {
        if (lb.role == Role::scale)
            smallestScale = std::min(smallestScale, lb.capHeight);
        if (lb.role == Role::scale && lb.capHeight < kMinScaleCap)
        {
            std::fprintf(stderr, "scale value \"%s\" is %.2f px high, under %.1f\n", lb.text.c_str(), lb.capHeight,
                         kMinScaleCap);
            ++failures;
        }
        if (smallest == nullptr || lb.capHeight < smallest->capHeight)
            smallest = &lb;
    }

    // Contrast in the lit editor: its default state, then six states with saturation on and every
    // button row at another value, so that each key is seen lit and unlit.
    std::vector<float> worst(L.labels.size(), 1e9f);
    std::vector<std::vector<std::pair<int, float>>> states{{}};
    for (int k = 0; k < 6; ++k)
        states.push_back({{quiltra::paramSaturation, 1.0f},
                          {quiltra::paramSatCurve, float(k) / 5.0f},
                          {quiltra::paramGainMul, float(k % 3) / 2.0f},
                          {quiltra::paramGainClip, float(k % 2)},
                          {quiltra::paramOversampling, float(k % 4) / 8.0f},
                          {quiltra::paramHPPre, float(k % 2)},
                          {quiltra::paramLPPre, float((k + 1) % 2)},
                          {quiltra::paramWeighting, float(k % 3) / 2.0f}});
    std::vector<RGBA> firstLit;
    for (const auto& state : states)
    {
        editor.set(state);
        const std::vector<RGBA> litBare = editor.show(bare.base, bare.emissive, bare.material, bare.depth, sky);
        const std::vector<RGBA> litInk = editor.show(inked.base, inked.emissive, inked.material, inked.depth, sky);
        if (firstLit.empty())
            firstLit = editor.show(shipped.base, shipped.emissive, shipped.material, shipped.depth, sky);
        for (size_t i = 0; i < L.labels.size(); ++i)
            worst[i] = std::min(worst[i], labelContrast(L.labels[i], litInk, litBare));
    }
    size_t lowest = 0;
    for (size_t i = 0; i < L.labels.size(); ++i)
    {
        const Label& lb = L.labels[i];
        const float need = lb.capHeight >= 9.0f ? 3.0f : 4.5f;
        if (worst[i] < need)
        {
            std::fprintf(stderr, "contrast of \"%s\" at (%d, %d): %.2f:1, under %.1f:1\n", lb.text.c_str(), lb.x0, lb.y0,
                         worst[i], need);
            ++failures;
        }
        if (worst[i] < worst[lowest])
            lowest = i;
    }
    std::printf("artwork: %zu labels; smallest contrast %.2f:1 (\"%s\"), smallest cap height %.2f px (\"%s\"), "
                "of a scale value %.2f px\n",
                L.labels.size(), worst[lowest], L.labels[lowest].text.c_str(), smallest->capHeight,
                smallest->text.c_str(), smallestScale);

    if (!pv.empty())
    {
        writeLit(pv + "/lit.png", firstLit);
        preview(shipped.base, pv + "/basecolor.png");
        preview(shipped.material, pv + "/material.png");
        preview(sky, pv + "/skybox.png");
        std::vector<uint8_t> grey(size_t(W) * H * 3);
        for (int i = 0; i < W * H; ++i)
            grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = byte(L.depth[i] / 257.0f);
        writePng(pv + "/depth.png", W, H, 3, grey);
        writeFile(pv + "/emissive.png", shipped.emissive);
        // The logo over the header colour, four times enlarged.
        std::vector<uint8_t> big(size_t(kLogoWidth) * 4 * kLogoHeight * 4 * 3);
        for (int y = 0; y < kLogoHeight * 4; ++y)
            for (int x = 0; x < kLogoWidth * 4; ++x)
            {
                const uint8_t* s = &logo[(size_t(y / 4) * kLogoWidth + x / 4) * 4];
                const float a = s[3] / 255.0f;
                for (int c = 0; c < 3; ++c)
                    big[(size_t(y) * kLogoWidth * 4 + x) * 3 + c] = byte(mix(kPlate.r, s[c], a));
            }
        writePng(pv + "/logo.png", kLogoWidth * 4, kLogoHeight * 4, 3, big);
    }
    if (failures > 0)
    {
        std::fprintf(stderr, "artwork: %d check(s) failed; nothing written to %s\n", failures, out.c_str());
        return 1;
    }

    writeFile(out + "/basecolor.jpg", shipped.base);
    writeFile(out + "/material.jpg", shipped.material);
    writeFile(out + "/emissive.png", shipped.emissive);
    writeFile(out + "/depth.png", shipped.depth);
    writeFile(out + "/skybox.jpg", sky);
    writePng(out + "/logo.png", kLogoWidth, kLogoHeight, 4, logo);
    writePng(out + "/pause.png", 9, 9, 1, pauseMap());
    writePng(out + "/play.png", 9, 9, 1, playMap());
    std::printf("artwork written to %s\n", out.c_str());
    return 0;
}
