// Core Graphics stand-in.

#include "coregraphics/coregraphicsstandin.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {

// Stands in for Core Graphics color spaces, data providers, images and a bitmap context. Each is
// reference counted, and one shared counter rises on each create and falls when the last reference
// goes. An image takes a reference on its color space and provider and drops both when freed, so
// the provider's release callback can run only after every image built on it is gone. A context
// holds just a scale and a translation, a surface of packed 32-bit pixels and a text log of its
// drawing calls. Test hooks make and free contexts, save and restore the transform, and read
// pixels, the log and the last CGImageCreate parameters.
struct CGColorSpaceStandin
{
    std::atomic<int> refs{1};
    std::string name;
};

typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

struct CGDataProviderStandin
{
    std::atomic<int> refs{1};
    void* info;
    const void* data;
    size_t size;
    CGDataProviderReleaseDataCallback release;
};

struct CGImageStandin
{
    std::atomic<int> refs{1};
    size_t width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
    CGColorSpaceStandin* space;
    uint32_t bitmapInfo;
    CGDataProviderStandin* provider;
};

struct CGContextStandin
{
    int width, height;
    std::vector<uint32_t> surface;
    double a = 1, d = 1, tx = 0, ty = 0; // user to surface: (a*u + tx, d*v + ty)
    // A stack of a, d, tx and ty, pushed by saveState and popped by restoreState.
    std::vector<std::array<double, 4>> saved;
    // One line per drawing call, such as "translate 10 5", read back by contextCalls.
    std::vector<std::string> calls;
};

struct CGRectStandin
{
    double x, y, w, h;
};

} // extern "C"

namespace {
// Counts color spaces, providers and images. Contexts are not counted.
std::atomic<long> live{0};
// Guards lastImage only.
std::mutex lock;
std::string lastImage;

std::string fmt(const char* f, double a, double b)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}
} // namespace

extern "C" {

CGColorSpaceStandin* CGColorSpaceCreateDeviceRGB()
{
    ++live;
    auto* s = new CGColorSpaceStandin;
    s->name = "DeviceRGB";
    return s;
}

// The name is a CFString of the Core Foundation stand-in; its text is read through CFStringGetCString.
typedef const void* CFStringRef;
unsigned char CFStringGetCString(CFStringRef, char*, long, uint32_t);

CGColorSpaceStandin* CGColorSpaceCreateWithName(CFStringRef name)
{
    // The name must fit in 127 bytes plus its terminator, or CFStringGetCString fails and null is
    // answered.
    char text[128] = {};
    if (name == nullptr || !CFStringGetCString(name, text, sizeof text, 0x08000100))
        return nullptr;
    ++live;
    auto* s = new CGColorSpaceStandin;
    s->name = text;
    return s;
}

void CGColorSpaceRelease(CGColorSpaceStandin* space)
{
    if (space != nullptr && --space->refs == 0)
    {
        --live;
        delete space;
    }
}

CGDataProviderStandin* CGDataProviderCreateWithData(void* info, const void* data, size_t size, CGDataProviderReleaseDataCallback release)
{
    ++live;
    return new CGDataProviderStandin{{1}, info, data, size, release};
}

void CGDataProviderRelease(CGDataProviderStandin* provider)
{
    if (provider != nullptr && --provider->refs == 0)
    {
        // The callback gets the info, data and size given at creation, once, when the last
        // reference goes.
        if (provider->release != nullptr)
            provider->release(provider->info, provider->data, provider->size);
        --live;
        delete provider;
    }
}

CGImageStandin* CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                              CGColorSpaceStandin* space, uint32_t bitmapInfo, CGDataProviderStandin* provider,
                              const double* decode, bool shouldInterpolate, int intent)
{
    {
        // Recorded before the checks below, so refused calls also show up in lastImageParameters.
        std::lock_guard<std::mutex> g(lock);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%zu %zu %zu %zu %zu %u %d %d%s", width, height, bitsPerComponent, bitsPerPixel, bytesPerRow,
                      bitmapInfo, shouldInterpolate ? 1 : 0, intent, decode ? " decode" : "");
        lastImage = buf;
    }
    // Only 8-bit components in 32-bit pixels are accepted. Rows must be at least width*4 bytes,
    // and the provider must cover every row, so a 4x2 image needs bytesPerRow of 16 or more and at
    // least 32 bytes. A refused image takes no references.
    if (provider == nullptr || space == nullptr || bitsPerComponent != 8 || bitsPerPixel != 32 || bytesPerRow < width * 4 ||
        provider->size < bytesPerRow * height)
        return nullptr;
    ++live;
    ++space->refs;
    ++provider->refs;
    return new CGImageStandin{{1}, width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo, provider};
}

void CGImageRelease(CGImageStandin* image)
{
    if (image != nullptr && --image->refs == 0)
    {
        CGColorSpaceRelease(image->space);
        CGDataProviderRelease(image->provider);
        --live;
        delete image;
    }
}

void CGContextTranslateCTM(CGContextStandin* c, double tx, double ty)
{
    // The offset is multiplied by the current scale, so after scaling by 2 a translate of 10 moves
    // the origin 20 surface pixels.
    c->tx += c->a * tx;
    c->ty += c->d * ty;
    c->calls.push_back(fmt("translate %g %g", tx, ty));
}

void CGContextScaleCTM(CGContextStandin* c, double sx, double sy)
{
    // tx and ty are left as they are, so the new scale affects only later translations and
    // drawing.
    c->a *= sx;
    c->d *= sy;
    c->calls.push_back(fmt("scale %g %g", sx, sy));
}

// Draws the image upright into the rectangle of user space: the image's first row lies at the
// rectangle's largest y. Bytes are taken as red, green, blue and one skipped byte.
void CGContextDrawImage(CGContextStandin* c, CGRectStandin rect, CGImageStandin* image)
{
    c->calls.push_back(fmt("draw %g %g", rect.x, rect.y) + fmt(" %g %g", rect.w, rect.h));
    if (image == nullptr || rect.w <= 0 || rect.h <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(image->provider->data);
    for (int py = 0; py < c->height; ++py)
        for (int px = 0; px < c->width; ++px)
        {
            // Each surface pixel centre is mapped back to user space by inverting the scale and
            // translation.
            const double u = (px + 0.5 - c->tx) / c->a;
            const double v = (py + 0.5 - c->ty) / c->d;
            if (u < rect.x || u >= rect.x + rect.w || v < rect.y || v >= rect.y + rect.h)
                continue;
            const auto col = static_cast<size_t>(std::floor((u - rect.x) / rect.w * double(image->width)));
            // Flips rows. With rect 0,0,2,2, a 2x2 image and the identity transform, surface pixel
            // (0,0) has v = 0.5 and takes image row floor(1.5/2*2) = 1, which is the last row.
            const auto row = static_cast<size_t>(std::floor((rect.y + rect.h - v) / rect.h * double(image->height)));
            const uint8_t* p = bytes + row * image->bytesPerRow + col * 4;
            // Packs the first byte into the lowest byte of the pixel, followed by the next two,
            // and forces 0xFF into the top byte.
            c->surface[size_t(py) * size_t(c->width) + size_t(px)] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
        }
}

} // extern "C"

namespace standin::coregraphics {

CGContextStandin* makeContext(int width, int height)
{
    auto* c = new CGContextStandin;
    c->width = width;
    c->height = height;
    // Every pixel starts at 0.
    c->surface.assign(size_t(width) * size_t(height), 0);
    return c;
}
void destroyContext(CGContextStandin* context) { delete context; }
void saveState(CGContextStandin* c) { c->saved.push_back({c->a, c->d, c->tx, c->ty}); }
void restoreState(CGContextStandin* c)
{
    // Restoring with nothing saved leaves the transform unchanged.
    if (c->saved.empty())
        return;
    const auto s = c->saved.back();
    c->saved.pop_back();
    c->a = s[0];
    c->d = s[1];
    c->tx = s[2];
    c->ty = s[3];
}
uint32_t pixel(CGContextStandin* c, int x, int y) { return c->surface[size_t(y) * size_t(c->width) + size_t(x)]; }
int contextWidth(CGContextStandin* c) { return c->width; }
int contextHeight(CGContextStandin* c) { return c->height; }
std::vector<std::string> contextCalls(CGContextStandin* c) { return c->calls; }
// A null space answers "<null>".
std::string colorSpaceName(CGColorSpaceStandin* space) { return space ? space->name : "<null>"; }
long liveObjects() { return live.load(); }
std::string lastImageParameters()
{
    std::lock_guard<std::mutex> g(lock);
    return lastImage;
}

} // namespace standin::coregraphics
