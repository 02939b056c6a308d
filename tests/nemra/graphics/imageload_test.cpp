/*
 * Round-trips small pictures through the image loader. PNG and JPEG bytes are made in memory with
 * stb_image_write, or written by hand for a grey JPEG, then decoded with loadOwnedImage,
 * readImageFromMem and loadImageSeparateAlpha. The checks cover conversion to RGBA with opaque
 * alpha, channel counts on request, refused PNGs giving a 0 x 0 image, joining a colour picture
 * with a separate alpha picture, and process death on input that cannot be decoded.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/graphics/imageload.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

using namespace nemra;

namespace {

// Write callback for stb_image_write: context is the std::vector handed in by png or jpeg, and
// each chunk of size bytes is appended in the order the writer emits it.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Encodes tightly packed 8-bit pixels; the row stride is w * comp, so pixels must hold w * h *
// comp bytes with no row padding.
std::vector<uint8_t> png(int w, int h, int comp, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    stbi_write_png_to_func(appendBytes, &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

// Quality 100 keeps decoded colours close to the input, which the tolerance of 3 in the colour
// JPEG test depends on.
std::vector<uint8_t> jpeg(int w, int h, int comp, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(appendBytes, &out, w, h, comp, pixels.data(), 100);
    return out;
}

// A one-component (grey) baseline JPEG of 8 x 8 pixels, written out by hand: a single block whose DC
// coefficient is 7 x 16, which decodes to 128 + 112 / 8 = 142 everywhere.
std::vector<uint8_t> greyJpeg()
{
    std::vector<uint8_t> b = {0xFF, 0xD8,                       // start of image
                              0xFF, 0xDB, 0x00, 0x43, 0x00, 16}; // quantisation table 0: DC 16
    b.insert(b.end(), 63, 1);                                    // every AC step 1
    const uint8_t rest[] = {
        0xFF, 0xC0, 0x00, 0x0B, 8, 0x00, 0x08, 0x00, 0x08, 1, 1, 0x11, 0, // 8 x 8, one component
        0xFF, 0xC4, 0x00, 0x26,                                          // Huffman tables
        0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03,     // DC: "0" = category 3
        0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,     // AC: "0" = end of block
        0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0,                    // start of scan
        0x77,                                                            // 0 111 0, padded with ones
        0xFF, 0xD9};
    b.insert(b.end(), std::begin(rest), std::end(rest));
    return b;
}

} // namespace

TEST(ImageLoad, RgbPngGetsOpaqueAlpha)
{
    std::vector<uint8_t> rgb;
    // 5 x 3 pixels x 3 channels = 45 bytes with values 0, 5, ..., 220, all of which fit in
    // uint8_t.
    for (int i = 0; i < 5 * 3 * 3; ++i)
        rgb.push_back(uint8_t(i * 5));
    const auto bytes = png(5, 3, 3, rgb);
    OwnedImage<RGBA>* image = loadOwnedImage(bytes.data(), bytes.size());
    ASSERT_EQ(image->w, 5);
    ASSERT_EQ(image->h, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            // Byte offset of pixel (x, y) in the packed RGB input.
            const int i = 3 * (y * 5 + x);
            EXPECT_EQ((*image)(x, y), (RGBA{rgb[i], rgb[i + 1], rgb[i + 2], 255}));
        }
    destroyAndFree(image);
}

TEST(ImageLoad, ReadImageFromMemConvertsToTheRequestedChannels)
{
    const std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    const auto bytes = png(2, 1, 4, rgba);
    // The caller owns the returned pixels and releases them with std::free; length counts bytes,
    // here 2 pixels x 4 channels = 8.
    IFImage four = readImageFromMem(bytes.data(), bytes.size(), 4);
    ASSERT_EQ(four.length, 8u);
    EXPECT_EQ(std::vector<uint8_t>(four.pixels, four.pixels + 8), rgba);
    EXPECT_EQ(four.channels, 4);
    std::free(four.pixels);

    // Asking for three channels drops alpha, leaving 10, 20, 30 and 50, 60, 70.
    IFImage three = readImageFromMem(bytes.data(), bytes.size(), 3);
    ASSERT_EQ(three.length, 6u);
    EXPECT_EQ(std::vector<uint8_t>(three.pixels, three.pixels + 6), (std::vector<uint8_t>{10, 20, 30, 50, 60, 70}));
    std::free(three.pixels);

    IFImage one = readImageFromMem(bytes.data(), bytes.size(), 1);
    EXPECT_EQ(one.length, 2u);
    EXPECT_EQ(one.channels, 1);
    std::free(one.pixels);

    const std::vector<uint8_t> grey = {0, 99, 255};
    const auto greyBytes = png(3, 1, 1, grey);
    // A grey PNG loaded as RGBA copies its value into r, g and b and sets alpha to 255.
    OwnedImage<RGBA>* image = loadOwnedImage(greyBytes.data(), greyBytes.size());
    EXPECT_EQ((*image)(1, 0), (RGBA{99, 99, 99, 255}));
    destroyAndFree(image);
}

TEST(ImageLoad, RefusedPngGivesAnEmptyImage)
{
    std::vector<uint8_t> bad = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Input the PNG decoder refuses gives a 0 x 0 image rather than stopping the process, and that
    // image is still destroyed by the caller.
    OwnedImage<RGBA>* image = loadOwnedImage(bad.data(), bad.size());
    EXPECT_EQ(image->w, 0);
    EXPECT_EQ(image->h, 0);
    EXPECT_EQ(image->pixels().length, 0u);
    destroyAndFree(image);

    // A valid PNG cut short is refused too.
    auto cut = png(4, 4, 3, std::vector<uint8_t>(48, 7));
    // Keeping only the first half of a valid encoding must also end in width 0.
    cut.resize(cut.size() / 2);
    image = loadOwnedImage(cut.data(), cut.size());
    EXPECT_EQ(image->w, 0);
    destroyAndFree(image);

    // Two refused pictures have the same (empty) size.
    image = loadImageSeparateAlpha(bad.data(), bad.size(), bad.data(), bad.size());
    EXPECT_EQ(image->w, 0);
    EXPECT_EQ(image->h, 0);
    destroyAndFree(image);
}

TEST(ImageLoad, GreyJpegHasEqualColourChannels)
{
    const auto bytes = greyJpeg();
    OwnedImage<RGBA>* image = loadOwnedImage(bytes.data(), bytes.size());
    ASSERT_EQ(image->w, 8);
    ASSERT_EQ(image->h, 8);
    for (RGBA p : image->pixels())
        ASSERT_EQ(p, (RGBA{142, 142, 142, 255}));
    destroyAndFree(image);

    // One channel from the 8 x 8 grey JPEG gives 64 bytes, each 142.
    IFImage one = readImageFromMem(bytes.data(), bytes.size(), 1);
    EXPECT_EQ(one.length, 64u);
    EXPECT_EQ(one.pixels[63], 142);
    std::free(one.pixels);
}

TEST(ImageLoad, ColourJpegDecodes)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i)
    {
        rgb.push_back(200);
        rgb.push_back(40);
        rgb.push_back(90);
    }
    // A uniform colour over 16 x 16 pixels; JPEG is lossy, so each colour channel may differ by 3,
    // while alpha must be exactly 255.
    const auto bytes = jpeg(16, 16, 3, rgb);
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xD8);
    OwnedImage<RGBA>* image = loadOwnedImage(bytes.data(), bytes.size());
    ASSERT_EQ(image->w, 16);
    ASSERT_EQ(image->h, 16);
    const RGBA p = (*image)(7, 9);
    EXPECT_NEAR(p.r, 200, 3);
    EXPECT_NEAR(p.g, 40, 3);
    EXPECT_NEAR(p.b, 90, 3);
    EXPECT_EQ(p.a, 255);
    destroyAndFree(image);
}

TEST(ImageLoad, SeparateAlphaJoinsColourAndGrey)
{
    std::vector<uint8_t> colour(18), alpha(6);
    for (int i = 0; i < 18; ++i)
        colour[i] = uint8_t(i);
    for (int i = 0; i < 6; ++i)
        alpha[i] = uint8_t(i);
    const auto c = png(3, 2, 3, colour);
    const auto a = png(3, 2, 1, alpha);
    // Colour comes from the first picture and alpha from the second, pixel by pixel: pixel (2, 1)
    // is index 5, so colour bytes 15, 16, 17 and alpha 5.
    OwnedImage<RGBA>* image = loadImageSeparateAlpha(c.data(), c.size(), a.data(), a.size());
    ASSERT_EQ(image->w, 3);
    ASSERT_EQ(image->h, 2);
    EXPECT_EQ((*image)(2, 1), (RGBA{15, 16, 17, 5}));
    EXPECT_EQ((*image)(0, 0), (RGBA{0, 1, 2, 0}));
    destroyAndFree(image);

    // A colour picture with an alpha channel of its own loses it; a JPEG can carry the alpha.
    const auto jpegAlpha = greyJpeg();
    const auto rgba8 = png(8, 8, 4, std::vector<uint8_t>(256, 33));
    // The RGBA PNG's own alpha of 33 is replaced by the grey JPEG's value of 142.
    image = loadImageSeparateAlpha(rgba8.data(), rgba8.size(), jpegAlpha.data(), jpegAlpha.size());
    EXPECT_EQ((*image)(3, 3), (RGBA{33, 33, 33, 142}));
    destroyAndFree(image);
}

using ImageLoadDeathTest = ::testing::Test;

// Each EXPECT_DEATH runs the call in a child process and matches the pattern against what it
// prints before stopping; these inputs stop the process instead of giving an empty image.
TEST(ImageLoadDeathTest, UndecodableInputStopsTheProcess)
{
    const uint8_t one[] = {0x89};
    const uint8_t sevenOfPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A};
    const uint8_t shortJpeg[] = {0xFF, 0xD8, 0x00, 0x00};
    const uint8_t neither[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    EXPECT_DEATH(readImageFromMem(one, sizeof one, 4), "fewer than 2 bytes");
    EXPECT_DEATH(readImageFromMem(sevenOfPng, sizeof sevenOfPng, 4), "neither PNG nor JPEG");
    EXPECT_DEATH(readImageFromMem(shortJpeg, sizeof shortJpeg, 4), "JPEG");
    EXPECT_DEATH(loadOwnedImage(neither, sizeof neither), "neither PNG nor JPEG");

    const auto small = png(2, 2, 3, std::vector<uint8_t>(12, 1));
    const auto large = png(3, 2, 1, std::vector<uint8_t>(6, 1));
    // A 2 x 2 colour picture with a 3 x 2 alpha picture is a size mismatch, and a request for 5
    // channels is outside the accepted range.
    EXPECT_DEATH(loadImageSeparateAlpha(small.data(), small.size(), large.data(), large.size()), "differ in size");
    EXPECT_DEATH(readImageFromMem(small.data(), small.size(), 5), "1 to 4 channels");
}
