#include "nemra/client/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace nemra;

namespace {

// A field of `size` bytes inside a larger buffer filled with 'x', so that writes past the field show.
struct Field
{
    char bytes[80];
    size_t copied;

    Field(size_t size, const char* text, size_t length, TextFill fill)
    {
        std::memset(bytes, 'x', sizeof bytes);
        copied = copyText(bytes, size, text, length, fill);
    }
    std::string upTo(size_t n) const { return std::string(bytes, n); }
};

} // namespace

TEST(CopyText, TerminatedFieldsKeepRoomForTheTerminator)
{
    const struct
    {
        size_t size;
        const char* text;
        size_t length;
        size_t copied;
        std::string field; // the field's bytes and the byte after it
    } cases[] = {
        {24, "ABCDEFGHIJKLMNOPQRSTUVWX", 24, 23, std::string("ABCDEFGHIJKLMNOPQRSTUVW\0x", 25)}, // cut at the limit
        {24, "ABCDEFGHIJKLMNOPQRSTUVW", 23, 23, std::string("ABCDEFGHIJKLMNOPQRSTUVW\0x", 25)},  // fits exactly
        {8, "dB", 2, 2, std::string("dB\0x", 4)},
        {8, "ab\0cd", 5, 2, std::string("ab\0x", 4)},   // ends at a zero byte
        {8, "abcdef", 3, 3, std::string("abc\0x", 5)},  // ends at the length
        {8, "", 0, 0, std::string("\0x", 2)},           // empty text
        {8, nullptr, 4, 0, std::string("\0x", 2)},      // null reads as empty
        {1, "abc", 3, 0, std::string("\0x", 2)},        // room for the terminator only
        {0, "abc", 3, 0, std::string("x", 1)},          // no field: nothing written
    };
    for (const auto& c : cases)
    {
        const Field f(c.size, c.text, c.length, TextFill::terminated);
        EXPECT_EQ(f.copied, c.copied) << c.size << " " << (c.text ? c.text : "(null)");
        EXPECT_EQ(f.upTo(c.field.size()), c.field) << c.size << " " << (c.text ? c.text : "(null)");
    }
}

TEST(CopyText, ZeroFilledFieldsAreCutLikeStrncpy)
{
    const std::string longText(70, 'v');
    const struct
    {
        size_t size;
        const char* text;
        size_t length;
        size_t copied;
        std::string field;
    } cases[] = {
        {8, "abc", 3, 3, std::string("abc\0\0\0\0\0x", 9)},
        {64, longText.c_str(), longText.size(), 64, std::string(64, 'v') + "x"}, // fills the field, no terminator
        {8, "abcdefgh", 8, 8, std::string("abcdefghx", 9)},
        {8, "ab\0cd", 5, 2, std::string("ab\0\0\0\0\0\0x", 9)}, // ends at a zero byte
        {8, nullptr, 4, 0, std::string("\0\0\0\0\0\0\0\0x", 9)},
        {8, "", 0, 0, std::string("\0\0\0\0\0\0\0\0x", 9)},
        {0, "abc", 3, 0, std::string("x", 1)},
    };
    for (const auto& c : cases)
    {
        const Field f(c.size, c.text, c.length, TextFill::zeroFilled);
        EXPECT_EQ(f.copied, c.copied) << c.size;
        EXPECT_EQ(f.upTo(c.field.size()), c.field) << c.size;
    }
}

TEST(CopyText, TakesATextRef)
{
    char field[6];
    EXPECT_EQ(copyText(field, sizeof field, TextRef("Quiltra")), 5u);
    EXPECT_STREQ(field, "Quilt");
    EXPECT_EQ(copyText(field, sizeof field, TextRef("Qu", 2), TextFill::zeroFilled), 2u);
    EXPECT_EQ(std::string(field, 6), std::string("Qu\0\0\0\0", 6));
}
