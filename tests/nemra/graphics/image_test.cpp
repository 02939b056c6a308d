/*
 * Exercises the image containers: creating and resizing an OwnedImage, and taking Crop views over
 * an ImageRef, including a crop of a crop and drawing into a crop with no width.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "nemra/core/nogc.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/image.h"

using namespace nemra;

TEST(OwnedImage, StartsEmptyAndSizeZeroKeepsAValidBlock)
{
    OwnedImage<RGBA> image;
    EXPECT_EQ(image.w, 0);
    EXPECT_EQ(image.h, 0);
    EXPECT_EQ(image.pixels().length, 0u);

    // Sizing to zero still allocates, so buffer() is non-null and 128-byte aligned while pixels()
    // stays empty.
    image.size(0, 0);
    EXPECT_NE(image.buffer(), nullptr);
    EXPECT_EQ(image.pixels().length, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.buffer()) % 128, 0u);
}

TEST(OwnedImage, ResizeKeepsBytesInPlace)
{
    auto* image = mallocNew<OwnedImage<RGBA>>();
    image->size(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image->set(RGBA{uint8_t(x), uint8_t(y), 7, 9}, x, y);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image->buffer()) % 128, 0u);
    ASSERT_EQ(image->toRef().pitch, 16u);

    // Resizing 4 x 2 to 2 x 4 keeps the same eight RGBA pixels in their byte order, so pitch drops
    // from 16 to 8 bytes and pixel (1, 1), index 3, now holds what was (3, 0).
    image->size(2, 4);
    EXPECT_EQ(image->pixels().length, 8u);
    EXPECT_EQ(image->toRef().pitch, 8u);
    EXPECT_EQ((*image)(1, 1), (RGBA{3, 0, 7, 9})); // was pixel (3, 0)
    EXPECT_EQ((*image)(0, 3), (RGBA{2, 1, 7, 9})); // was pixel (2, 1)
    destroyAndFree(image);
}

TEST(Crop, ToRefAddressesTheRectangle)
{
    RGBA pixels[10 * 6];
    ImageRef<RGBA> view{10, 6, 40, pixels};
    const Crop<RGBA> c = crop(view, 2, 3, 6, 5);
    const ImageRef<RGBA> r = c.toRef();
    EXPECT_EQ(r.w, 4);
    EXPECT_EQ(r.h, 2);
    EXPECT_EQ(r.pitch, 40u);
    // The crop starts 3 rows x 40 bytes + 2 pixels x 4 bytes = 128 bytes into the buffer, and
    // keeps the parent's pitch.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(r.pixels) - reinterpret_cast<uint8_t*>(pixels), 128);
    EXPECT_EQ(&c(1, 1), &view(3, 4));

    // A crop of a crop is in the first crop's coordinates.
    const Crop<RGBA> inner = crop(c, 1, 1, 3, 2);
    EXPECT_EQ(&inner(0, 0), &view(3, 4));
    EXPECT_EQ(inner.width(), 2);
}

TEST(Crop, EmptyCropDrawsNothing)
{
    OwnedImage<RGBA> image(8, 8);
    for (RGBA& p : image.pixels())
        p = RGBA{1, 2, 3, 4};
    // Here x1 equals x0, so the crop is zero pixels wide even though its height is positive, and
    // none of the three draw calls may touch the image.
    const Crop<RGBA> empty = crop(image.toRef(), 3, 2, 3, 7);
    EXPECT_EQ(empty.width(), 0);
    aaFillRectFloat(empty, -10.0f, -10.0f, 10.0f, 10.0f, RGBA{255, 255, 255, 255});
    aaPutPixel(empty, 0.0f, 0.0f, RGBA{255, 255, 255, 255});
    aaLine(empty, -5.0f, 0.0f, 5.0f, 3.0f, RGBA{255, 255, 255, 255});
    for (RGBA p : image.pixels())
        ASSERT_EQ(p, (RGBA{1, 2, 3, 4}));
}
