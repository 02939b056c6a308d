/*
 * Checks that fourCharCode packs four characters into a 32-bit value with the first character in
 * the top byte, through each of its argument forms and in a constant expression.
 */
#include "nemra/core/fourcc.h"

#include <gtest/gtest.h>

using nemra::fourCharCode;

// 'V', 's', 't' and 'P' are 0x56, 0x73, 0x74 and 0x50 in ASCII, placed from the high byte to the
// low.
static_assert(fourCharCode("VstP") == 0x56737450u, "usable in constant expressions");

TEST(FourCharCode, FirstCharacterIsTheMostSignificantByte)
{
    const char field[4] = {'Q', 'l', 't', 'r'};
    const char highBytes[4] = {'\xFF', '\0', '\x80', '1'};
    const struct
    {
        uint32_t got;
        uint32_t expected;
    } cases[] = {
        {fourCharCode('N', 'v', 'E', 'f'), 0x4E764566u},
        {fourCharCode("Nemr"), 0x4E656D72u},
        {fourCharCode(field), 0x516C7472u},                       // a four-byte field, no terminator
        {fourCharCode({'a', 'u', 'v', 'w'}), 0x61757677u},
        {fourCharCode(highBytes), 0xFF008031u},                   // bytes above 127 are not sign-extended
        {fourCharCode('\0', '\0', '\0', '\0'), 0u},
    };
    // The case index is printed on failure, since the table has no names.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}
