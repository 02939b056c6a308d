/*
 * Checks glyph 'A' in both built-in bitmap font tables against expected row bytes: the large table
 * stores 16 rows per character and the small one 8, so a character's rows start at its code times
 * the row count.
 */
#include "orvale/gui/dosfont.h"

#include <gtest/gtest.h>

using namespace nemra;
using namespace orvale;

TEST(DOSFont, TheLettersAOfBothSizes)
{
    const uint8_t largeA[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
    const uint8_t smallA[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
    // Row r of 'A' in the large table sits at 'A' * 16 + r; each row is one byte.
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(large_font_data['A' * 16 + r], largeA[r]) << r;
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(small_font_data['A' * 8 + r], smallA[r]) << r;
}
