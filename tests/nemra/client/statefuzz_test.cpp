// State chunks damaged at random: the bank takes a chunk whole or refuses it without changing
// anything, and its verdict agrees with a reading of the format written here on its own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nemra/client/preset.h"
#include "nemra/client/test_client.h"
#include "random.h"

using namespace nemra;
using nemra_test::ClientHolder;
using nemra_test::TestClient;

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::Rng;

int32_t int32At(const Bytes& b, size_t at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(b[at + static_cast<size_t>(i)]) << (8 * i);
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
}

float floatAt(const Bytes& b, size_t at)
{
    int32_t bits = int32At(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void putInt32(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The format read on its own: the refusal the bank must raise, or null when it must take the chunk.
// Fields in order: magic, chunk version (newer than 0 refused), reserved word, version word, preset
// index (not negative; an index past the bank's presets keeps the current one), count, count values; each
// is checked when reached.
const char* expectedRefusal(const Bytes& b)
{
    static const uint8_t magic[4] = {0x0B, 0x20, 0xBA, 0x92};
    if (b.size() < 4)
        return kChunkErrorEndOfInput;
    if (std::memcmp(b.data(), magic, 4) != 0)
        return kChunkErrorMagic;
    if (b.size() < 8)
        return kChunkErrorEndOfInput;
    if (int32At(b, 4) > 0)
        return kChunkErrorVersion;
    if (b.size() < 20)
        return kChunkErrorEndOfInput;
    int32_t preset = int32At(b, 16);
    if (preset < 0)
        return kChunkErrorPresetIndex;
    if (b.size() < 24)
        return kChunkErrorEndOfInput;
    int64_t count = int32At(b, 20);
    if (count > 0 && static_cast<int64_t>(b.size()) - 24 < 4 * count)
        return kChunkErrorEndOfInput;
    return nullptr;
}

Bytes chunkOf(const PresetBank& bank)
{
    Buffer<uint8_t> b = bank.getStateChunkFromCurrentState();
    Bytes out(b.ptr, b.ptr + b.length);
    std::free(b.ptr);
    return out;
}

std::string load(PresetBank& bank, const uint8_t* bytes, size_t size)
{
    try
    {
        bank.loadStateChunk(bytes, size);
    }
    catch (StateChunkError* e)
    {
        std::string message = e->message();
        destroyAndFree(e);
        return message;
    }
    return "";
}

std::vector<double> valuesOf(Client* client)
{
    std::vector<double> v;
    for (int j = 0; j < client->paramCount(); ++j)
        v.push_back(client->param(j)->getNormalized());
    return v;
}

std::vector<float> storedPresetValues(const PresetBank& bank)
{
    std::vector<float> v;
    for (int i = 0; i < bank.presetCount(); ++i)
        for (int j = 0; j < bank.presetAt(i)->valueCount(); ++j)
            v.push_back(bank.presetAt(i)->normalizedValue(j));
    return v;
}

// Every kind of parameter the framework has, so that odd values reach each mapping.
TestClient::Config mixedConfig()
{
    TestClient::Config c;
    c.parameters = [] {
        static const char* const multipliers[] = {"x1", "x2", "x3"};
        std::vector<Parameter*> v{
            mallocNew<LinearFloatParameter>(0, "Gain", "dB", -9.3, 9.3, 0.0),
            mallocNew<EnumParameter>(1, "Gain Mul.", multipliers, 3, 1),
            mallocNew<IntegerParameter>(2, "Steps", "", -5, 40, 3),
            mallocNew<BoolParameter>(3, "On", true),
            mallocNew<GainParameter>(4, "Dry Mix", 12.0, -std::numeric_limits<double>::infinity(), 2.0),
            mallocNew<LogFloatParameter>(5, "Freq", "Hz", 20.0, 20000.0, 1000.0)};
        for (int j = 6; j < 12; ++j)
            v.push_back(mallocNew<LinearFloatParameter>(j, "P", "", 0.0, 1.0, 0.5));
        return v;
    };
    c.presetCount = 7;
    c.fillPreset = [](int p, Preset& preset) {
        for (int j = 0; j < preset.valueCount(); ++j)
            preset.setNormalizedValue(j, static_cast<float>((p + 1) / 10.0 + j / 100.0));
    };
    c.info.releaseVersion = {1, 2, 0};
    return c;
}

Bytes mutate(const Bytes& good, Rng& rng)
{
    static const int32_t ints[] = {-1, 0, 1, 6, 7, 11, 12, 13, 25, std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min(), 0x40000000};
    static const float floats[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 1e30f, -1e30f, 1e-42f,
                                   -0.0f, 0.5f, std::numeric_limits<float>::max(), 1.0000001f};
    Bytes b = good;
    int edits = 1 + rng.below(3);
    for (int e = 0; e < edits; ++e)
    {
        switch (rng.below(6))
        {
        case 0: // bit flips, half of them in the header
        {
            int flips = 1 + rng.below(8);
            for (int f = 0; f < flips && !b.empty(); ++f)
            {
                size_t at = rng.chance(0.5) ? static_cast<size_t>(rng.below(24)) : static_cast<size_t>(rng.below(static_cast<int>(b.size())));
                if (at < b.size())
                    b[at] ^= static_cast<uint8_t>(1u << rng.below(8));
            }
            break;
        }
        case 1: // cut
            b.resize(static_cast<size_t>(rng.below(static_cast<int>(b.size()) + 1)));
            break;
        case 2: // extended with noise
        {
            int n = 1 + rng.below(64);
            for (int i = 0; i < n; ++i)
                b.push_back(static_cast<uint8_t>(rng.next()));
            break;
        }
        case 3: // a header field set to an odd number
            if (b.size() >= 24)
            {
                static const size_t fields[] = {4, 8, 12, 16, 20, 20};
                putInt32(b, fields[rng.below(6)], ints[rng.below(static_cast<int>(sizeof ints / sizeof ints[0]))]);
            }
            break;
        case 4: // a value set to an odd float
            if (b.size() >= 28)
            {
                size_t at = 24 + 4 * static_cast<size_t>(rng.below(static_cast<int>((b.size() - 24) / 4)));
                float f = floats[rng.below(static_cast<int>(sizeof floats / sizeof floats[0]))];
                int32_t bits;
                std::memcpy(&bits, &f, 4);
                putInt32(b, at, bits);
            }
            break;
        default: // all noise
        {
            b.resize(static_cast<size_t>(rng.below(120)));
            for (uint8_t& x : b)
                x = static_cast<uint8_t>(rng.next());
            if (b.size() >= 4 && rng.chance(0.7))
            {
                const uint8_t magic[4] = {0x0B, 0x20, 0xBA, 0x92};
                std::memcpy(b.data(), magic, 4);
            }
            break;
        }
        }
    }
    return b;
}

void fuzzBank(const TestClient::Config& config, uint64_t seed, int rounds)
{
    // `client` takes the damaged chunks; `twin` is brought to what a taken chunk must give by
    // plain setFromHost calls, from the same starting point.
    ClientHolder client(config);
    ClientHolder twin(config);
    PresetBank& bank = *client->bank();
    const int presets = bank.presetCount();
    const int params = client->paramCount();
    bank.applyPreset(presets - 2);
    for (int j = 0; j < params; ++j)
        client->param(j)->setFromHost(0.15 + 0.05 * j);
    const Bytes good = chunkOf(bank);
    ASSERT_EQ(load(*twin->bank(), good.data(), good.size()), "");
    const std::vector<float> stored = storedPresetValues(bank);

    Rng rng(seed);
    int taken = 0;
    int refused = 0;
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round)
    {
        ASSERT_EQ(load(bank, good.data(), good.size()), "");
        ASSERT_EQ(load(*twin->bank(), good.data(), good.size()), "");
        const Bytes before = chunkOf(bank);
        const Bytes b = mutate(good, rng);
        const char* refusal = expectedRefusal(b);
        // A chunk held in memory of its own size: reads past its end show up under the sanitizers.
        uint8_t* exact = b.empty() ? nullptr : static_cast<uint8_t*>(std::malloc(b.size()));
        if (exact != nullptr)
            std::memcpy(exact, b.data(), b.size());
        std::string message = load(bank, exact, b.size());
        std::free(exact);

        if (refusal != nullptr)
        {
            ++refused;
            EXPECT_EQ(message, refusal) << "round " << round;
            EXPECT_EQ(chunkOf(bank), before) << "round " << round;
            EXPECT_EQ(valuesOf(client.client), valuesOf(twin.client)) << "round " << round;
        }
        else
        {
            ++taken;
            EXPECT_EQ(message, "") << "round " << round;
            const int32_t index = int32At(b, 16);
            EXPECT_EQ(bank.currentPresetIndex(), index < presets ? index : int32At(good, 16)) << "round " << round;
            int32_t count = int32At(b, 20);
            for (int j = 0; j < params && j < count; ++j)
            {
                float v = floatAt(b, 24 + 4 * static_cast<size_t>(j));
                if (std::isfinite(v))
                    twin->param(j)->setFromHost(static_cast<double>(v));
            }
            EXPECT_EQ(valuesOf(client.client), valuesOf(twin.client)) << "round " << round;
        }
        for (double v : valuesOf(client.client))
            EXPECT_TRUE(std::isfinite(v)) << "round " << round;
        // Loading never writes into the presets.
        EXPECT_EQ(storedPresetValues(bank), stored) << "round " << round;
    }
    EXPECT_GT(taken, rounds / 10);
    EXPECT_GT(refused, rounds / 4);
}

TEST(StateFuzz, MixedParameterKindsTakeOrRefuseWhole)
{
    fuzzBank(mixedConfig(), 11, 4000);
}

TEST(StateFuzz, TwentyParametersTenPresetsTakeOrRefuseWhole)
{
    fuzzBank(nemra_test::linearConfig(20, 10), 12, 4000);
}

TEST(StateFuzz, NullBytesAndEmptyBank)
{
    ClientHolder client(nemra_test::linearConfig(3, 2));
    const Bytes before = chunkOf(*client->bank());
    EXPECT_EQ(load(*client->bank(), nullptr, 64), kChunkErrorEndOfInput);
    EXPECT_EQ(chunkOf(*client->bank()), before);

    // A bank without presets takes the values of any chunk whose preset index is not negative.
    ClientHolder empty(nemra_test::linearConfig(3, 0));
    Bytes chunk = chunkOf(*empty->bank());
    for (int32_t index : {0, -1, 1})
    {
        putInt32(chunk, 16, index);
        EXPECT_EQ(load(*empty->bank(), chunk.data(), chunk.size()), index < 0 ? kChunkErrorPresetIndex : "") << index;
        EXPECT_EQ(empty->bank()->currentPresetIndex(), 0) << index;
    }
}

} // namespace
