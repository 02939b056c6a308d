#pragma once
// Decoding of the compiled-in PNG and JPEG pictures into RGBA images. One decoder (stb_image) serves
// every build, so decoded pixels are the same on every platform.
//
// The inputs are the library's own constants: bytes of neither format, a JPEG that does not decode and
// two pictures of different sizes joined into one stop the process. A PNG that the reader refuses
// gives an image of width and height 0, which every user checks before reading pixels.

#include <cstddef>
#include <cstdint>

#include "nemra/graphics/image.h"

namespace nemra {

// A decoded picture: rows top to bottom without gaps, `channels` bytes per pixel. The pixels come from
// the C allocator; the receiver frees them with free().
struct IFImage
{
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;
    size_t length = 0;
    int32_t channels = 0; // the count asked for, not the file's
};

// Decodes by signature (PNG: the 8-byte signature; JPEG: FF D8) into 1 (grey), 3 (RGB) or 4 (RGBA)
// channels per pixel.
IFImage readImageFromMem(const void* bytes, size_t length, int32_t channels) noexcept;

// A new RGBA image of the picture (a missing alpha reads as 255); the caller ends it with destroyAndFree.
OwnedImage<RGBA>* loadOwnedImage(const void* bytes, size_t length) noexcept;

// A new RGBA image whose colour comes from the first picture and whose alpha is the grey of the second.
OwnedImage<RGBA>* loadImageSeparateAlpha(const void* colourBytes, size_t colourLength,
                                         const void* alphaBytes, size_t alphaLength) noexcept;

} // namespace nemra
