// What the header readers make of the bytes of WAV, RF64 and AIFF files, built here byte by byte, and
// of FLAC files as libsndfile writes them: the layouts, declared lengths and rates as the headers give
// them, and where a file's end cuts them or its audio off.

#include "audioheaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "flacframes.h"
#include "hosttool.h"

using namespace hosttool;

namespace {

// The bytes as a file the readers read.
ByteReader reader(const std::string& bytes)
{
    return [&bytes](uint64_t offset, void* data, size_t size) {
        if (offset > bytes.size() || size > bytes.size() - offset)
            return false;
        std::memcpy(data, bytes.data() + offset, size);
        return true;
    };
}

std::string le32Text(uint32_t v)
{
    unsigned char b[4];
    putLe32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

std::string be32Text(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(const std::string& id, const std::string& body) { return id + le32Text(uint32_t(body.size())) + body; }

// A format chunk's body: PCM, `channels` of 16 bits at `rate`.
std::string fmtBody(uint16_t channels, uint32_t rate)
{
    std::string b(16, '\0');
    auto* p = reinterpret_cast<unsigned char*>(b.data());
    putLe16(p, 1);
    putLe16(p + 2, channels);
    putLe32(p + 4, rate);
    putLe32(p + 8, rate * channels * 2);
    putLe16(p + 12, uint16_t(channels * 2));
    putLe16(p + 14, 16);
    return b;
}

std::string wav(const std::string& head, const std::string& chunks)
{
    return head + le32Text(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// An AIFF file whose COMM chunk gives the 80-bit rate `rate`.
std::string aiffWithRate(const std::string& rate)
{
    const std::string comm = std::string("\0\2\0\0\x22\x74\0\x18", 8) + rate;
    const std::string chunks = "COMM" + be32Text(uint32_t(comm.size())) + comm + "SSND" + be32Text(8) + std::string(8, '\0');
    return "FORM" + be32Text(uint32_t(4 + chunks.size())) + "AIFF" + chunks;
}

} // namespace

TEST(AudioHeaders, AWavLayoutIsReadUpToItsDataChunk)
{
    const std::string fmt = chunk("fmt ", fmtBody(2, 48000));
    std::string ds64(28, '\0');
    putLe32(reinterpret_cast<unsigned char*>(ds64.data()) + 8, 4000); // the data's size, low word
    const std::string rf64Data = "data" + le32Text(0xFFFFFFFFu);
    const std::string plain = wav("RIFF", fmt + chunk("data", std::string(400, '\0')));
    struct Case
    {
        const char* what;
        std::string bytes;
        bool fmtFound;
        uint64_t dataOffset; // 0: no data chunk
        int64_t declared;
        bool endsInHeader;
    } cases[] = {
        {"a plain WAV", plain, true, 44, 100, false},
        {"a chunk of odd size before the data, padded", wav("RIFF", fmt + chunk("junk", "abc") + '\0' + chunk("data", "")),
         true, 56, 0, false},
        {"a WAV being streamed, its size unknown", wav("RIFF", fmt + "data" + le32Text(0xFFFFFFFFu)), true, 44, -1,
         false},
        {"an RF64 file, its sizes in the ds64 chunk", wav("RF64", chunk("ds64", ds64) + fmt + rf64Data), true, 80, 1000,
         false},
        {"an RF64 file without a ds64 chunk", wav("RF64", fmt + rf64Data), true, 44, -1, false},
        {"cut inside its data chunk's size, which the RIFF size gives", plain.substr(0, 42), true, 44, 100, true},
        {"cut before its data chunk", wav("RIFF", fmt), true, 0, -1, true},
        {"cut inside its format chunk", plain.substr(0, 30), false, 0, -1, true},
        {"not a WAV", "RIFX" + le32Text(4) + "WAVE", false, 0, -1, false},
        {"too short to be anything", "RIFF", false, 0, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const WavLayout w = wavLayout(reader(c.bytes));
        EXPECT_EQ(w.fmtFound, c.fmtFound);
        if (c.fmtFound)
        {
            EXPECT_EQ(w.rate, 48000u);
            EXPECT_EQ(w.blockAlign, 4u);
        }
        EXPECT_EQ(w.dataFound, c.dataOffset != 0);
        EXPECT_EQ(w.dataOffset, c.dataOffset);
        EXPECT_EQ(declaredWavFrames(w), c.declared);
        EXPECT_EQ(w.endsInHeader, c.endsInHeader);
        EXPECT_EQ(w.rf64 && !w.ds64Found, std::string(c.what) == "an RF64 file without a ds64 chunk");
    }
}

TEST(AudioHeaders, WhatFollowsAnEmptyDataChunkIsChunksOnlyWhenEachIsWhole)
{
    const std::string list = chunk("LIST", "INFOISFT" + le32Text(2) + "q");
    const std::string odd = chunk("LIST", "INFO" + std::string("x", 1)) + '\0';
    struct Case
    {
        const char* what;
        std::string bytes;
        bool chunks;
    } cases[] = {
        {"nothing", "", true},
        {"a LIST chunk", list, true},
        {"a chunk of odd size and its pad byte", odd, true},
        {"audio", std::string("\x01\x00\xFF\x7F\x10\x20\x30\x40\x50\x60", 10), false},
        {"a chunk that runs past the end", chunk("LIST", "INFO").substr(0, 10), false},
        {"fewer bytes than a chunk's header", "LIST", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string bytes = "head" + c.bytes;
        EXPECT_EQ(wholeChunksFrom(reader(bytes), 4, bytes.size()), c.chunks);
    }
}

TEST(AudioHeaders, AnAiffLayoutIsReadAsItsHeaderGivesIt)
{
    const double nan = std::nan("");
    struct Case
    {
        const char* what;
        std::string rate; // the 80-bit number's bytes
        double expected;
    } cases[] = {
        {"44100 Hz", std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10), 44100.0},
        {"half a hertz", std::string("\x3F\xFE\x80\0\0\0\0\0\0\0", 10), 0.5},
        {"below zero", std::string("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10), -44100.0},
        {"zero", std::string(10, '\0'), 0.0},
        {"infinity", std::string("\x7F\xFF\0\0\0\0\0\0\0\0", 10), INFINITY},
        {"not a number", std::string("\x7F\xFF\xC0\0\0\0\0\0\0\0", 10), nan},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string bytes = aiffWithRate(c.rate);
        const AiffLayout a = aiffLayout(reader(bytes));
        EXPECT_TRUE(a.commFound);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.frames, 8820u);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(a.rate)) << a.rate;
        else
            EXPECT_EQ(a.rate, c.expected);
        EXPECT_FALSE(a.endsInHeader);
    }
    const std::string whole = aiffWithRate(std::string(10, '\0'));
    EXPECT_FALSE(aiffLayout(reader("FORM" + be32Text(4) + "WAVE")).commFound);
    // Cut inside its COMM chunk, then inside the head of its SSND chunk.
    AiffLayout a = aiffLayout(reader(whole.substr(0, 30)));
    EXPECT_FALSE(a.commFound);
    EXPECT_TRUE(a.endsInHeader);
    a = aiffLayout(reader(whole.substr(0, whole.size() - 2)));
    EXPECT_TRUE(a.commFound);
    EXPECT_TRUE(a.endsInHeader);
}

#if !defined(_WIN32)
namespace {

// The bytes of a FLAC file of 20000 stereo frames the writer makes of `frame(i)`.
std::string flacBytes(const std::string& name, float (*frame)(size_t i))
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path() / "hosttool_scratch" / "AudioHeaders.Flac";
    fs::create_directories(dir);
    const std::string path = (dir / name).string();
    std::vector<float> frames(20000 * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = frame(i);
    hosttool::AudioWriter w;
    std::string error;
    EXPECT_TRUE(w.open(path, 2, 44100.0, error) && w.write(frames.data(), 20000, error) && w.commit(error)) << error;
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string flipped(std::string bytes, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    return bytes;
}

} // namespace

TEST(AudioHeaders, AFlacStreamDeclaresItsLengthAndItsEndIsToldCutOrDamaged)
{
    // Noise, which the encoder stores verbatim, and a quiet tone over a little noise, which it
    // predicts and codes in Rice codes.
    const std::string noise = flacBytes("noise.flac", [](size_t i) {
        static uint32_t x = 1;
        (void)i;
        return float((x = x * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    });
    const std::string tone = flacBytes("tone.flac", [](size_t i) {
        static uint32_t x = 7;
        return 0.3f * std::sin(float(i / 2) * 0.031f) + float((x = x * 1664525u + 1013904223u) >> 8) / 1.6777216e10f;
    });
    const FlacLayout f = flacLayout(reader(noise));
    EXPECT_TRUE(f.streamInfoFound);
    EXPECT_EQ(f.totalFrames, 20000u);
    EXPECT_GT(f.maxFrameSize, 0u);
    EXPECT_EQ(f.bitsPerSample, 24u);
    EXPECT_GT(f.audioOffset, 42u);
    EXPECT_FALSE(f.endsInHeader);
    EXPECT_TRUE(flacLayout(reader(noise.substr(0, 42))).endsInHeader);

    for (const auto& [name, whole] : {std::pair{"noise", noise}, {"tone", tone}})
    {
        const FlacLayout layout = flacLayout(reader(whole));
        const size_t audio = size_t(layout.audioOffset);
        const struct
        {
            const char* what;
            std::string bytes;
            FlacEnd end;
        } cases[] = {
            {"whole", whole, FlacEnd::wholeFrame},
            {"one byte short", whole.substr(0, whole.size() - 1), FlacEnd::insideAFrame},
            {"cut in the middle", whole.substr(0, whole.size() / 2), FlacEnd::insideAFrame},
            {"cut inside its first frame's header", whole.substr(0, audio + 3), FlacEnd::insideAFrame},
            {"cut after its first frame's sync", whole.substr(0, audio + 1), FlacEnd::insideAFrame},
            {"cut after its metadata", whole.substr(0, audio), FlacEnd::wholeFrame},
            {"damaged in the middle, whole at its end", flipped(whole, whole.size() / 2, 16), FlacEnd::wholeFrame},
            {"damaged in its last frame, 40 bytes before its end", flipped(whole, whole.size() - 40, 8), FlacEnd::damagedFrame},
            {"damaged in its last two bytes", flipped(whole, whole.size() - 2, 2), FlacEnd::damagedFrame},
        };
        for (const auto& c : cases)
            // A largest frame size too small to hold any frame (1) is not trusted.
            for (const uint32_t largest : {layout.maxFrameSize, 0u, 1u})
            {
                SCOPED_TRACE(std::string(name) + ", " + c.what + ", largest frame size " + std::to_string(largest));
                FlacLayout given = layout;
                given.maxFrameSize = largest;
                EXPECT_EQ(flacEnd(reader(c.bytes), c.bytes.size(), given), c.end);
            }
    }
}

// The frames of a stream are followed one by one, in step with a decoder, each to where the next
// begins and its CRC-16 holds: one left out (the first too), given twice or out of place breaks the
// stream after the last frame that follows on; numbered by their samples (variable blocks) as by their places. An
// ID3v1 tag after the last frame is no part of the audio.
TEST(AudioHeaders, AFlacStreamsFramesFollowOneAnotherOrItBreaksOff)
{
    const std::string whole = flacBytes("walked.flac", [](size_t i) { return 0.5f * std::sin(float(i / 2) * 0.02f); });
    ASSERT_EQ(flacframes::frameStarts(whole).size(), 6u); // 4 frames of 4096 samples, one of 3616, the end
    const std::string tag = "TAG" + std::string("a title") + std::string(118, '\xFF');
    using State = FlacFrameWalk::State;
    const struct
    {
        const char* what;
        std::vector<int> order;
        std::string after; // bytes after the last frame
        State state;
        uint64_t samples;
        bool whole;
    } cases[] = {
        {"whole", {0, 1, 2, 3, 4}, "", State::following, 20000, true},
        {"a frame missing in the middle", {0, 1, 3, 4}, "", State::broken, 8192, false},
        {"its first frame missing", {1, 2, 3, 4}, "", State::broken, 0, false},
        {"its last frame missing", {0, 1, 2, 3}, "", State::following, 16384, true},
        {"a frame given twice", {0, 1, 1, 2, 3, 4}, "", State::broken, 8192, false},
        {"two frames swapped", {0, 2, 1, 3, 4}, "", State::broken, 4096, false},
        {"an ID3v1 tag after its last frame", {0, 1, 2, 3, 4}, tag, State::following, 20000, true},
        {"bytes that are no tag after its last frame", {0, 1, 2, 3, 4}, "junk", State::lost, 16384, false},
    };
    for (const bool variable : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (variable ? ", variable blocks" : ""));
            const std::string bytes = flacframes::rebuilt(whole, c.order, variable) + c.after;
            const FlacLayout layout = flacLayout(reader(bytes));
            FlacFrameWalk walk(layout, flacAudioEnd(reader(bytes), bytes.size(), layout));
            // In step: a block at a time, as far as the decoder has come, then to the end.
            for (uint64_t decoded = 4096; decoded < 20000 && walk.state() == State::following; decoded += 4096)
            {
                walk.walk(reader(bytes), decoded);
                EXPECT_TRUE(walk.state() != State::following || walk.samples() >= decoded);
            }
            EXPECT_EQ(walk.walk(reader(bytes), std::numeric_limits<uint64_t>::max()), c.state);
            EXPECT_EQ(walk.samples(), c.samples);
            EXPECT_EQ(walk.whole(), c.whole);
        }

    // The reader follows a variable-block stream whole; one whose frames skip fails as damaged.
    for (const auto& [order, frames, failure] :
         {std::tuple{flacframes::places(5), 20000, ""},
          {std::vector<int>{0, 1, 3, 4}, 8192, "after frame 8192, a frame missing"}})
    {
        const std::string path =
            (std::filesystem::current_path() / "hosttool_scratch" / "AudioHeaders.Flac" / "variable.flac").string();
        std::ofstream(path, std::ios::binary) << flacframes::rebuilt(whole, order, true);
        AudioReader in;
        std::string error;
        ASSERT_TRUE(in.open(path, error)) << error;
        std::vector<float> block(4096 * 2);
        int64_t read = 0;
        for (int64_t got = 1; got > 0;)
            read += (got = in.read(block.data(), 4096, error)) > 0 ? got : 0;
        EXPECT_NE(error.find(failure), std::string::npos) << error;
        EXPECT_EQ(error.empty(), *failure == '\0') << error;
        EXPECT_LE(read, frames);
        if (error.empty())
        {
            EXPECT_EQ(in.endNote(), "");
        }
    }

    // Cut inside its last frame, damaged inside one or in the header of one (which the decoder
    // tells): no break.
    const size_t thirdHeader = flacframes::frameStarts(whole)[2];
    for (const std::string& bytes : {whole.substr(0, whole.size() - 1), flipped(whole, whole.size() / 2, 16),
                                     flipped(whole, thirdHeader + 5, 1)})
    {
        const FlacLayout layout = flacLayout(reader(bytes));
        FlacFrameWalk walk(layout, bytes.size());
        EXPECT_NE(walk.walk(reader(bytes), std::numeric_limits<uint64_t>::max()), State::broken);
        EXPECT_EQ(walk.whole(), bytes.size() == whole.size() && bytes[thirdHeader + 5] == whole[thirdHeader + 5]);
    }
    // The tag is left out of the file's end too.
    const std::string tagged = whole + tag;
    const FlacLayout layout = flacLayout(reader(tagged));
    EXPECT_EQ(flacAudioEnd(reader(tagged), tagged.size(), layout), whole.size());
    EXPECT_EQ(flacEnd(reader(tagged), whole.size(), layout), FlacEnd::wholeFrame);
    EXPECT_EQ(flacAudioEnd(reader(whole), whole.size(), layout), whole.size());
}
#endif

