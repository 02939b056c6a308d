/*
 * Implements the stateless helpers: byte-for-byte widening and narrowing between single-byte text
 * and UTF-16, mappings of normalised values, sample rates and tail lengths, bus and speaker-bit
 * arithmetic, the last point of a parameter queue, and the component state stream of a version
 * byte, a bypass byte and a chunk. No function here keeps state between calls.
 */
#include "nemra/vst3/helpers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace nemra::vst3 {

void widenText(TChar* field, size_t fieldUnits, const char* text, size_t textLength) noexcept
{
    if (fieldUnits == 0)
        return;
    size_t n = 0;
    // A null text still zero-fills the whole field; the n + 1 bound keeps one unit for the
    // terminator, so a 4-unit field takes at most 3 characters.
    if (text != nullptr)
        for (; n < textLength && n + 1 < fieldUnits && text[n] != 0; ++n)
            field[n] = TChar(static_cast<unsigned char>(text[n]));
    for (size_t i = n; i < fieldUnits; ++i)
        field[i] = 0;
}

void widenField(TChar* field, size_t fieldUnits, const char* text, size_t textSize) noexcept
{
    size_t n = 0;
    // Unlike widenText, no unit is kept for a terminator: a 4-byte text fills a 4-unit field
    // whole.
    for (; n < textSize && n < fieldUnits && text[n] != 0; ++n)
        field[n] = TChar(static_cast<unsigned char>(text[n]));
    for (size_t i = n; i < fieldUnits; ++i)
        field[i] = 0;
}

size_t narrowText(char* out, size_t size, const TChar* text, size_t maxUnits) noexcept
{
    if (size == 0)
        return 0;
    size_t n = 0;
    if (text != nullptr)
        for (; n < maxUnits && n + 1 < size && text[n] != 0; ++n)
            out[n] = char(text[n] & 0xFF);
    out[n] = 0;
    return n;
}

void hostNameFromUtf16(char* out, size_t size, const TChar* name, size_t maxUnits) noexcept
{
    if (size == 0)
        return;
    size_t n = 0;
    if (name != nullptr)
        for (; n < maxUnits && n + 1 < size && name[n] != 0; ++n)
            out[n] = name[n] > 126 ? '?' : char(name[n]);
    // Zeroes the terminator and everything after it up to size.
    std::memset(out + n, 0, size - n);
}

int32 presetIndexFromNormalized(double v, int32 last) noexcept
{
    if (last <= 0 || !(v > 0.0))
        return 0;
    // With last 3, v 0.5 gives 2.0 and index 2; v 1.0 gives 4.0, which is at least last and so
    // clamps to 3. NaN already failed the v > 0.0 test.
    double scaled = double(last + 1) * v;
    if (scaled >= double(last))
        return last;
    return int32(scaled); // toward zero; below last, so it fits
}

int32 channelCountOf(SpeakerArrangement arrangement) noexcept
{
    int32 n = 0;
    // Each step clears the lowest set bit, so the loop runs once per channel: 0b1011 counts 3.
    for (; arrangement != 0; arrangement &= arrangement - 1)
        ++n;
    return n;
}

SpeakerArrangement defaultArrangement(int32 channels) noexcept
{
    if (channels <= 0)
        return 0;
    // Returned directly because shifting by the type's full width or more is undefined.
    if (channels >= 64)
        return ~SpeakerArrangement(0);
    return (SpeakerArrangement(1) << channels) - 1;
}

bool latencyRestartNeeded(double newRate, float storedRate) noexcept
{
    // A 96000.0001 set-up narrows to 96000.0f and, against a stored 96000, asks no restart; a NaN
    // stored rate never compares equal, so it always restarts.
    return !(float(newRate) == storedRate);
}

uint32 tailSamplesFor(float sampleRate, float seconds) noexcept
{
    // 48000 * 0.25 + 0.5 = 12000.5, truncated to 12000; NaN fails the test below and gives 0.
    float samples = sampleRate * seconds + 0.5f;
    if (!(samples >= 1.0f))
        return 0;
    // Clamped because converting 2^31 or more to int32 would overflow.
    if (samples >= 2147483647.0f)
        return uint32(std::numeric_limits<int32>::max());
    return uint32(int32(samples));
}

int32 firstBusChannelCount(const AudioBusBuffers* buses, int32 numBuses) noexcept
{
    if (buses == nullptr || numBuses <= 0 || buses[0].numChannels <= 0)
        return 0;
    return buses[0].numChannels;
}

Sample32* firstBusChannel(const AudioBusBuffers* buses, int32 numBuses, int32 c) noexcept
{
    // The count check also covers a null bus list or no buses, as the count is then 0.
    if (c < 0 || c >= firstBusChannelCount(buses, numBuses) || buses[0].channelBuffers32 == nullptr)
        return nullptr;
    return buses[0].channelBuffers32[c];
}

bool readLastPoint(IParamValueQueue* queue, ParamID* id, ParamValue* value) noexcept
{
    if (queue == nullptr)
        return false;
    int32 points = queue->getPointCount();
    if (points <= 0)
        return false;
    int32 offset = 0;
    ParamValue v = 0.0;
    if (queue->getPoint(points - 1, &offset, &v) != kResultOk)
        return false;
    *id = queue->getParameterId();
    *value = v;
    return true;
}

namespace {

bool writeAll(IBStream* stream, const void* bytes, int32 size) noexcept
{
    int32 written = 0;
    // The stream's write takes a non-const pointer; a short write counts as failure.
    if (stream->write(const_cast<void*>(bytes), size, &written) != kResultOk)
        return false;
    return written == size;
}

} // namespace

tresult writeStateStream(IBStream* stream, bool bypass, const uint8_t* chunk, size_t chunkSize) noexcept
{
    if (stream == nullptr || chunkSize > size_t(std::numeric_limits<int32>::max()))
        return kResultFalse;
    const uint8_t head[2] = {0, uint8_t(bypass ? 1 : 0)};
    if (!writeAll(stream, head, 1) || !writeAll(stream, head + 1, 1))
        return kResultFalse;
    if (chunkSize == 0)
        return kResultOk;
    return writeAll(stream, chunk, int32(chunkSize)) ? kResultOk : kResultFalse;
}

tresult readStateStream(IBStream* stream, int* bypassRead, Buffer<uint8_t>& chunk) noexcept
{
    *bypassRead = -1;
    if (stream == nullptr)
        return kResultFalse;
    uint8_t byte = 0;
    int32 got = 0;
    if (stream->read(&byte, 1, &got) != kResultOk || got != 1 || byte != 0)
        return kResultFalse;
    got = 0;
    if (stream->read(&byte, 1, &got) != kResultOk || got != 1)
        return kResultFalse;
    *bypassRead = byte != 0 ? 1 : 0;

    int64 position = 0;
    int64 end = 0;
    int64 back = 0;
    // Measures the rest by seeking to the end, then returns to where the header ended.
    if (stream->tell(&position) != kResultOk || stream->seek(0, kIBSeekEnd, &end) != kResultOk
        || stream->seek(position, kIBSeekSet, &back) != kResultOk)
        return kResultFalse;
    int64 size = end - position;
    // Nothing after the header, or a stream that claims more than one read can give, is refused.
    if (size <= 0 || size > std::numeric_limits<int32>::max())
        return kResultFalse;

    // The size comes from the stream's own seek and may be false (a damaged file, a container's
    // size): the buffer grows only as bytes really arrive, doubling from 64 KiB, so a stream that
    // claims gigabytes and holds a hundred bytes costs one small buffer.
    int64 done = 0;
    const int64 firstPiece = int64(1) << 16;
    int64 capacity = size < firstPiece ? size : firstPiece;
    while (done < size)
    {
        // For size 200000: capacity 65536 reads 65536, then 131072 reads 65536 more, then 200000
        // reads the last 68928.
        resizeBuffer(chunk, size_t(capacity));
        if (chunk.ptr == nullptr)
            return kResultFalse;
        const int32 want = int32(capacity - done);
        got = 0;
        // A short or failed read frees what was gathered, so the caller never sees a partial
        // chunk.
        if (stream->read(chunk.ptr + done, want, &got) != kResultOk || got != want)
        {
            resizeBuffer(chunk, 0);
            return kResultFalse;
        }
        done = capacity;
        capacity = size - capacity < capacity ? size : capacity * 2;
    }
    return kResultOk;
}

} // namespace nemra::vst3
