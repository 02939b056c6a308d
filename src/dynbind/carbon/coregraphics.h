/*
 * Declares Core Graphics geometry records, opaque handles and function pointers for turning pixels
 * into an image and drawing it. A pixel buffer can be wrapped in a CGDataProvider, which with a
 * colour space becomes a CGImage through CGImageCreate. CGContextDrawImage then draws that image
 * into a rectangle of a context that may first be translated and scaled. Each function is a
 * pointer declared from the X-macro list and bound by DynCoreGraphicsLoader.
 */
#pragma once
// Core Graphics, bound at run time through the ApplicationServices umbrella: geometry records,
// colour spaces, data providers, images and the context transforms the Carbon window draws with.
// Declared from Apple's published signatures (LP64: CGFloat is a double).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dynbind/carbon/corefoundation.h"
#include "nemra/core/sharedlib.h"

namespace dynbind {

using CGFloat = double;
struct CGPoint
{
    CGFloat x, y;
};
struct CGSize
{
    CGFloat width, height;
};
// Origin then size, each two doubles, so 32 bytes; being larger than 16 bytes, it is the NSRect
// that appkit.h returns through objc_msgSend_stret.
struct CGRect
{
    CGPoint origin;
    CGSize size;
};
// These records are passed by value to the framework, so their sizes and offsets must match its C
// layout exactly.
static_assert(sizeof(CGPoint) == 16 && sizeof(CGSize) == 16 && sizeof(CGRect) == 32);
static_assert(offsetof(CGRect, size) == 16);

// Never completed here; the code only holds pointers to these types.
struct CGColorSpace;
struct CGContext;
struct CGDataProvider;
struct CGImage;
using CGColorSpaceRef = CGColorSpace*;
using CGContextRef = CGContext*;
using CGDataProviderRef = CGDataProvider*;
using CGImageRef = CGImage*;
using CGBitmapInfo = uint32_t;
using CGColorRenderingIntent = int32_t;
using CGDataProviderReleaseDataCallback = void (*)(void* info, const void* data, size_t size);

constexpr CGColorRenderingIntent kCGRenderingIntentDefault = 0;

#define DYNBIND_COREGRAPHICS_SYMBOLS(X)                                                                              \
    X(CGColorSpaceCreateDeviceRGB, CGColorSpaceRef, (void))                                                         \
    X(CGColorSpaceRelease, void, (CGColorSpaceRef))                                                                 \
    X(CGContextDrawImage, void, (CGContextRef, CGRect, CGImageRef))                                                 \
    X(CGContextScaleCTM, void, (CGContextRef, CGFloat, CGFloat))                                                    \
    X(CGContextTranslateCTM, void, (CGContextRef, CGFloat, CGFloat))                                                \
    X(CGDataProviderCreateWithData, CGDataProviderRef, (void*, const void*, size_t, CGDataProviderReleaseDataCallback)) \
    X(CGDataProviderRelease, void, (CGDataProviderRef))                                                             \
    X(CGImageRelease, void, (CGImageRef))                                                                           \
    X(CGImageCreate, CGImageRef,                                                                                    \
      (size_t, size_t, size_t, size_t, size_t, CGColorSpaceRef, CGBitmapInfo, CGDataProviderRef, const CGFloat*, bool, \
       CGColorRenderingIntent))                                                                                     \
    X(CGColorSpaceCreateWithName, CGColorSpaceRef, (CFStringRef))

#define DYNBIND_DECLARE(name, ret, args) extern ret(*name) args;
DYNBIND_COREGRAPHICS_SYMBOLS(DYNBIND_DECLARE)
#undef DYNBIND_DECLARE

class DynCoreGraphicsLoader final : public nemra::SharedLibLoader
{
public:
    DynCoreGraphicsLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

extern std::atomic<DynCoreGraphicsLoader*> DynCoreGraphics;
void acquireCoreGraphicsFunctions() noexcept;

} // namespace dynbind
