#include "audioheaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace hosttool {

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
uint16_t be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putLe16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

WavLayout wavLayout(const ByteReader& read)
{
    WavLayout w;
    unsigned char head[12];
    if (!read(0, head, 12) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return w;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    if (!riff && std::memcmp(head, "RF64", 4) != 0 && std::memcmp(head, "BW64", 4) != 0)
        return w;
    w.rf64 = !riff;
    uint64_t ds64DataSize = 0;
    // Where the file ends by its RIFF size (0 and 0xFFFFFFFF: not known, as while it is streamed).
    const uint32_t riffSize = le32(head + 4);
    uint64_t end = riff && riffSize != 0 && riffSize != 0xFFFFFFFFu ? uint64_t(riffSize) + 8 : 0;
    uint64_t at = 12;
    // A few chunks before the data at most; a bound keeps a broken file from looping long.
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        unsigned char c[8];
        if (!read(at, c, 8))
        {
            w.endsInHeader = true;
            if (read(at, c, 4) && std::memcmp(c, "data", 4) == 0)
            {
                w.dataFound = true;
                w.dataOffset = at + 8;
                w.sizeKnown = end > 0;
                w.dataSize = end > w.dataOffset ? end - w.dataOffset : 0;
            }
            break;
        }
        const uint32_t size = le32(c + 4);
        if (std::memcmp(c, "data", 4) == 0)
        {
            w.dataFound = true;
            w.dataOffset = at + 8;
            // An RF64 file's data chunk says 0xFFFFFFFF and leaves its size to the ds64 chunk; a
            // RIFF file says so while it is streamed, its length still unknown.
            w.sizeKnown = size != 0xFFFFFFFFu || (!riff && w.ds64Found);
            w.dataSize = size == 0xFFFFFFFFu && !riff ? ds64DataSize : size;
            break;
        }
        unsigned char fields[16];
        if (std::memcmp(c, "fmt ", 4) == 0 && size >= 16 && read(at + 8, fields, 16))
        {
            w.fmtFound = true;
            w.rate = le32(fields + 4);
            w.blockAlign = le16(fields + 12);
        }
        // ds64: the RIFF chunk's size, then the data chunk's, in 64 bits.
        if (!riff && std::memcmp(c, "ds64", 4) == 0 && size >= 16 && read(at + 8, fields, 16))
        {
            w.ds64Found = true;
            end = le64(fields) + 8;
            ds64DataSize = le64(fields + 8);
        }
        at += 8 + uint64_t(size) + (size & 1);
    }
    return w;
}

int64_t declaredWavFrames(const WavLayout& w)
{
    return w.dataFound && w.sizeKnown && w.blockAlign > 0 ? int64_t(w.dataSize / w.blockAlign) : -1;
}

bool wholeChunksFrom(const ByteReader& read, uint64_t at, uint64_t size)
{
    // A bound keeps a broken file from looping long; that many chunks are taken as chunks.
    for (int chunk = 0; chunk < 4096 && at < size; ++chunk)
    {
        unsigned char c[8];
        if (size - at < 8 || !read(at, c, 8))
            return false;
        for (int i = 0; i < 4; ++i)
            if (c[i] < 0x20 || c[i] > 0x7E)
                return false;
        const uint64_t chunkSize = le32(c + 4);
        if (chunkSize > size - at - 8)
            return false;
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return true;
}

namespace {

// An 80-bit IEEE extended number, big-endian, as AIFF gives its rate.
double extended(const unsigned char* x)
{
    const int exponent = (x[0] & 0x7F) << 8 | x[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | x[i];
    if (exponent == 0x7FFF)
        return mantissa << 1 == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (x[0] & 0x80) != 0 ? -value : value;
}

// The CRC-16 that closes a FLAC frame (polynomial x^16 + x^15 + x^2 + 1, starting at 0).
uint16_t flacCrc16(const unsigned char* p, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc = uint16_t(crc ^ p[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t((crc & 0x8000) != 0 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

} // namespace

AiffLayout aiffLayout(const ByteReader& read)
{
    AiffLayout a;
    unsigned char head[12];
    if (!read(0, head, 12) || std::memcmp(head, "FORM", 4) != 0
        || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return a;
    uint64_t at = 12;
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        unsigned char c[8];
        if (!read(at, c, 8))
        {
            a.endsInHeader = true;
            break;
        }
        const uint32_t size = be32(c + 4);
        // COMM: channels (2 bytes), frames (4), bits (2), then the rate (10).
        unsigned char comm[18];
        if (std::memcmp(c, "COMM", 4) == 0 && size >= 18)
        {
            if (!read(at + 8, comm, 18))
            {
                a.endsInHeader = true;
                break;
            }
            a.commFound = true;
            a.channels = be16(comm);
            a.frames = be32(comm + 2);
            a.rate = extended(comm + 8);
        }
        // SSND: its offset and block size, then the audio.
        if (std::memcmp(c, "SSND", 4) == 0)
        {
            a.endsInHeader = !read(at + 8, comm, 8);
            break;
        }
        at += 8 + uint64_t(size) + (size & 1);
    }
    return a;
}

FlacLayout flacLayout(const ByteReader& read)
{
    FlacLayout f;
    unsigned char head[4];
    if (!read(0, head, 4) || std::memcmp(head, "fLaC", 4) != 0)
        return f;
    uint64_t at = 4;
    // Metadata blocks: a byte of the last block's flag and the type, then 24 bits of length.
    for (int block = 0; block < 1024; ++block)
    {
        unsigned char b[4];
        if (!read(at, b, 4))
        {
            f.endsInHeader = true;
            break;
        }
        const uint32_t size = uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        // STREAMINFO: block sizes (2 + 2 bytes), frame sizes (3 + 3), then 20 bits of rate, 3 of
        // channels, 5 of sample size and 36 of the total frames.
        unsigned char info[34];
        if ((b[0] & 0x7F) == 0 && size >= 34)
        {
            if (!read(at + 4, info, 34))
            {
                f.endsInHeader = true;
                break;
            }
            f.streamInfoFound = true;
            f.maxFrameSize = uint32_t(info[7]) << 16 | uint32_t(info[8]) << 8 | info[9];
            f.totalFrames = uint64_t(info[13] & 0x0F) << 32 | be32(info + 14);
        }
        at += 4 + uint64_t(size);
        if ((b[0] & 0x80) != 0)
        {
            f.audioOffset = at;
            f.endsInHeader = size > 0 && !read(at - 1, b, 1);
            break;
        }
    }
    return f;
}

bool flacEndsInsideAFrame(const ByteReader& read, uint64_t fileSize, const FlacLayout& flac)
{
    if (flac.audioOffset == 0 || fileSize <= flac.audioOffset)
        return false;
    // A frame's header starts with 14 bits of sync, 0xFFF8 or 0xFFF9, and its CRC-16 covers all of
    // it up to the CRC's own two bytes, which end it.
    const uint64_t largest = flac.maxFrameSize > 0 ? flac.maxFrameSize : uint64_t(1) << 24;
    const size_t size = size_t(std::min(fileSize - flac.audioOffset, largest));
    std::vector<unsigned char> tail(size);
    if (size < 4 || !read(fileSize - size, tail.data(), size))
        return true;
    const uint16_t closing = be16(tail.data() + size - 2);
    for (size_t at = 0; at + 4 <= size; ++at)
        if (tail[at] == 0xFF && (tail[at + 1] & 0xFE) == 0xF8 && flacCrc16(tail.data() + at, size - 2 - at) == closing)
            return false;
    return true;
}

} // namespace hosttool
