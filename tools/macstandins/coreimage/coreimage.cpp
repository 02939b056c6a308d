// Core Image stand-in: +[CIImage imageWithBitmapData:bytesPerRow:size:format:colorSpace:] and
// -[CIContext drawImage:inRect:fromRect:].

#include "coreimage/coreimagestandin.h"
#include "coregraphics/coregraphicsstandin.h"
#include "foundation/foundationstandin.h"
#include "objc/standinclass.h"

#include <cmath>
#include <cstdio>

namespace standin::coreimage {
namespace {

// The named format is the only one drawImage turns into pixels; any other value is still logged
// but leaves the surface untouched.
constexpr int kFormatARGB8 = 23;

// The NSData is retained here and released in the destructor, so the bitmap bytes stay readable
// for as long as the image lives; the colour space is only borrowed.
struct ImageState
{
    id data = nullptr; // retained
    size_t bytesPerRow = 0;
    NSSize size{};
    int format = 0;
    CGColorSpaceStandin* space = nullptr;
    ~ImageState()
    {
        if (data != nullptr)
            objc::send(data, "release");
    }
};
// The surface pointer is borrowed: nothing in this state frees it or checks that it is still
// alive.
struct ContextState
{
    Surface* surface = nullptr;
};

Class imageClass, contextClass;

// Copies no pixels: the image keeps the NSData itself plus the stride, size, format and colour
// space, and is handed back autoreleased, so a caller that does not retain it loses it when the
// pool drains.
id imageWithBitmapData(id cls, SEL, id data, size_t bytesPerRow, NSSize size, int format, CGColorSpaceStandin* space)
{
    id image = makeInstance(reinterpret_cast<Class>(cls));
    auto* st = stateOf<ImageState>(image);
    st->data = objc::send<id>(data, "retain");
    st->bytesPerRow = bytesPerRow;
    st->size = size;
    st->format = format;
    st->space = space;
    return autoreleased(image);
}

// Core Image's space has its origin at the bottom left; the bitmap's first row is the image's top.
// The surface is the view's area, also measured from the bottom in the rectangles.
void drawImage(id self, SEL, id image, NSRect inRect, NSRect fromRect)
{
    Surface* s = stateOf<ContextState>(self)->surface;
    auto* img = stateOf<ImageState>(image);
    char buf[256];
    // Each call is recorded before the format check, so tests see the rectangles and image
    // parameters even for images that are never rasterised.
    std::snprintf(buf, sizeof buf, "%g %g %g %g from %g %g %g %g", inRect.origin.x, inRect.origin.y, inRect.size.width,
                  inRect.size.height, fromRect.origin.x, fromRect.origin.y, fromRect.size.width, fromRect.size.height);
    s->draws.push_back(buf);
    std::snprintf(buf, sizeof buf, "%d %zu %g %g %s", img->format, img->bytesPerRow, img->size.width, img->size.height,
                  coregraphics::colorSpaceName(img->space).c_str());
    s->lastImage = buf;
    if (img->format != kFormatARGB8)
        return;
    const auto* bytes = static_cast<const uint8_t*>(foundation::dataBytes(img->data));
    const unsigned long length = foundation::dataLength(img->data);
    const int iw = static_cast<int>(img->size.width), ih = static_cast<int>(img->size.height);
    // Scales map view units to image units: an inRect 400 wide drawn from a fromRect 200 wide
    // gives sx = 0.5, so each image pixel covers two surface pixels.
    const double sx = fromRect.size.width / inRect.size.width, sy = fromRect.size.height / inRect.size.height;
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x)
        {
            // Samples at pixel centres and flips to bottom-up: in a 300-high surface, row y = 0
            // samples vy = 299.5.
            const double vx = x + 0.5, vy = s->height - y - 0.5; // view point, from the bottom
            // Half-open test, so a pixel centre on the far edge of inRect is not drawn.
            if (vx < inRect.origin.x || vx >= inRect.origin.x + inRect.size.width || vy < inRect.origin.y ||
                vy >= inRect.origin.y + inRect.size.height)
                continue;
            // Example: inRect origin x 10, fromRect origin x 0, sx 0.5 and vx 30.5 give 0 + 20.5 *
            // 0.5 = 10.25, so ix = 10.
            const int ix = static_cast<int>(std::floor(fromRect.origin.x + (vx - inRect.origin.x) * sx));
            const int iy = static_cast<int>(std::floor(fromRect.origin.y + (vy - inRect.origin.y) * sy));
            if (ix < 0 || iy < 0 || ix >= iw || iy >= ih)
                continue;
            // Image rows are stored top first while iy counts from the bottom: with ih 4, iy 0
            // reads memory row 3, at offset 3 * bytesPerRow.
            const size_t offset = size_t(ih - 1 - iy) * img->bytesPerRow + size_t(ix) * 4;
            // Skips reads past the end of an NSData that is shorter than bytesPerRow and height
            // imply.
            if (offset + 4 > length)
                continue;
            const uint8_t* p = bytes + offset; // alpha, red, green, blue
            // Reorders the A,R,G,B bytes into 0xAABBGGRR and overwrites the pixel, with no
            // blending against what was there.
            s->pixels[size_t(y) * size_t(s->width) + size_t(x)] = uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[0]) << 24;
        }
}

// A static object, so both classes are defined while the program initialises, before makeContext
// or any message can use them.
struct Setup
{
    Setup()
    {
        imageClass = defineStatefulClass<ImageState>("CIImage", "NSObject");
        // The type string describes the arguments to the runtime: size_t as Q, the CGSize struct
        // by value, the format as int and a pointer to the colour space.
        objc::addClassMethod(imageClass, "imageWithBitmapData:bytesPerRow:size:format:colorSpace:", reinterpret_cast<IMP>(&imageWithBitmapData),
                             "@@:@Q{CGSize=dd}i^{CGColorSpace=}");
        objc::finishClass(imageClass);
        contextClass = defineStatefulClass<ContextState>("CIContext", "NSObject");
        objc::addMethod(contextClass, "drawImage:inRect:fromRect:", reinterpret_cast<IMP>(&drawImage),
                        "v@:@{CGRect={CGPoint=dd}{CGSize=dd}}{CGRect={CGPoint=dd}{CGSize=dd}}");
        objc::finishClass(contextClass);
    }
};
Setup setup;

} // namespace

id makeContext(Surface* surface)
{
    id c = makeInstance(contextClass);
    stateOf<ContextState>(c)->surface = surface;
    return autoreleased(c);
}

} // namespace standin::coreimage
