#pragma once
// FLAC streams rebuilt frame by frame, for tests: the frames of a stream the tools wrote (numbered by
// their place, fewer than 128 of them) found by their headers, then put together in another order,
// one left out or given twice, as they are or renumbered by their first samples as a variable-block
// stream does it. The checksums are worked out here, bit by bit, from the format's polynomials.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flacframes {

inline uint8_t crc8(const std::string& b, size_t from, size_t to)
{
    unsigned crc = 0;
    for (size_t i = from; i < to; ++i)
    {
        crc ^= uint8_t(b[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? (crc << 1 ^ 0x07) & 0xFF : crc << 1 & 0xFF;
    }
    return uint8_t(crc);
}

inline uint16_t crc16(const std::string& b, size_t from, size_t to)
{
    unsigned crc = 0;
    for (size_t i = from; i < to; ++i)
    {
        crc ^= unsigned(uint8_t(b[i])) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1 ^ 0x8005) & 0xFFFF : crc << 1 & 0xFFFF;
    }
    return uint16_t(crc);
}

// Where the first frame begins: past the last metadata block (its flag in the top bit of its first byte).
inline size_t audioOffset(const std::string& f)
{
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= f.size();)
    {
        last = (uint8_t(f[at]) & 0x80) != 0;
        at += 4 + (size_t(uint8_t(f[at + 1])) << 16 | size_t(uint8_t(f[at + 2])) << 8 | uint8_t(f[at + 3]));
    }
    return at;
}

// The bytes a frame header's codes add after its one-byte number: a block size, a rate.
inline size_t codeBytes(const std::string& f, size_t at)
{
    const unsigned block = uint8_t(f[at + 2]) >> 4, rate = uint8_t(f[at + 2]) & 0x0F;
    return (block == 6 ? 1 : block == 7 ? 2 : 0) + (rate == 12 ? 1 : rate == 13 || rate == 14 ? 2 : 0);
}

// Where each frame begins, in order, then the file's end: a sync whose header (a one-byte number,
// the frame's place) closes with its CRC-8.
inline std::vector<size_t> frameStarts(const std::string& f)
{
    std::vector<size_t> starts;
    for (size_t at = audioOffset(f); at + 6 < f.size(); ++at)
    {
        const size_t size = 5 + codeBytes(f, at);
        if (uint8_t(f[at]) == 0xFF && uint8_t(f[at + 1]) == 0xF8 && uint8_t(f[at + 4]) == starts.size()
            && at + size < f.size() && crc8(f, at, size + at) == uint8_t(f[at + size]))
            starts.push_back(at);
    }
    starts.push_back(f.size());
    return starts;
}

// A number as a frame header codes it, the way UTF-8 codes a character.
inline std::string utf8(uint64_t n)
{
    if (n < 0x80)
        return std::string(1, char(n));
    int more = 1;
    while (n >> (5 * more + 6) != 0)
        ++more;
    std::string s(size_t(more) + 1, '\0');
    for (int i = more; i > 0; --i, n >>= 6)
        s[size_t(i)] = char(0x80 | (n & 0x3F));
    s[0] = char((0xFF << (7 - more) & 0xFF) | n);
    return s;
}

// The stream `f` (of blocks of `blockSize`) with its frames in `order`, given by their places; with
// `variable`, each frame is numbered by its first sample in `f`, its CRCs worked out again.
inline std::string rebuilt(const std::string& f, const std::vector<int>& order, bool variable = false,
                           uint32_t blockSize = 4096)
{
    const std::vector<size_t> starts = frameStarts(f);
    std::string out = f.substr(0, starts[0]);
    for (const int k : order)
    {
        const size_t at = starts[size_t(k)], end = starts[size_t(k) + 1];
        if (!variable)
        {
            out += f.substr(at, end - at);
            continue;
        }
        const size_t codes = codeBytes(f, at);
        std::string frame = f.substr(at, 4) + utf8(uint64_t(k) * blockSize) + f.substr(at + 5, codes);
        frame[1] = char(0xF9);
        frame += char(crc8(frame, 0, frame.size()));
        frame += f.substr(at + 6 + codes, end - 2 - (at + 6 + codes));
        const uint16_t crc = crc16(frame, 0, frame.size());
        frame += char(crc >> 8);
        frame += char(crc & 0xFF);
        out += frame;
    }
    return out;
}

inline std::vector<int> places(int count)
{
    std::vector<int> order;
    for (int k = 0; k < count; ++k)
        order.push_back(k);
    return order;
}

} // namespace flacframes
