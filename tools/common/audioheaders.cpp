#include "audioheaders.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace hosttool {

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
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
    bool ds64Found = false;
    uint64_t ds64DataSize = 0;
    uint64_t at = 12;
    // A few chunks before the data at most; a bound keeps a broken file from looping long.
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        unsigned char c[8];
        if (!read(at, c, 8))
            break;
        const uint32_t size = le32(c + 4);
        if (std::memcmp(c, "data", 4) == 0)
        {
            w.dataFound = true;
            w.dataOffset = at + 8;
            // An RF64 file's data chunk says 0xFFFFFFFF and leaves its size to the ds64 chunk; a
            // RIFF file says so while it is streamed, its length still unknown.
            w.sizeKnown = size != 0xFFFFFFFFu || (!riff && ds64Found);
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
            ds64Found = true;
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

double aiffRate(const ByteReader& read)
{
    unsigned char head[12];
    if (!read(0, head, 12) || std::memcmp(head, "FORM", 4) != 0
        || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return std::numeric_limits<double>::quiet_NaN();
    uint64_t at = 12;
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        unsigned char c[8];
        if (!read(at, c, 8))
            break;
        const uint32_t size = be32(c + 4);
        // COMM: channels (2 bytes), frames (4), bits (2), then the rate.
        unsigned char rate[10];
        if (std::memcmp(c, "COMM", 4) == 0)
        {
            if (size < 18 || !read(at + 16, rate, 10))
                break;
            const int exponent = (rate[0] & 0x7F) << 8 | rate[1];
            uint64_t mantissa = 0;
            for (int i = 2; i < 10; ++i)
                mantissa = mantissa << 8 | rate[i];
            if (exponent == 0x7FFF)
                return mantissa << 1 == 0 ? std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::quiet_NaN();
            const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
            return (rate[0] & 0x80) != 0 ? -value : value;
        }
        at += 8 + uint64_t(size) + (size & 1);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace hosttool
