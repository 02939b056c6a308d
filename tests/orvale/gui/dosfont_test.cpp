#include "orvale/gui/dosfont.h"

#include <gtest/gtest.h>

using namespace nemra;
using namespace orvale;

TEST(DOSFont, TheLettersAOfBothSizesAndTheBlankGlyphs)
{
    const uint8_t largeA[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
    const uint8_t smallA[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(large_font_data['A' * 16 + r], largeA[r]) << r;
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(small_font_data['A' * 8 + r], smallA[r]) << r;
    int inked = 0;
    for (int c : {0, 32, 255})
        for (int r = 0; r < 16; ++r)
            inked += large_font_data[c * 16 + r] + (r < 8 ? small_font_data[c * 8 + r] : 0);
    EXPECT_EQ(inked, 0);
    // Every other glyph has a shape.
    for (int c = 1; c < 255; ++c)
    {
        if (c == 32)
            continue;
        int small = 0, large = 0;
        for (int r = 0; r < 16; ++r)
            large += large_font_data[c * 16 + r];
        for (int r = 0; r < 8; ++r)
            small += small_font_data[c * 8 + r];
        EXPECT_GT(small, 0) << c;
        EXPECT_GT(large, 0) << c;
    }
}

TEST(DOSFont, BlendAndClipping)
{
    OwnedImage<RGBA> image(16, 16);
    for (RGBA& p : image.pixels())
        p = RGBA{255, 255, 255, 255};
    drawDOSText(image.toRef(), DOSFontType::small, "A", 1, RGBA{56, 56, 56, 50}, 0, 0);
    EXPECT_EQ(image(2, 0), (RGBA{215, 215, 215, 50})); // (56 * 50 + 255 * 205 + 128) >> 8
    EXPECT_EQ(image(0, 0), (RGBA{255, 255, 255, 255}));

    // "AB" at x = -4: the right half of the A in columns 0 to 3, the B in 4 to 11.
    for (DOSFontType type : {DOSFontType::small, DOSFontType::large})
    {
        const int rows = type == DOSFontType::small ? 8 : 16;
        const uint8_t* table = type == DOSFontType::small ? small_font_data : large_font_data;
        OwnedImage<RGBA> out(14, rows + 2);
        for (RGBA& p : out.pixels())
            p = RGBA{0, 0, 0, 0};
        drawDOSText(out.toRef(), type, "AB", 2, RGBA{255, 255, 255, 255}, -4, 1);
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < 14; ++x)
            {
                bool expected = false;
                if (x < 4)
                    expected = table['A' * rows + r] & (0x80 >> (x + 4));
                else if (x < 12)
                    expected = table['B' * rows + r] & (0x80 >> (x - 4));
                EXPECT_EQ(out(x, r + 1).a != 0, expected) << r << "," << x;
            }
        for (int x = 0; x < 14; ++x)
            EXPECT_EQ(out(x, 0).a, 0);
    }
    // Far outside the view: nothing drawn, nothing read outside.
    drawDOSText(image.toRef(), DOSFontType::large, "\xdb\xdb", 2, RGBA{0, 0, 0, 255}, 2000000000, -2000000000);
    drawDOSText(image.toRef(), DOSFontType::large, "\xdb\xdb", 2, RGBA{0, 0, 0, 255}, -2147483647, 5);
    EXPECT_EQ(image(15, 15), (RGBA{255, 255, 255, 255}));
}
