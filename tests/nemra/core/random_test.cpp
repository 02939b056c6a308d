/*
 * Tests the random UUID generator. textOf renders a UUID as text, and expectWellFormed checks the
 * 8-4-4-4-12 hex layout with its version and variant digits. Each test that needs fixed output
 * first reseeds with seedRandomUUIDForTesting, so the draws that follow are reproducible. The
 * tests cover repeatability after reseeding, uniqueness across several seeds, the prefixed-text
 * forms in 8-bit, 16-bit and wide characters, and distinct results for concurrent callers. The
 * prefixed tests expect the same text for seed 0 as the known-sequence test, so the prefixed form
 * consumes that same first draw.
 */
#include "nemra/core/random.h"

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string textOf(const nemra::UUID& u)
{
    // 37 bytes: the 36 text characters plus the terminating zero that the std::string construction
    // below relies on.
    char text[37];
    nemra::uuidToText(u, text);
    return text;
}

void expectWellFormed(const std::string& t)
{
    ASSERT_EQ(t.size(), 36u);
    for (size_t i = 0; i < t.size(); ++i)
    {
        // Hyphens sit at offsets 8, 13, 18 and 23, splitting the text into groups of 8, 4, 4, 4
        // and 12 digits.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(t[i], '-') << t;
        else
            EXPECT_TRUE((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'a' && t[i] <= 'f')) << t;
    }
    // Offset 14 is the first digit of the third group, the version digit.
    EXPECT_EQ(t[14], '4') << t;
    // Offset 19 is the first digit of the fourth group, which must be one of 8, 9, a or b.
    EXPECT_NE(std::strchr("89ab", t[19]), nullptr) << t;
}

TEST(RandomUUID, SequenceFromAKnownTimeStamp)
{
    nemra::seedRandomUUIDForTesting(0);
    const std::string first = textOf(nemra::generateRandomUUID());
    EXPECT_EQ(first, "01a00010-0102-4045-a180-1045230a1510");
    const std::string second = textOf(nemra::generateRandomUUID());
    EXPECT_NE(second, first);
    // Reseeding with the same value restarts the sequence, so both earlier draws come back in
    // order.
    nemra::seedRandomUUIDForTesting(0);
    EXPECT_EQ(textOf(nemra::generateRandomUUID()), first);
    EXPECT_EQ(textOf(nemra::generateRandomUUID()), second);
}

TEST(RandomUUID, VersionVariantAndDigits)
{
    // Seeds that drive the raw bytes 6 and 8 through every value class.
    for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu, 0x9E3779B9u})
    {
        nemra::seedRandomUUIDForTesting(seed);
        std::set<std::string> seen;
        for (int i = 0; i < 500; ++i)
        {
            const std::string t = textOf(nemra::generateRandomUUID());
            expectWellFormed(t);
            seen.insert(t);
        }
        // Each seed must give 500 distinct UUIDs.
        EXPECT_EQ(seen.size(), 500u);
    }
}

TEST(RandomUUID, TextWithAPrefixIn8BitCharacters)
{
    nemra::seedRandomUUIDForTesting(0);
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    nemra::generateNullTerminatedRandomUUID(buffer, "NemraCustomView_");
    // The 16-character prefix plus 36 characters puts the zero at index 52; index 53 keeping its
    // 'X' shows nothing is written past the zero.
    EXPECT_EQ(buffer[52], '\0'); // 16 + 36 characters, then the zero: 53 written
    EXPECT_EQ(buffer[53], 'X');
    EXPECT_EQ(std::string(buffer), "NemraCustomView_01a00010-0102-4045-a180-1045230a1510");

    char bare[40];
    // With a null prefix, only the bare 36 characters are written.
    nemra::generateNullTerminatedRandomUUID(bare, nullptr);
    EXPECT_EQ(std::strlen(bare), 36u);
    expectWellFormed(bare);
}

TEST(RandomUUID, TextWithAPrefixIn16BitCharacters)
{
    nemra::seedRandomUUIDForTesting(0);
    char16_t buffer[48];
    for (auto& c : buffer)
        c = u'X';
    nemra::generateNullTerminatedRandomUUID(buffer, u"nemra_");
    // The 6-character prefix plus 36 characters puts the zero at index 42.
    EXPECT_EQ(buffer[42], u'\0');
    EXPECT_EQ(buffer[43], u'X');
    EXPECT_EQ(std::u16string(buffer), u"nemra_01a00010-0102-4045-a180-1045230a1510");

    // Reseeding makes the wchar_t form produce the same first draw as the char16_t form.
    nemra::seedRandomUUIDForTesting(0);
    wchar_t wide[48];
    nemra::generateNullTerminatedRandomUUID(wide, L"nemra_");
    EXPECT_EQ(std::wstring(wide), L"nemra_01a00010-0102-4045-a180-1045230a1510");
}

TEST(RandomUUID, ConcurrentCallersGetDistinctUUIDs)
{
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < kEach; ++i)
                results[t].push_back(textOf(nemra::generateRandomUUID()));
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    for (const auto& r : results)
        all.insert(r.begin(), r.end());
    // The set holds 8000 entries only if no two calls, on any thread, returned the same UUID.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

} // namespace
