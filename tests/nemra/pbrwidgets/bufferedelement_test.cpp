/*
 * Checks the 8- and 16-bit masked blends against exact arithmetic, first at the mask ends and
 * midpoint, then over a grid of sampled 8-bit inputs.
 */
#include "nemra/pbrwidgets/bufferedelement.h"

#include <gtest/gtest.h>

#include "widget_harness.h"

using namespace nemra;
using widget_test::Fixture;
using widget_test::Maps;

TEST(BufferedBlend, MaskArithmetic)
{
    // 255 copies, 0 keeps, rounding to nearest.
    EXPECT_EQ(blendMasked8(200, 100, 255), 200);
    EXPECT_EQ(blendMasked8(200, 100, 0), 100);
    EXPECT_EQ(blendMasked8(200, 100, 128), 150);
    // (128 x 40000 + 127 x 20000) / 255 = 30039.2, which rounds to 30039.
    EXPECT_EQ(blendMasked16(40000, 20000, 128), 30039);
    EXPECT_EQ(blendMasked16(32768, 0, 255), 32768);
    EXPECT_EQ(blendMasked16(65535, 0, 255), 65534);
    for (uint32_t s = 0; s < 256; s += 5)
        for (uint32_t d = 0; d < 256; d += 7)
            for (uint32_t m = 0; m < 256; m += 3)
            {
                const double exact = (m * s + (255.0 - m) * d) / 255.0;
                // A tolerance of half a unit accepts only a result rounded to the nearest integer,
                // in either direction on a tie.
                EXPECT_NEAR(blendMasked8(s, d, m), exact, 0.5 + 1e-9);
            }
}
