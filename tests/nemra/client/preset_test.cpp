/*
 * Tests the state chunk of PresetBank and how applying and adding presets moves values between the
 * live parameters and the stored Presets. chunkOf copies a saved chunk into a vector and frees the
 * buffer; load turns a thrown StateChunkError into its message. putInt and putFloat patch
 * little-endian words at byte offsets. The offsets the cases use are: magic at 0, chunk version at
 * 4, a reserved word at 8, the version word at 12, the preset index at 16, the value count at 20,
 * and 32-bit float values from 24. A damaged chunk must be refused with a message and leave the
 * bank exactly as it was.
 */
#include "nemra/client/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "nemra/client/test_client.h"

using namespace nemra;
using nemra_test::ClientHolder;
using nemra_test::TestClient;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes chunkOf(const PresetBank& bank)
{
    Buffer<uint8_t> b = bank.getStateChunkFromCurrentState();
    Bytes out(b.ptr, b.ptr + b.length);
    std::free(b.ptr); // the caller frees with the C allocator
    return out;
}

// The message of the refusal, or "" when the chunk was taken.
std::string load(PresetBank& bank, const Bytes& bytes)
{
    try
    {
        bank.loadStateChunk(bytes.data(), bytes.size());
    }
    catch (StateChunkError* e)
    {
        // The message is copied before the thrown error is freed with destroyAndFree.
        std::string message = e->message();
        destroyAndFree(e);
        return message;
    }
    return "";
}

// Writes the lowest byte first, so -2 becomes FE FF FF FF.
void putInt(Bytes& b, size_t offset, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

void putFloat(Bytes& b, size_t offset, float f)
{
    // memcpy copies the float's bits into an integer without reinterpreting the pointer.
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    putInt(b, offset, bits);
}

// The golden file sits beside this source. Under wine a Linux path is reached through drive Z:.
Bytes readGoldenFile()
{
    // The data directory is found relative to this source's path as the compiler records it. An
    // empty result makes the size assertion in the golden test fail with its message.
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of("/\\") + 1) + "data/state_chunk_golden.bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        f = std::fopen(("Z:" + path).c_str(), "rb");
    if (f == nullptr)
        return {};
    Bytes out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

std::vector<double> valuesOf(Client* client)
{
    std::vector<double> v;
    for (int j = 0; j < client->paramCount(); ++j)
        v.push_back(client->param(j)->getNormalized());
    return v;
}

// Twenty linear parameters and ten presets, as the effect has; every value set apart from the
// presets' and the defaults.
struct TwentyByTen : ::testing::Test
{
    // The default member initializers run in declaration order, so client exists before bank binds
    // to its bank.
    ClientHolder client{nemra_test::linearConfig(20, 10)};
    PresetBank& bank = *client->bank();

    // Sets parameter j to base + j / 100, so base 0.2 gives parameter 3 the value 0.23.
    void setLiveValues(double base)
    {
        for (int j = 0; j < 20; ++j)
            client->param(j)->setFromHost(base + j * 0.01);
    }
};

} // namespace

// Six parameters of five kinds, three presets and version 1.2.0, with preset 2 applied and one
// value changed afterwards. The result should be 24 header bytes plus 6 * 4 value bytes, 48 in
// all, matching the golden file.
TEST(StateChunk, MatchesTheGoldenBytes)
{
    TestClient::Config c;
    c.parameters = [] {
        static const char* const multipliers[] = {"x1", "x2", "x3"};
        return std::vector<Parameter*>{
            mallocNew<LinearFloatParameter>(0, "Gain", "dB", -static_cast<double>(9.3f), static_cast<double>(9.3f), 0.0),
            mallocNew<EnumParameter>(1, "Gain Mul.", multipliers, 3, 1),
            mallocNew<IntegerParameter>(2, "Steps", "", 0, 4, 3),
            mallocNew<BoolParameter>(3, "On", true),
            mallocNew<GainParameter>(4, "Dry Mix", 12.0, -std::numeric_limits<double>::infinity(), 2.0),
            mallocNew<LogFloatParameter>(5, "Freq", "Hz", 1.0, 1000.0, 1000.0)};
    };
    c.presetCount = 3;
    c.info.releaseVersion = {1, 2, 0};
    ClientHolder client(c);
    client->bank()->applyPreset(2);
    client->param(2)->setFromHost(0.25);

    const Bytes golden = readGoldenFile();
    ASSERT_EQ(golden.size(), 48u) << "golden file not found or changed";
    EXPECT_EQ(chunkOf(*client->bank()), golden);

    // And the golden bytes load back into a fresh client.
    ClientHolder other(c);
    EXPECT_EQ(load(*other->bank(), golden), "");
    EXPECT_EQ(other->bank()->currentPresetIndex(), 2);
    EXPECT_EQ(valuesOf(other.client), valuesOf(client.client));
}

TEST(StateChunk, VersionWordAndLayout)
{
    TestClient::Config c = nemra_test::linearConfig(20, 10);
    c.info.releaseVersion = {3, 255, 7};
    ClientHolder client(c);
    const Bytes b = chunkOf(*client->bank());
    // 24 header bytes plus 20 four-byte values.
    ASSERT_EQ(b.size(), 24u + 4u * 20u);
    // The version word is major << 16 | minor << 8 | patch, stored low byte first. So 3.255.7
    // gives the bytes 7, 255, 3, 0, and 1.2.0 gives 65536 + 512 = 66048.
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16), (Bytes{7, 255, 3, 0}));
    EXPECT_EQ(PluginVersion({1, 2, 0}).versionWord(), 66048);

    Vec<uint8_t> out;
    PresetBank::writeInteger(out, -2);
    PresetBank::writeInteger(out, 0x01020304);
    EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
}

// Values travel through the chunk as 32-bit floats, so each restored value equals the float
// rounding of the saved double.
TEST_F(TwentyByTen, RoundTripRestoresValuesAndPresetIndex)
{
    bank.applyPreset(6);
    setLiveValues(0.3333333333);
    const std::vector<double> saved = valuesOf(client.client);
    const Bytes chunk = chunkOf(bank);

    bank.applyPreset(2);
    setLiveValues(0.1);
    auto storedValues = [this] {
        std::vector<float> v;
        for (int i = 0; i < bank.presetCount(); ++i)
            for (int j = 0; j < 20; ++j)
                v.push_back(bank.presetAt(i)->normalizedValue(j));
        return v;
    };
    const std::vector<float> presetsBefore = storedValues();
    EXPECT_EQ(load(bank, chunk), "");
    EXPECT_EQ(bank.currentPresetIndex(), 6);
    const std::vector<double> restored = valuesOf(client.client);
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(restored[static_cast<size_t>(j)], static_cast<float>(saved[static_cast<size_t>(j)])) << j;
    // Reading leaves the presets' stored values alone.
    EXPECT_EQ(storedValues(), presetsBefore);
}

// Each case damages a good chunk and expects a specific refusal, with the live values and the
// preset index left as they were. The cut cases end inside a particular field: 6 bytes cuts the
// chunk version, 15 the version word, 19 the preset index, 22 the count, and 24 + 40 leaves ten of
// twenty values. A huge count is also reported as end of input.
TEST_F(TwentyByTen, RefusedChunksChangeNothing)
{
    bank.applyPreset(4);
    setLiveValues(0.2);
    const Bytes good = chunkOf(bank);
    bank.applyPreset(1);
    setLiveValues(0.6);
    const Bytes before = chunkOf(bank);

    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"wrong magic", [](Bytes& b) { b[3] = 0x93; }, kChunkErrorMagic},
        {"wrong magic, short", [](Bytes& b) { b = {0x0B, 0x20, 0xBA, 0x00}; }, kChunkErrorMagic},
        {"empty", [](Bytes& b) { b.clear(); }, kChunkErrorEndOfInput},
        {"3 bytes", [](Bytes& b) { b.resize(3); }, kChunkErrorEndOfInput},
        {"cut in the chunk version", [](Bytes& b) { b.resize(6); }, kChunkErrorEndOfInput},
        {"chunk version 1", [](Bytes& b) { putInt(b, 4, 1); }, kChunkErrorVersion},
        {"newest chunk version", [](Bytes& b) { putInt(b, 4, 0x7FFFFFFF); }, kChunkErrorVersion},
        {"cut in the version word", [](Bytes& b) { b.resize(15); }, kChunkErrorEndOfInput},
        {"cut in the preset index", [](Bytes& b) { b.resize(19); }, kChunkErrorEndOfInput},
        {"negative preset index", [](Bytes& b) { putInt(b, 16, -1); }, kChunkErrorPresetIndex},
        {"cut in the count", [](Bytes& b) { b.resize(22); }, kChunkErrorEndOfInput},
        {"ten of twenty values", [](Bytes& b) { b.resize(24 + 40); }, kChunkErrorEndOfInput},
        {"cut in the last value", [](Bytes& b) { b.pop_back(); }, kChunkErrorEndOfInput},
        {"huge count", [](Bytes& b) { putInt(b, 20, 0x7FFFFFFF); }, kChunkErrorEndOfInput},
    };
    for (const Case& c : cases)
    {
        Bytes b = good;
        c.change(b);
        EXPECT_EQ(load(bank, b), c.message) << c.what;
        EXPECT_EQ(chunkOf(bank), before) << c.what;
        EXPECT_EQ(bank.currentPresetIndex(), 1) << c.what;
    }
}

// Starts from a chunk patched to name preset 3. Each case resets the live values to 0.7 + j / 100
// first, so the check can tell which parameters the chunk set. A negative chunk version is taken
// as older and accepted. A count smaller than the parameter count sets only the first parameters,
// and a negative count sets none. Values beyond the parameters and trailing bytes are ignored.
TEST_F(TwentyByTen, AcceptedVariants)
{
    setLiveValues(0.2);
    Bytes good = chunkOf(bank); // preset 0, values 0.2 + j/100
    putInt(good, 16, 3);

    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> change;
        int appliedValues; // the first ones come from the chunk, the rest stay at 0.7 + j/100
    };
    const Case cases[] = {
        {"as written", [](Bytes&) {}, 20},
        {"older chunk version", [](Bytes& b) { putInt(b, 4, -1); }, 20},
        {"reserved and version words are not read", [](Bytes& b) { putInt(b, 8, 77); putInt(b, 12, -5); }, 20},
        {"trailing bytes", [](Bytes& b) { b.insert(b.end(), {1, 2, 3, 4, 5}); }, 20},
        {"five values", [](Bytes& b) { putInt(b, 20, 5); }, 5},
        {"no values", [](Bytes& b) { putInt(b, 20, 0); b.resize(24); }, 0},
        {"negative count", [](Bytes& b) { putInt(b, 20, -4); }, 0},
        {"more values than parameters", [](Bytes& b) {
             putInt(b, 20, 25);
             for (int k = 0; k < 5; ++k)
                 b.insert(b.end(), {0, 0, 0x80, 0x3F});
         }, 20},
    };
    for (const Case& c : cases)
    {
        setLiveValues(0.7);
        Bytes b = good;
        c.change(b);
        EXPECT_EQ(load(bank, b), "") << c.what;
        EXPECT_EQ(bank.currentPresetIndex(), 3) << c.what;
        for (int j = 0; j < 20; ++j)
        {
            // Values from the chunk arrive rounded to float; the untouched ones keep their double
            // value.
            const double expected = j < c.appliedValues ? static_cast<float>(0.2 + j * 0.01) : 0.7 + j * 0.01;
            EXPECT_EQ(client->param(j)->getNormalized(), expected) << c.what << ", parameter " << j;
        }
        // Returns to preset 0 so the next case starts from the same current preset.
        bank.applyPreset(0);
    }
}

// A chunk saved while a preset added by the host was current names an index this bank does not have:
// its values are taken and the current preset stays.
TEST_F(TwentyByTen, PresetIndexPastTheBankKeepsTheCurrentPreset)
{
    setLiveValues(0.2);
    Bytes chunk = chunkOf(bank);
    bank.applyPreset(4);
    setLiveValues(0.6);
    // 10 and 11 are past the ten presets, and 0x7FFFFFFF is the largest index.
    for (int32_t index : {10, 11, 0x7FFFFFFF})
    {
        putInt(chunk, 16, index);
        EXPECT_EQ(load(bank, chunk), "") << index;
        EXPECT_EQ(bank.currentPresetIndex(), 4) << index;
        for (int j = 0; j < 20; ++j)
            EXPECT_EQ(client->param(j)->getNormalized(), static_cast<float>(0.2 + j * 0.01)) << index << ", parameter " << j;
        // The saved index is the current preset, 4, not the index that was loaded.
        EXPECT_EQ(chunkOf(bank)[16], 4) << index; // saved again under the current preset
    }
}

// NaN and infinite floats at parameters 3 to 5 are skipped, so those parameters keep their live
// 0.5 + j / 100 while the rest take the chunk's values.
TEST_F(TwentyByTen, ValuesThatAreNotFiniteKeepTheParameter)
{
    setLiveValues(0.2);
    Bytes b = chunkOf(bank);
    putFloat(b, 24 + 4 * 3, std::numeric_limits<float>::quiet_NaN());
    putFloat(b, 24 + 4 * 4, std::numeric_limits<float>::infinity());
    putFloat(b, 24 + 4 * 5, -std::numeric_limits<float>::infinity());
    setLiveValues(0.5);
    EXPECT_EQ(load(bank, b), "");
    for (int j = 0; j < 20; ++j)
    {
        const bool kept = j >= 3 && j <= 5;
        const double expected = kept ? 0.5 + j * 0.01 : static_cast<float>(0.2 + j * 0.01);
        EXPECT_EQ(client->param(j)->getNormalized(), expected) << j;
    }
}

// Applying a preset first stores the live values into the current preset, then loads the new one.
// Here preset 0 keeps 0.5 + 0.03 = 0.53, and parameter 3 takes preset 7's value.
TEST_F(TwentyByTen, ApplyPresetStoresTheLiveValuesFirst)
{
    setLiveValues(0.5);
    bank.applyPreset(7);
    EXPECT_EQ(bank.currentPresetIndex(), 7);
    EXPECT_FLOAT_EQ(bank.presetAt(0)->normalizedValue(3), 0.53f); // preset 0 took the live values
    EXPECT_FLOAT_EQ(static_cast<float>(client->param(3)->getNormalized()), 0.083f);

    // Applying the current preset stores and applies back the same values.
    setLiveValues(0.25);
    std::vector<double> live;
    for (double v : valuesOf(client.client))
        live.push_back(static_cast<float>(v)); // presets hold 32-bit floats
    bank.applyPreset(7);
    EXPECT_EQ(valuesOf(client.client), live);
    EXPECT_FLOAT_EQ(bank.presetAt(7)->normalizedValue(19), 0.44f);

    // Indices outside [0, presetCount) leave the current preset and the live values unchanged.
    bank.applyPreset(10); // out of range: nothing happens
    bank.applyPreset(-1);
    EXPECT_EQ(bank.currentPresetIndex(), 7);
    EXPECT_EQ(valuesOf(client.client), live);
    EXPECT_EQ(bank.presetAt(10), nullptr);
    EXPECT_FALSE(bank.hasPreset(10));
    EXPECT_TRUE(bank.hasPreset(9));
}

// The host's new preset is appended at index 10 and made current, and every parameter goes back to
// its default of 0.5. Before that, the live values are stored into the preset that was current,
// preset 2.
TEST_F(TwentyByTen, NewDefaultPresetFromHost)
{
    bank.applyPreset(2);
    setLiveValues(0.4);
    bank.addNewDefaultPresetFromHost("From the host");
    ASSERT_EQ(bank.presetCount(), 11);
    EXPECT_EQ(bank.currentPresetIndex(), 10);
    EXPECT_STREQ(bank.presetAt(10)->name(), "From the host");
    for (int j = 0; j < 20; ++j)
    {
        EXPECT_EQ(client->param(j)->getNormalized(), 0.5) << j;
        EXPECT_EQ(bank.presetAt(2)->normalizedValue(j), static_cast<float>(0.4 + j * 0.01)) << j;
    }
}

// An empty bank has no current preset, so storing and applying do nothing, yet a chunk still saves
// and loads. A preset with fewer values than there are parameters stores and applies only its own
// count, and the remaining parameters take their defaults.
TEST(PresetBank, ShortPresetsAndEmptyBanks)
{
    ClientHolder client(nemra_test::linearConfig(4, 0));
    PresetBank& empty = *client->bank();
    EXPECT_EQ(empty.presetCount(), 0);
    empty.storeValuesInCurrentPreset(); // no current preset: nothing to store into
    empty.applyPreset(0);
    Bytes chunk = chunkOf(empty);
    EXPECT_EQ(load(empty, chunk), ""); // no preset to name: the values are still taken

    // A preset holding fewer values than there are parameters.
    const float two[2] = {0.1f, 0.2f};
    Vec<Preset*> presets;
    presets.pushBack(mallocNew<Preset>("short", two, 2));
    presets.pushBack(mallocNew<Preset>("other", two, 2));
    // detachData gives the bank the presets' array instead of copying it.
    PresetBank bank(client.client, presets.detachData());
    for (int j = 0; j < 4; ++j)
        client->param(j)->setFromHost(0.9);
    bank.applyPreset(1); // stores two live values into preset 0, no more
    EXPECT_EQ(bank.presetAt(0)->valueCount(), 2);
    EXPECT_FLOAT_EQ(bank.presetAt(0)->normalizedValue(1), 0.9f);
    EXPECT_EQ(valuesOf(client.client), (std::vector<double>{0.1f, 0.2f, 0.5, 0.5})); // the rest take defaults
}

// A Preset keeps its own copies of the name and values, so changing the caller's arrays afterwards
// has no effect. An index out of range is ignored on write and reads back as 0.
TEST(Preset, NameAndValuesAreCopies)
{
    char name[] = "Mine";
    float values[3] = {0.1f, 0.2f, 0.3f};
    Preset p(name, values, 3);
    name[0] = 'X';
    values[0] = 9.0f;
    EXPECT_STREQ(p.name(), "Mine");
    EXPECT_EQ(p.normalizedValue(0), 0.1f);
    p.setName("Renamed");
    EXPECT_STREQ(p.name(), "Renamed");
    p.setNormalizedValue(5, 1.0f); // out of range: ignored
    EXPECT_EQ(p.normalizedValue(5), 0.0f);
    EXPECT_EQ(p.normalizedValues().length, 3u);
}
