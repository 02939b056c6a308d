/*
 * Turns compiled-in picture bytes into pixels. readImageFromMem checks the input and picks PNG or
 * JPEG by its leading bytes. decode runs stb_image and wraps the C-allocated result in an IFImage.
 * The two loaders copy or interleave those pixels into a new OwnedImage<RGBA> and free the
 * decoder's buffer. A failed JPEG or a failed input check stops the process, while a refused PNG
 * yields an empty IFImage, from which the loaders build a 0 x 0 image.
 */
#include "nemra/graphics/imageload.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "nemra/core/nogc.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace nemra {

namespace {

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// stb_image converts to the asked channel count whatever the file holds, so the byte length uses
// `channels`, not fileChannels; for example, a 3 x 2 picture asked for 4 channels gives 24 bytes.
IFImage decode(const uint8_t* bytes, size_t length, int32_t channels, bool png) noexcept
{
    IFImage out;
    out.channels = channels;
    int w = 0, h = 0, fileChannels = 0;
    // The cast to int cannot wrap because readImageFromMem has already stopped on lengths above
    // INT_MAX.
    stbi_uc* p = stbi_load_from_memory(bytes, static_cast<int>(length), &w, &h, &fileChannels, channels);
    if (p == nullptr)
    {
        if (!png)
            fatalStop("a compiled-in JPEG image does not decode");
        return out; // a refused PNG is an empty picture
    }
    out.width = w;
    out.height = h;
    out.pixels = p;
    out.length = static_cast<size_t>(w) * static_cast<size_t>(channels) * static_cast<size_t>(h);
    return out;
}

} // namespace

// The checks run before any byte is read: at least 2 bytes so the JPEG test may read bytes[0] and
// bytes[1], and the PNG signature is compared only when 8 bytes exist.
IFImage readImageFromMem(const void* data, size_t length, int32_t channels) noexcept
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || length < 2)
        fatalStop("a compiled-in image has fewer than 2 bytes");
    if (channels < 1 || channels > 4)
        fatalStop("images decode to 1 to 4 channels only");
    if (length > static_cast<size_t>(INT_MAX))
        fatalStop("a compiled-in image is too large");
    if (length >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0)
        return decode(bytes, length, channels, true);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return decode(bytes, length, channels, false);
    fatalStop("a compiled-in image is neither PNG nor JPEG");
}

OwnedImage<RGBA>* loadOwnedImage(const void* bytes, size_t length) noexcept
{
    // Asking for 4 channels makes each decoded pixel exactly one RGBA, so one memcpy of width x
    // height x 4 bytes fills the image's packed rows; an empty decode skips the copy.
    IFImage decoded = readImageFromMem(bytes, length, 4);
    auto* image = mallocNew<OwnedImage<RGBA>>();
    image->size(decoded.width, decoded.height);
    if (decoded.pixels != nullptr && decoded.length != 0)
        std::memcpy(image->buffer(), decoded.pixels, static_cast<size_t>(decoded.width) * decoded.height * 4);
    // The decoder's buffer comes from the C allocator, so free() releases it; it is null after a
    // refused PNG, which free() accepts.
    std::free(decoded.pixels);
    return image;
}

OwnedImage<RGBA>* loadImageSeparateAlpha(const void* colourBytes, size_t colourLength, const void* alphaBytes,
                                         size_t alphaLength) noexcept
{
    // Colour decodes to 3 bytes per pixel and alpha to 1, so row y starts y x w x 3 bytes into the
    // first buffer and y x w bytes into the second.
    IFImage colour = readImageFromMem(colourBytes, colourLength, 3);
    IFImage alpha = readImageFromMem(alphaBytes, alphaLength, 1);
    // Both pictures must match before the image is allocated, so the loop below can index both
    // buffers with one width and height.
    if (colour.width != alpha.width || colour.height != alpha.height)
        fatalStop("a colour picture and its alpha picture differ in size");
    auto* image = mallocNew<OwnedImage<RGBA>>();
    const int32_t w = colour.width, h = colour.height;
    image->size(w, h);
    for (int32_t y = 0; y < h; ++y)
    {
        RGBA* row = image->scanline(y);
        const uint8_t* c = colour.pixels + static_cast<size_t>(y) * w * 3;
        const uint8_t* a = alpha.pixels + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x)
            row[x] = RGBA{c[3 * x], c[3 * x + 1], c[3 * x + 2], a[x]};
    }
    std::free(alpha.pixels);
    std::free(colour.pixels);
    return image;
}

} // namespace nemra
