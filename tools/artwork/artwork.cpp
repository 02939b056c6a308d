// Makes the editor's artwork: the five background pictures (base colour, emissive, material, depth,
// sky), the logo and the gain display's pause and play maps, into src/gfx/. The panel is laid out
// around the widget rectangles of src/guilayout.h; printed text goes through the project's own font
// code (nemra/graphics/font.h) and the PNG and JPEG files are written with stb_image_write.
//
// Usage: quiltra_artwork <output folder> [<preview folder>]
// The preview folder receives PNG copies of every picture (the JPEGs decoded back) for people to look
// at; the output folder receives the files that the build compiles in.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "guilayout.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/font.h"
#include "nemra/graphics/image.h"
#include "nemra/graphics/imageload.h"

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
const Color3 kPlate = rgb(198, 195, 188);
const Color3 kTray = rgb(54, 58, 64);
const Color3 kInkOnPlate = rgb(36, 36, 40);
const Color3 kInkOnTray = rgb(226, 222, 212);
const Color3 kAccent = rgb(236, 160, 70);
const Color3 kScopeGlass = rgb(28, 32, 36);
const Color3 kLcd = rgb(222, 218, 200);
const Color3 kKeyFace = rgb(44, 46, 50);
const Color3 kKeyInk = rgb(240, 196, 120);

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

// ---- The layers ----

struct Layers
{
    int w, h;
    std::vector<float> r, g, b, emissive, rough, metal, specular, depth;

    Layers(int width, int height)
        : w(width), h(height), r(size_t(width) * height), g(r.size()), b(r.size()), emissive(r.size()),
          rough(r.size()), metal(r.size()), specular(r.size()), depth(r.size())
    {
    }
    size_t at(int x, int y) const { return size_t(y) * w + x; }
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
};

// Width of a text in pixels.
int textWidth(const TextStyle& st, const std::string& text)
{
    const vek::box2i b = st.font->measureText(text.data(), text.size(), st.size, st.spacing);
    return b.x1 - b.x0;
}

// Prints text with its baseline at y (or its box centred on y when centerY), laid out by the project's
// text code into a coverage mask, then blended into the base colour.
void print(Layers& L, const TextStyle& st, const std::string& text, float x, float y, Align align = Align::center,
           bool centerY = true)
{
    nemra::OwnedImage<RGBA> mask(L.w, L.h);
    for (RGBA& p : mask.pixels())
        p = RGBA{};
    const vek::box2i b = st.font->measureText(text.data(), text.size(), st.size, st.spacing);
    float px = x;
    if (align == Align::center)
        px = x - (b.x0 + b.x1) * 0.5f;
    else if (align == Align::right)
        px = x - b.x1;
    float py = y;
    if (centerY)
        py = y - (b.y0 + b.y1) * 0.5f;
    nemra::fillText(mask.toRef(), *st.font, text.data(), text.size(), st.size, st.spacing, RGBA{255, 255, 255, 255},
                    px, py);
    for (int yy = 0; yy < L.h; ++yy)
        for (int xx = 0; xx < L.w; ++xx)
        {
            const float k = mask(xx, yy).r / 255.0f;
            if (k <= 0)
                continue;
            const size_t i = L.at(xx, yy);
            L.r[i] = mix(L.r[i], st.colour.r, k);
            L.g[i] = mix(L.g[i], st.colour.g, k);
            L.b[i] = mix(L.b[i], st.colour.b, k);
            L.emissive[i] = mix(L.emissive[i], st.emissive, k);
        }
}

// A printed line of given thickness.
void rule(Layers& L, float x0, float y0, float x1, float y1, float thickness, Color3 c, float opacity = 1)
{
    const float r = thickness * 0.5f;
    Shape s{[=](float px, float py) { return sdSegment(px, py, x0, y0, x1, y1) - r; }, std::min(x0, x1) - r - 2,
            std::min(y0, y1) - r - 2, std::max(x0, x1) + r + 2, std::max(y0, y1) + r + 2};
    paintColor(L, s, c, opacity);
}

// A polyline through points given in a box of (0..1, 0..1) mapped to the rectangle, y upwards.
void plot(Layers& L, const std::vector<std::pair<float, float>>& pts, float x0, float y0, float x1, float y1,
          float thickness, Color3 c)
{
    for (size_t i = 1; i < pts.size(); ++i)
    {
        const float ax = mix(x0, x1, pts[i - 1].first), ay = mix(y1, y0, pts[i - 1].second);
        const float bx = mix(x0, x1, pts[i].first), by = mix(y1, y0, pts[i].second);
        const float r = thickness * 0.5f;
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
}

// ---- Output ----

void writePng(const std::string& path, int w, int h, int comp, const std::vector<uint8_t>& px)
{
    if (!stbi_write_png(path.c_str(), w, h, comp, px.data(), w * comp))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}
void writeJpg(const std::string& path, int w, int h, const std::vector<uint8_t>& px)
{
    if (!stbi_write_jpg(path.c_str(), w, h, 3, px.data(), kJpegQuality))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}
uint8_t byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); }

// Decodes a written file back and stores it as PNG, for looking at.
void preview(const std::string& from, const std::string& to)
{
    const std::vector<uint8_t> bytes = readFile(from);
    nemra::IFImage img = nemra::readImageFromMem(bytes.data(), bytes.size(), 3);
    std::vector<uint8_t> px(img.pixels, img.pixels + size_t(img.width) * img.height * 3);
    std::free(img.pixels);
    writePng(to, img.width, img.height, 3, px);
}

// ---- The panel ----

struct Panel
{
    Layers& L;
    Fonts& F;

    TextStyle label(bool onTray) const { return {F.bold, 8.5f, 0.7f, onTray ? kInkOnTray : kInkOnPlate}; }
    TextStyle small(bool onTray) const
    {
        Color3 c = onTray ? rgb(170, 168, 160) : rgb(88, 86, 84);
        return {F.semibold, 7.5f, 0.3f, c};
    }
    TextStyle title(bool onTray) const { return {F.black, 9.5f, 1.8f, onTray ? kAccent : rgb(150, 70, 20)}; }

    // A section title centred on x with rules running out to x0 and x1.
    void sectionTitle(bool onTray, const std::string& text, float x0, float x1, float y)
    {
        const TextStyle st = title(onTray);
        const float cx = (x0 + x1) * 0.5f;
        const int tw = textWidth(st, text);
        print(L, st, text, cx, y);
        const Color3 rc = onTray ? rgb(120, 120, 124) : rgb(150, 147, 140);
        if (cx - tw * 0.5f - 6 > x0)
            rule(L, x0, y, cx - tw * 0.5f - 6, y, 1.0f, rc);
        if (cx + tw * 0.5f + 6 < x1)
            rule(L, cx + tw * 0.5f + 6, y, x1, y, 1.0f, rc);
    }

    void screw(float cx, float cy)
    {
        surface(L, circle(cx, cy, 3.6f), rgb(150, 150, 152), kScrewMat, kPlateDepth + 6000, 2.5f);
        rule(L, cx - 2.2f, cy - 1.2f, cx + 2.2f, cy + 1.2f, 1.0f, rgb(70, 70, 72));
        shapeDepth(L, Shape{[=](float px, float py) { return sdSegment(px, py, cx - 2.2f, cy - 1.2f, cx + 2.2f, cy + 1.2f) - 0.6f; },
                            cx - 4, cy - 4, cx + 4, cy + 4},
                   kPlateDepth + 2500, 0.6f);
    }

    // The well under a knob: a sunken disc as large as the knob's square, where the value trail
    // glows, and scale marks around it.
    void knobWell(const Rect& r, float surfaceLevel, bool onTray, float minAngle, float maxAngle, int ticks,
                  bool centreTick)
    {
        const float cx = (r.x0 + r.x1 - 1) * 0.5f + 0.5f, cy = (r.y0 + r.y1 - 1) * 0.5f + 0.5f;
        const float s = float(std::min(r.width(), r.height()));
        const float rad = s * 0.5f + 0.5f;
        surface(L, circle(cx, cy, rad), onTray ? rgb(34, 36, 40) : rgb(60, 60, 62), kWellMat,
                surfaceLevel - kKnobWellSink, 2.5f);
        const Color3 tc = onTray ? rgb(150, 150, 150) : rgb(96, 94, 90);
        const float r0 = rad + 2.0f, r1 = rad + (s > 50 ? 5.5f : 4.0f);
        for (int i = 0; i < ticks; ++i)
        {
            const float t = ticks > 1 ? float(i) / float(ticks - 1) : 0.0f;
            const float a = mix(minAngle, maxAngle, t);
            const bool major = i == 0 || i == ticks - 1 || (centreTick && i == ticks / 2);
            const float rr1 = major ? r1 + 1.0f : r1;
            rule(L, cx + std::sin(a) * r0, cy - std::cos(a) * r0, cx + std::sin(a) * rr1, cy - std::cos(a) * rr1,
                 major ? 1.3f : 0.9f, tc);
        }
    }

    // Scale numbers at the two ends of a knob's travel.
    void knobEnds(const Rect& r, bool onTray, const std::string& lo, const std::string& hi, float angle = 0.75f * kPi,
                  float extra = 0)
    {
        const float cx = r.centerX(), cy = r.centerY();
        const float rad = std::min(r.width(), r.height()) * 0.5f + 8.0f + extra;
        const TextStyle st = small(onTray);
        print(L, st, lo, cx - std::sin(angle) * rad, cy - std::cos(angle) * rad + 2);
        print(L, st, hi, cx + std::sin(angle) * rad, cy - std::cos(angle) * rad + 2);
    }

    // A minus and a plus at the ends of a knob that works both ways.
    void knobSigns(const Rect& r, bool onTray, float angle)
    {
        const float cx = r.centerX(), cy = r.centerY();
        const float rad = std::min(r.width(), r.height()) * 0.5f + 7.0f;
        TextStyle st{F.black, 10.0f, 0, onTray ? rgb(190, 188, 180) : rgb(70, 68, 66)};
        print(L, st, "\u2212", cx - std::sin(angle) * rad - 2, cy - std::cos(angle) * rad + 3);
        print(L, st, "+", cx + std::sin(angle) * rad + 2, cy - std::cos(angle) * rad + 3);
    }

    // A screen sunk into the surface, with a thin bevelled bezel.
    void screen(const Rect& r, float surfaceLevel, Color3 glass, float emissive, float bezel = 3)
    {
        surface(L, roundRect(r, 4, bezel), rgb(24, 24, 26), kWellMat, surfaceLevel - 4000, 1.5f);
        surface(L, roundRect(r, 2, 0), glass, kGlassMat, surfaceLevel - kScreenSink, 2.0f, emissive);
    }

    // Raised keys, one per button rectangle, with the label printed on each.
    void keys(const Rect& row, const Rect* buttons, int count, float surfaceLevel, float minTop,
              const std::vector<std::string>& names, float textSize)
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
                print(L, TextStyle{F.bold, textSize, 0.3f, kKeyInk}, names[i], b.centerX(), b.centerY() + 0.5f);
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

void drawPanel(Layers& L, Fonts& F)
{
    Panel P{L, F};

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
    const Rect topBand{4, 4, 622, 148};
    const Rect topRight{146, 100, 622, 253};
    const Rect detectorTray{5, 152, 141, 483};
    const Rect gainPlate{146, 258, 306, 483};
    const Rect satTray{311, 258, 621, 483};

    auto plate = [&](const Rect& a, const Rect& b) {
        const Shape s{[=](float px, float py) {
                          return std::min(sdRoundRect(px, py, a.x0, a.y0, a.x1, a.y1, 5),
                                          sdRoundRect(px, py, b.x0, b.y0, b.x1, b.y1, 5));
                      },
                      float(std::min(a.x0, b.x0) - 2), float(std::min(a.y0, b.y0) - 2), float(std::max(a.x1, b.x1) + 2),
                      float(std::max(a.y1, b.y1) + 2)};
        surface(L, s, kPlate, kPlateMat, kPlateDepth, 2.5f);
    };
    plate(topBand, topRight);
    plate(gainPlate, gainPlate);
    surface(L, roundRect(detectorTray, 5), kTray, kTrayMat, kTrayDepth, 3.0f);
    surface(L, roundRect(satTray, 5), kTray, kTrayMat, kTrayDepth, 3.0f);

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

    // Screws in the corners of the top band.
    P.screw(614, 12);

    // ---- Header: logo, name ----
    {
        const TextStyle name{F.black, 30.0f, 3.5f, rgb(34, 34, 38)};
        print(L, name, "QUILTRA", 92, 34, Align::left, false);
        const TextStyle sub{F.bold, 8.5f, 2.2f, rgb(120, 60, 24)};
        print(L, sub, "TRANSIENT SHAPER", 94, 48, Align::left, false);
        const TextStyle maker{F.bold, 8.5f, 2.2f, rgb(90, 88, 84)};
        print(L, maker, "ORVALE", 600, 48, Align::right, false);
    }

    // ---- Input scope (left) and output scope (right) ----
    P.screen(kInputWaveform, kPlateDepth, kScopeGlass, 0);
    P.screen(kOutputWaveform, kPlateDepth, kScopeGlass, 0);
    P.sectionTitle(false, "INPUT", kInputWaveform.x0, kInputWaveform.x1, 66);
    P.sectionTitle(false, "OUTPUT", kOutputWaveform.x0, kOutputWaveform.x1, 66);

    // ---- Gain history: a backlit screen in the middle ----
    P.screen(kGainDisplay, kPlateDepth, kLcd, 70, 3.5f);

    // ---- Output controls: dry mix, amount, output ----
    {
        // Fader slots: a groove along the element, wide enough for the handle.
        for (const Rect& s : {kDryMixSlider, kOutputSlider})
        {
            const float cx = s.x0 + int((s.width() - int(s.width() * 0.14f + 0.5f)) * 0.5f + 0.5f) +
                             int(s.width() * 0.14f + 0.5f) * 0.5f;
            surface(L, roundRect(cx - 10.5f, s.y0 + 1.0f, cx + 10.5f, s.y1 - 1.0f, 4.5f), rgb(56, 56, 58), kWellMat,
                    kPlateDepth - 11000, 2.5f);
            // dB marks: the handle's centre row for a gain g is y0 + 10 + 48 (1 - v), v = 10^((g - 12) / 40);
            // minus infinity at the bottom of the travel.
            const Color3 tick = rgb(96, 94, 90);
            const std::pair<float, const char*> marks[] = {{12, "+12"}, {6, ""}, {0, "0"}, {-6, ""}, {-12, "\u221212"},
                                                           {-24, ""}, {-1000, "\u2212\u221E"}};
            for (auto [g, text] : marks)
            {
                const float v = g > -999 ? std::pow(10.0f, (g - 12) / 40.0f) : 0.0f;
                const float y = s.y0 + 10 + 48 * (1 - v) + 0.5f;
                const bool major = *text != 0;
                rule(L, cx - (major ? 14.5f : 13.5f), y, cx - 11.5f, y, 1.0f, tick);
                rule(L, cx + 11.5f, y, cx + (major ? 14.5f : 13.5f), y, 1.0f, tick);
                if (major)
                    print(L, TextStyle{F.semibold, 7.0f, 0.0f, rgb(80, 78, 74)}, text, cx - 16, y, Align::right);
            }
        }
        P.knobWell(kAmountKnob, kPlateDepth, false, -0.75f * kPi, 0.75f * kPi, 5, false);
        P.knobEnds(kAmountKnob, false, "0", "100");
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
    }

    // ---- Detector tray ----
    {
        const bool T = true;
        P.sectionTitle(T, "DETECTOR", detectorTray.x0 + 8, detectorTray.x1 - 8, 166);
        // Weighting: three round buttons drawn by the selector, names printed beside them.
        const int itemH = kWeightingSelector.height() / 3;
        const char* names[3] = {"FLAT", "LOUDNESS", "SYBIL"};
        for (int i = 0; i < 3; ++i)
        {
            const float cy = kWeightingSelector.y0 + itemH * i + itemH * 0.5f;
            const float cx = kWeightingSelector.x0 + 0.85f * itemH * 0.5f;
            surface(L, circle(cx + 0.5f, cy + 0.5f, 8.5f), rgb(28, 30, 34), kWellMat, kTrayDepth - 5000, 2.0f);
            print(L, P.label(T), names[i], cx + 14, cy + 0.5f, Align::left);
        }
        print(L, P.small(T), "WEIGHTING", kWeightingSelector.x0 + 2, kWeightingSelector.y0 - 4, Align::left);
        // The weighting curve: a dark screen with frequency and level marks.
        P.screen(kWeightDisplay, kTrayDepth, rgb(22, 24, 28), 0, 2.5f);
        const TextStyle sm = P.small(T);
        for (auto [f, text] : {std::pair<float, const char*>{100, "100"}, {1000, "1k"}, {10000, "10k"}})
        {
            const float j = 84.0f * std::log(f / 20.0f) / std::log(1000.0f);
            const float x = kWeightDisplay.x0 + j + 0.5f;
            rule(L, x, kWeightDisplay.y1 + 3.5f, x, kWeightDisplay.y1 + 6, 1.0f, rgb(140, 140, 140));
            print(L, sm, text, x, kWeightDisplay.y1 + 12);
        }
        // Level marks right of the screen: row 28 is 0 dB, 0.8 row per dB.
        for (auto [db, text] : {std::pair<float, const char*>{24, "+24"}, {0, "0"}, {-24, "-24"}})
        {
            const float y = kWeightDisplay.y0 + 28 - 0.8f * db + 0.5f;
            rule(L, kWeightDisplay.x1 + 3.5f, y, kWeightDisplay.x1 + 6.5f, y, 1.0f, rgb(140, 140, 140));
            print(L, sm, text, kWeightDisplay.x1 + 9, y, Align::left);
        }
        print(L, P.small(T), "RESPONSE", kWeightDisplay.x0 + 2, kWeightDisplay.y0 - 8, Align::left);
        // Detector Bass knob with its name below, where its hint appears.
        P.knobWell(kDetectorBassKnob, kTrayDepth, T, -0.75f * kPi, 0.75f * kPi, 11, false);
        P.knobEnds(kDetectorBassKnob, T, "\u2212\u221E", "+6");
        const Rect hr = kHints[0].rect();
        print(L, P.label(T), "BASS", hr.centerX(), hr.centerY() + 1);
    }

    // ---- Gain plate ----
    {
        const bool T = false;
        P.sectionTitle(T, "TRANSIENT GAIN", gainPlate.x0 + 8, gainPlate.x1 - 8, 269);
        P.knobWell(kGainKnob, kPlateDepth, T, -0.75f * kPi, 0.75f * kPi, 13, true);
        P.knobSigns(kGainKnob, T, 0.75f * kPi);
        P.knobWell(kSpeedKnob, kPlateDepth, T, -0.75f * kPi, 0.75f * kPi, 7, false);
        P.knobEnds(kSpeedKnob, T, "0.1", "30");
        P.knobWell(kRelRatioKnob, kPlateDepth, T, -0.75f * kPi, 0.75f * kPi, 7, false);
        P.knobEnds(kRelRatioKnob, T, "0.4", "10");
        for (const HintPlace& h : kHints)
        {
            const Rect r = h.rect();
            const char* name = h.param == 0 ? "GAIN" : h.param == 2 ? "SPEED" : h.param == 3 ? "REL. RATIO" : nullptr;
            if (name)
                print(L, P.label(T), name, r.centerX(), r.centerY() + 1);
        }
        P.keys(kGainClipRow, kGainClipButtons, 2, kPlateDepth, 0, {"OFF", "20dB"}, 6.5f);
        print(L, P.small(T), "CLIP", kGainClipRow.centerX(), kGainClipRow.y1 + 6);
        P.keys(kGainMulRow, kGainMulButtons, 3, kPlateDepth, 0, {"x1", "x2", "x3"}, 7.5f);
        print(L, P.small(T), "MUL.", kGainMulRow.centerX(), kGainMulRow.y1 + 6);
    }

    // ---- Saturation tray ----
    {
        const bool T = true;
        P.sectionTitle(T, "SATURATION", satTray.x0 + 8, satTray.x1 - 8, 269);
        // The switch sits in its own pit (it draws its own relief); "ON" beside it.
        surface(L, roundRect(kSaturationSwitch, 3, 1.5f), rgb(20, 20, 22), kWellMat, kTrayDepth - 4000, 1.0f);
        print(L, P.small(T), "ON", kSaturationSwitch.x1 + 4, kSaturationSwitch.y0 + 6, Align::left);
        print(L, P.small(T), "OFF", kSaturationSwitch.x1 + 4, kSaturationSwitch.y1 - 5, Align::left);

        P.knobWell(kDriveKnob, kTrayDepth, T, -0.75f * kPi, 0.75f * kPi, 11, false);
        P.knobEnds(kDriveKnob, T, "0", "100", 0.75f * kPi, -2);
        P.knobWell(kSatSmoothKnob, kTrayDepth, T, -0.8f * kPi, 0.8f * kPi, 7, false);
        P.knobWell(kHPKnob, kTrayDepth, T, -0.75f * kPi, 0.75f * kPi, 7, false);
        P.knobEnds(kHPKnob, T, "10", "900");
        P.knobWell(kLPKnob, kTrayDepth, T, -0.75f * kPi, 0.75f * kPi, 7, false);
        P.knobEnds(kLPKnob, T, "20", "60k");
        P.knobWell(kMoodKnob, kTrayDepth, T, -0.8f * kPi, 0.8f * kPi, 7, true);
        P.knobSigns(kMoodKnob, T, 0.8f * kPi);
        for (const HintPlace& h : kHints)
        {
            const Rect r = h.rect();
            const char* name = nullptr;
            switch (h.param)
            {
            case 8: name = "DRIVE"; break;
            case 10: name = "SMOOTH"; break;
            case 11: name = "HP"; break;
            case 13: name = "LP"; break;
            case 14: name = "MOOD"; break;
            default: break;
            }
            if (name)
                print(L, P.label(T), name, r.centerX(), r.centerY() + 1);
        }
        // Filter placement keys: "PRE" (true) and "POST" (false). The keys stand high enough for their
        // deep push.
        P.keys(kHPPreRow, kPrePostButtons, 2, kTrayDepth, 42000, {"POST", "PRE"}, 6.5f);
        P.keys(kLPPreRow, kPrePostButtons, 2, kTrayDepth, 42000, {"POST", "PRE"}, 6.5f);
        // Curve keys: the name and the shape of each curve.
        const std::vector<std::string> curveNames{"TUBE", "FUZZ", "BASS", "SIN", "BITCRUSH", "RECT"};
        P.keys(kSatCurveRow, kSatCurveButtons, 6, kTrayDepth, 0, {}, 7);
        for (int i = 0; i < 6; ++i)
        {
            const Rect b = kSatCurveButtons[i].translated(kSatCurveRow.x0, kSatCurveRow.y0);
            print(L, TextStyle{F.bold, 7.5f, 0.6f, kKeyInk}, curveNames[i], b.centerX(), b.y1 - 10);
            const float px0 = b.x0 + 12, px1 = b.x1 - 12, py0 = b.y0 + 9, py1 = b.y1 - 19;
            rule(L, px0, (py0 + py1) * 0.5f, px1, (py0 + py1) * 0.5f, 0.8f, rgb(90, 88, 84));
            rule(L, (px0 + px1) * 0.5f, py0, (px0 + px1) * 0.5f, py1, 0.8f, rgb(90, 88, 84));
            std::vector<std::pair<float, float>> pts;
            for (int k = 0; k <= 60; ++k)
            {
                const float x = -1 + 2 * k / 60.0f;
                pts.push_back({(x + 1) * 0.5f, (satCurve(i, x) + 1) * 0.5f});
            }
            plot(L, pts, px0, py0, px1, py1, 1.4f, kKeyInk);
        }
        print(L, P.small(T), "CURVE", kSatCurveRow.centerX(), kSatCurveRow.y0 - 6);
        // Oversampling: four keys; the name to the left.
        P.keys(kOversamplingRow, kOversamplingButtons, 4, kTrayDepth, 0, {"x1", "x2", "x4", "x8"}, 6.5f);
        print(L, P.small(T), "OVERSAMPLING", kOversamplingRow.x0 - 4, kOversamplingRow.centerY(), Align::right);
    }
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
    const float x0 = 6, y0 = 3, side = 25, gap = 2;
    for (int i = 0; i < 4; ++i)
    {
        const float px0 = x0 + (i % 2) * (side + gap), py0 = y0 + (i / 2) * (side + gap);
        fill(roundRect(px0, py0, px0 + side, py0 + side, 4), patches[i], 1.0f);
        // Stitches along each patch's inner border.
        const Color3 sc = (i == 0 || i == 3) ? rgb(255, 214, 170) : rgb(150, 154, 162);
        for (int k = 0; k < 6; ++k)
        {
            const float t = 4 + k * 3.5f;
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
            const float ax = mix(2, w - 2, pts[i - 1].first), ay = mix(h - 6, 3, pts[i - 1].second);
            const float bx = mix(2, w - 2, pts[i].first), by = mix(h - 6, 3, pts[i].second);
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

    Layers L(W, H);
    drawPanel(L, F);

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
    writeJpg(out + "/basecolor.jpg", W, H, base);
    writeJpg(out + "/material.jpg", W, H, material);
    writePng(out + "/emissive.png", W, H, 1, emissive);
    writePng(out + "/depth.png", W, H, 3, depth);

    std::vector<uint8_t> sky;
    drawSky(sky, kSkyboxWidth, kSkyboxHeight);
    writeJpg(out + "/skybox.jpg", kSkyboxWidth, kSkyboxHeight, sky);

    std::vector<uint8_t> logo;
    drawLogo(logo);
    writePng(out + "/logo.png", kLogoWidth, kLogoHeight, 4, logo);
    writePng(out + "/pause.png", 9, 9, 1, pauseMap());
    writePng(out + "/play.png", 9, 9, 1, playMap());

    if (!pv.empty())
    {
        preview(out + "/basecolor.jpg", pv + "/basecolor.png");
        preview(out + "/material.jpg", pv + "/material.png");
        preview(out + "/skybox.jpg", pv + "/skybox.png");
        std::vector<uint8_t> grey(size_t(W) * H * 3);
        for (int i = 0; i < W * H; ++i)
            grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = byte(L.depth[i] / 257.0f);
        writePng(pv + "/depth.png", W, H, 3, grey);
        writePng(pv + "/emissive.png", W, H, 1, emissive);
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
    std::printf("artwork written to %s\n", out.c_str());
    return 0;
}
