/*
 * Tests the byte chunks that carry a client's state. saveStateChunk and presetStateChunk build a
 * StateChunk that owns its bytes, and loadStateChunkFromHost reads one back, refusing each damaged
 * input tried here without changing any parameter. Expected chunks are rebuilt byte by byte with
 * little-endian helpers, so any change to the layout shows up as a mismatch. The last tests cover
 * makeEditorOnce, which creates the editor on the first call only, installs it, and leaves it
 * claimable through tryClaimGraphics.
 */
#include "nemra/client/chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "nemra/client/editor.h"
#include "nemra/client/test_client.h"

using namespace nemra;
using nemra_test::ClientHolder;
using nemra_test::TestClient;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const StateChunk& chunk)
{
    return Bytes(chunk.begin(), chunk.end());
}

// Appends the four bytes lowest first. The cast to unsigned keeps the shifts defined for negative
// values, so (1 << 16) | (2 << 8) goes in as 00 00 02 01.
void appendInt(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Appends the float's bit pattern, not a converted integer, in the same byte order as appendInt.
void appendFloat(Bytes& b, float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    appendInt(b, bits);
}

// Normalized values of every parameter in index order, used to show that a refused load changed
// nothing.
std::vector<double> valuesOf(Client* client)
{
    std::vector<double> v;
    for (int j = 0; j < client->paramCount(); ++j)
        v.push_back(client->param(j)->getNormalized());
    return v;
}

} // namespace

TEST(StateChunkType, OwnsAndMovesTheBytes)
{
    ClientHolder client(nemra_test::linearConfig(3, 2));
    StateChunk a = saveStateChunk(*client.client);
    const Bytes expected = bytesOf(a);
    // A 24-byte header (magic, chunk version, reserved, version, index, count) is followed by one
    // 4-byte float per parameter: 24 + 3 * 4 = 36.
    EXPECT_EQ(a.size(), 24u + 3 * 4);

    StateChunk b(std::move(a));
    // A moved-from chunk is left empty, with a null data pointer.
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(bytesOf(b), expected);

    StateChunk c;
    c = std::move(b);
    EXPECT_EQ(bytesOf(c), expected);
    c = presetStateChunk(*client.client, 0); // the bytes it held are freed (the sanitizer builds check)
    EXPECT_EQ(c.size(), expected.size());
}

TEST(StateChunkType, PresetChunksHoldThePresetsOwnValues)
{
    ClientHolder client(nemra_test::linearConfig(3, 2));
    client->param(0)->setFromHost(0.9); // live values are not what a preset chunk holds

    Bytes expected = {0x0B, 0x20, 0xBA, 0x92};
    appendInt(expected, 0);                 // chunk version
    appendInt(expected, 0);                 // reserved
    appendInt(expected, (1 << 16) | (2 << 8)); // version 1.2.0
    appendInt(expected, 1);                 // the preset's own index
    appendInt(expected, 3);
    for (int j = 0; j < 3; ++j)
        appendFloat(expected, client->bank()->presetAt(1)->normalizedValue(j));
    EXPECT_EQ(bytesOf(presetStateChunk(*client.client, 1)), expected);

    // An index past the bank: the index is written, no values.
    Bytes none(expected.begin(), expected.begin() + 16);
    // The first 16 bytes are the header up to the index field; index 7 and a count of 0 follow.
    appendInt(none, 7);
    appendInt(none, 0);
    EXPECT_EQ(bytesOf(presetStateChunk(*client.client, 7)), none);

    // Saved as the current state once applied, a preset of plain linear values gives the same bytes.
    client->bank()->applyPreset(1);
    // The match also shows that the saved index field is the current preset's, which is 1 after
    // applyPreset(1).
    EXPECT_EQ(bytesOf(saveStateChunk(*client.client)), expected);
}

TEST(StateChunkType, HostLoadsAreRefusedWithoutChange)
{
    ClientHolder source(nemra_test::linearConfig(3, 2));
    source->param(1)->setFromHost(0.25);
    const StateChunk saved = saveStateChunk(*source.client);

    ClientHolder client(nemra_test::linearConfig(3, 2));
    const std::vector<double> before = valuesOf(client.client);
    Bytes badMagic = bytesOf(saved);
    // Flips the lowest bit of the fourth magic byte. The one-byte-short copy below leaves the last
    // float incomplete.
    badMagic[3] ^= 1;
    const Bytes truncated(saved.begin(), saved.end() - 1);
    for (const Bytes& bad : {badMagic, truncated, Bytes{}})
    {
        EXPECT_FALSE(loadStateChunkFromHost(*client.client, bad.data(), bad.size()));
        EXPECT_EQ(valuesOf(client.client), before);
    }
    // A null pointer is refused even with a size as large as the header.
    EXPECT_FALSE(loadStateChunkFromHost(*client.client, nullptr, 24));

    EXPECT_TRUE(loadStateChunkFromHost(*client.client, saved.data(), saved.size()));
    EXPECT_EQ(valuesOf(client.client), valuesOf(source.client));
}

namespace {

class CountingEditor : public IGraphics
{
public:
    void* openUI(void*, void*, DAW, GraphicsBackend) noexcept override { return nullptr; }
    void closeUI() noexcept override {}
    void getGUISize(int* width, int* height) noexcept override { *width = *height = 0; }
};

// Counts createGraphics calls, so the test can show that a second makeEditorOnce call reuses the
// first editor.
class EditorClient : public TestClient
{
public:
    using TestClient::TestClient;
    IGraphics* createGraphics() noexcept override
    {
        ++made;
        return mallocNew<CountingEditor>();
    }
    int made = 0;
};

} // namespace

TEST(MakeEditorOnce, MakesInstallsAndHandsOffOneEditor)
{
    EditorClient* client = makeClient<EditorClient>(nemra_test::linearConfig(1, 0));
    IGraphics* first = makeEditorOnce(*client);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(makeEditorOnce(*client), first);
    EXPECT_EQ(client->made, 1);
    EXPECT_EQ(client->graphics(), first);
    EXPECT_EQ(client->tryClaimGraphics(), first); // the audio thread may claim it now
    // The claim must be handed back before destruction, because the destructor waits for a claimed
    // editor.
    client->releaseGraphics();
    destroyAndFree(client); // ends the editor too
}

TEST(MakeEditorOnce, AClientWithoutEditorInstallsNothing)
{
    ClientHolder client(nemra_test::linearConfig(1, 0));
    // The default TestClient makes no editor, so nothing is installed and nothing can be claimed.
    EXPECT_EQ(makeEditorOnce(*client.client), nullptr);
    EXPECT_EQ(client->graphics(), nullptr);
    EXPECT_EQ(client->tryClaimGraphics(), nullptr);
}
