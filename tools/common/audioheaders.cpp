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

bool wholeChunksFrom(const ByteReader& read, uint64_t at, uint64_t size, bool bigEndian)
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
        const uint64_t chunkSize = bigEndian ? be32(c + 4) : le32(c + 4);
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
            a.bits = be16(comm + 6);
            a.rate = extended(comm + 8);
        }
        // SSND: its offset and block size, then the audio.
        if (std::memcmp(c, "SSND", 4) == 0)
        {
            a.endsInHeader = !read(at + 8, comm, 8);
            if (!a.endsInHeader)
                a.audioOffset = at + 16 + be32(comm);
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
            f.bitsPerSample = ((info[12] & 1u) << 4 | uint32_t(info[13]) >> 4) + 1;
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

namespace {

// The CRC-8 that closes a FLAC frame's header (polynomial x^8 + x^2 + x + 1, starting at 0).
uint8_t flacCrc8(const unsigned char* p, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc = uint8_t(crc ^ p[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) != 0 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}

// The CRC-16 that closes a FLAC frame (polynomial x^16 + x^15 + x^2 + 1, starting at 0) is a remainder
// modulo that polynomial, so the CRC of every stretch from a byte to the end of a buffer can be had
// in one pass backwards. `byte[b]` is the CRC of the one byte b (b x^16); `down[v]` is v x^-8, for
// the low byte v of a remainder (x is invertible: the polynomial's last term is 1).
struct FlacCrc16Tables
{
    uint16_t byte[256];
    uint16_t down[256];
    FlacCrc16Tables()
    {
        for (unsigned v = 0; v < 256; ++v)
        {
            uint16_t crc = uint16_t(v << 8), low = uint16_t(v);
            for (int bit = 0; bit < 8; ++bit)
            {
                crc = uint16_t((crc & 0x8000) != 0 ? crc << 1 ^ 0x8005 : crc << 1);
                low = uint16_t((low & 1) != 0 ? low >> 1 ^ 0xC002 : low >> 1);
            }
            byte[v] = crc;
            down[v] = low;
        }
    }
};

// The CRC-16 `crc` carried on over `size` bytes.
uint16_t flacCrc16(const FlacCrc16Tables& tables, uint16_t crc, const unsigned char* p, size_t size)
{
    for (; size > 0; --size, ++p)
        crc = uint16_t(crc << 8 ^ tables.byte[(crc >> 8 ^ *p) & 0xFF]);
    return crc;
}

// What a FLAC frame's header says of the subframes after it.
struct FlacFrameHeader
{
    size_t size = 0; // in bytes, its CRC-8 included
    uint32_t blockSize = 0;
    int channels = 0;
    int sideChannel = -1; // the channel that carries a difference, one bit wider
    uint32_t bits = 0;
    bool variable = false; // numbered by its first sample, not by its place among the frames
    uint64_t number = 0;   // the frame's place, or its first sample's
    unsigned codes = 0;    // the blocking strategy, rate and sample size codes, the same in every frame
};

// Whether the `size` bytes at `p` begin with a whole, valid frame header (its sync, no reserved
// value, its CRC-8), told into `h`. `streamBits` is the sample size the stream header gives.
bool flacFrameHeader(const unsigned char* p, size_t size, uint32_t streamBits, FlacFrameHeader& h)
{
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const unsigned blockCode = p[2] >> 4, rateCode = p[2] & 0x0F, channelCode = p[3] >> 4, bitsCode = p[3] >> 1 & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || bitsCode == 3 || (p[3] & 1) != 0)
        return false;
    // The frame's or first sample's number, coded as UTF-8 is (up to 7 bytes).
    size_t at = 4;
    int more = 0;
    if ((p[at] & 0x80) == 0)
        more = 0;
    else if ((p[at] & 0xC0) == 0x80 || p[at] == 0xFF)
        return false;
    else
        while ((p[at] << (more + 1) & 0x80) != 0)
            ++more;
    h.number = more == 0 ? p[at] : p[at] & (0x7Fu >> (more + 1));
    ++at;
    for (int i = 0; i < more; ++i, ++at)
    {
        if (at >= size || (p[at] & 0xC0) != 0x80)
            return false;
        h.number = h.number << 6 | (p[at] & 0x3Fu);
    }
    h.blockSize = blockCode == 1 ? 192 : blockCode <= 5 ? 576u << (blockCode - 2) : blockCode >= 8 ? 256u << (blockCode - 8) : 0;
    const size_t blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const size_t rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (at + blockBytes + rateBytes + 1 > size)
        return false;
    if (blockBytes == 1)
        h.blockSize = uint32_t(p[at]) + 1;
    else if (blockBytes == 2)
        h.blockSize = uint32_t(be16(p + at)) + 1;
    at += blockBytes + rateBytes;
    if (flacCrc8(p, at) != p[at])
        return false;
    h.size = at + 1;
    h.variable = (p[1] & 1) != 0;
    h.codes = unsigned(p[1] & 1) << 8 | rateCode << 4 | bitsCode;
    h.channels = channelCode <= 7 ? int(channelCode) + 1 : 2;
    h.sideChannel = channelCode == 8 || channelCode == 10 ? 1 : channelCode == 9 ? 0 : -1;
    static constexpr uint32_t bitsOf[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h.bits = bitsCode == 0 ? streamBits : bitsOf[bitsCode];
    return h.bits > 0;
}

// The bits of a buffer, read from its first byte's highest bit on; a read past its end fails and
// stays failed.
class FlacBits
{
public:
    FlacBits(const unsigned char* p, size_t size) : _p(p), _end(uint64_t(size) * 8) {}
    bool ok() const { return _ok; }
    uint64_t position() const { return _at; }
    uint32_t take(unsigned count)
    {
        uint32_t v = 0;
        if (!skip(count))
            return 0;
        for (uint64_t b = _at - count; b < _at; ++b)
            v = v << 1 | (_p[b / 8] >> (7 - b % 8) & 1u);
        return v;
    }
    bool skip(uint64_t count)
    {
        if (!_ok || count > _end - _at)
        {
            _ok = false;
            _at = _end;
            return false;
        }
        _at += count;
        return true;
    }
    // The zeros before the next one, which is passed.
    uint64_t unary()
    {
        const uint64_t from = _at;
        while (_ok && _at < _end && (_p[_at / 8] >> (7 - _at % 8) & 1u) == 0)
            _at += (_at % 8 == 0 && _p[_at / 8] == 0 && _end - _at >= 8) ? 8 : 1;
        const uint64_t zeros = _at - from;
        skip(1);
        return zeros;
    }
    void toByte() { skip((8 - _at % 8) % 8); }

private:
    const unsigned char* _p;
    uint64_t _end;
    uint64_t _at = 0;
    bool _ok = true;
};

// Passes a subframe's residual: its partitions of Rice codes (or of plain numbers, escaped).
bool flacResidual(FlacBits& in, uint32_t blockSize, uint32_t order)
{
    const uint32_t method = in.take(2);
    if (method > 1)
        return false;
    const unsigned parameterBits = method == 0 ? 4 : 5;
    const uint32_t escape = (1u << parameterBits) - 1;
    const uint32_t partitionOrder = in.take(4);
    const uint32_t partition = blockSize >> partitionOrder;
    if ((partition << partitionOrder) != blockSize || partition < order)
        return false;
    for (uint32_t i = 0; in.ok() && i < 1u << partitionOrder; ++i)
    {
        const uint32_t samples = partition - (i == 0 ? order : 0);
        const uint32_t parameter = in.take(parameterBits);
        if (parameter == escape)
            in.skip(uint64_t(samples) * in.take(5));
        else
            for (uint32_t s = 0; s < samples && in.ok(); ++s)
            {
                in.unary();
                in.skip(parameter);
            }
    }
    return true;
}

enum class FlacFrameEnd
{
    at,       // the frame ends within the buffer, at the given byte
    beyond,   // the buffer ends inside the frame
    notFrame, // what follows the header breaks the format's rules
};

// Where the frame whose valid header `h` begins the `size` bytes at `p` ends: its subframes are
// passed by the sizes their own codes give, then its closing CRC-16.
FlacFrameEnd flacFrameEnd(const unsigned char* p, size_t size, const FlacFrameHeader& h, size_t& end)
{
    FlacBits in(p, size);
    in.skip(uint64_t(h.size) * 8);
    for (int channel = 0; channel < h.channels && in.ok(); ++channel)
    {
        uint32_t bits = h.bits + (channel == h.sideChannel ? 1 : 0);
        if (in.take(1) != 0)
            return in.ok() ? FlacFrameEnd::notFrame : FlacFrameEnd::beyond;
        const uint32_t type = in.take(6);
        if (in.take(1) != 0)
        {
            const uint64_t wasted = in.unary() + 1;
            if (in.ok() && wasted >= bits)
                return FlacFrameEnd::notFrame;
            bits -= uint32_t(std::min<uint64_t>(wasted, bits));
        }
        if (type == 0) // constant
            in.skip(bits);
        else if (type == 1) // verbatim
            in.skip(uint64_t(h.blockSize) * bits);
        else if ((type & 0x38) == 0x08 && (type & 7) <= 4) // fixed predictor
        {
            in.skip(uint64_t(type & 7) * bits);
            if (!flacResidual(in, h.blockSize, type & 7))
                return FlacFrameEnd::notFrame;
        }
        else if ((type & 0x20) != 0) // linear predictor
        {
            const uint32_t order = (type & 0x1F) + 1;
            in.skip(uint64_t(order) * bits);
            const uint32_t precision = in.take(4) + 1;
            if (in.ok() && precision == 16)
                return FlacFrameEnd::notFrame;
            in.skip(5 + uint64_t(order) * precision);
            if (!flacResidual(in, h.blockSize, order))
                return FlacFrameEnd::notFrame;
        }
        else if (in.ok())
            return FlacFrameEnd::notFrame;
    }
    in.toByte();
    in.skip(16);
    if (!in.ok())
        return FlacFrameEnd::beyond;
    end = size_t(in.position() / 8);
    return FlacFrameEnd::at;
}

// Whether the bytes at `p` could be the start of a frame header the file's end cut off.
bool flacHeaderStart(const unsigned char* p, size_t size)
{
    return size > 0 && size < 16 && p[0] == 0xFF && (size < 2 || (p[1] & 0xFE) == 0xF8);
}

} // namespace

namespace {

// How the file ends, told from its last `span` bytes; `settled` is false where they are fewer than
// its audio and hold no frame that tells it.
FlacEnd flacEndWithin(const ByteReader& read, uint64_t fileSize, const FlacLayout& flac, uint64_t span, bool& settled)
{
    settled = true;
    const size_t size = size_t(std::min(fileSize - flac.audioOffset, span));
    std::vector<unsigned char> tail(size);
    if (!read(fileSize - size, tail.data(), size))
        return FlacEnd::insideAFrame;
    // One pass from the end: a valid frame header from which the CRC-16 holds to the end (the CRC
    // of a frame with its own CRC-16 is 0) is a frame that closes the file. The headers found on the
    // way are kept, the last first.
    static const FlacCrc16Tables tables;
    std::vector<std::pair<size_t, FlacFrameHeader>> headers;
    uint16_t remainder = 0; // that of the bytes from `at` to the end, times x^-8 for each byte after `at`
    for (size_t at = size; at-- > 0;)
    {
        remainder = uint16_t(remainder >> 8 ^ tables.down[remainder & 0xFF] ^ tables.byte[tail[at]]);
        FlacFrameHeader h;
        if (tail[at] != 0xFF || !flacFrameHeader(tail.data() + at, size - at, flac.bitsPerSample, h))
            continue;
        if (remainder == 0)
            return FlacEnd::wholeFrame;
        headers.emplace_back(at, h);
    }
    // No frame closes the file with its CRC: the last frame found is walked through its subframes.
    // The file ends inside it when it runs past the end; one that ends at the file's end, its bytes
    // all there, was damaged, not cut. A header of bytes that are no frame is passed by for the one before it.
    // A few at most: each is walked to the end at worst.
    for (size_t i = 0; i < std::min<size_t>(headers.size(), 16); ++i)
    {
        const auto& [at, h] = headers[i];
        size_t end = 0;
        switch (flacFrameEnd(tail.data() + at, size - at, h, end))
        {
        case FlacFrameEnd::beyond:
            return FlacEnd::insideAFrame;
        case FlacFrameEnd::at:
            return flacHeaderStart(tail.data() + at + end, size - at - end) ? FlacEnd::insideAFrame
                                                                           : FlacEnd::damagedFrame;
        case FlacFrameEnd::notFrame:
            break;
        }
    }
    settled = size + flac.audioOffset == fileSize;
    return settled && flacHeaderStart(tail.data(), size) ? FlacEnd::insideAFrame : FlacEnd::damagedFrame;
}

} // namespace

FlacEnd flacEnd(const ByteReader& read, uint64_t fileSize, const FlacLayout& flac)
{
    if (flac.audioOffset == 0 || fileSize <= flac.audioOffset)
        return FlacEnd::wholeFrame;
    // The tail read holds the last two frames whole: twice the largest frame the stream header
    // gives, or, where it gives none ("unknown", as from an encoder that cannot seek back) or one
    // too small to hold the frames there, more than twice the largest a frame can be (65535 samples
    // of 8 channels of 32 bits, uncompressed).
    bool settled = false;
    if (flac.maxFrameSize > 0)
    {
        const FlacEnd end = flacEndWithin(read, fileSize, flac, 2 * uint64_t(flac.maxFrameSize) + 16, settled);
        if (settled)
            return end;
    }
    return flacEndWithin(read, fileSize, flac, uint64_t(1) << 23, settled);
}

uint64_t flacAudioEnd(const ByteReader& read, uint64_t fileSize, const FlacLayout& flac)
{
    unsigned char tag[3];
    if (flac.audioOffset > 0 && fileSize >= flac.audioOffset + 128 && read(fileSize - 128, tag, 3)
        && std::memcmp(tag, "TAG", 3) == 0)
        return fileSize - 128;
    return fileSize;
}

FlacFrameWalk::FlacFrameWalk(const FlacLayout& flac, uint64_t audioEnd)
    : _end(audioEnd), _streamBits(flac.bitsPerSample), _at(flac.audioOffset), _frameStart(flac.audioOffset)
{
    if (flac.audioOffset == 0)
        _state = State::lost;
    else if (audioEnd <= flac.audioOffset)
        _whole = true; // no frames: nothing to follow
}

bool FlacFrameWalk::closesAt(const ByteReader& read, uint64_t at) const
{
    static const FlacCrc16Tables tables;
    std::vector<unsigned char> frame(size_t(at - _frameStart));
    return read(_frameStart, frame.data(), frame.size()) && flacCrc16(tables, 0, frame.data(), frame.size()) == 0;
}

FlacFrameWalk::State FlacFrameWalk::walk(const ByteReader& read, uint64_t samples)
{
    // Bytes are passed in blocks, each read with the most a frame header takes after it.
    constexpr size_t block = size_t(1) << 16, headerMost = 16;
    // More than any frame takes (65535 samples of 8 channels of 33 bits, uncompressed): a frame after
    // which no other is found by then is damaged, or no frame.
    constexpr uint64_t longest = uint64_t(1) << 22;
    std::vector<unsigned char> bytes;
    while (_state == State::following && !_whole && _samples < samples)
    {
        if (_at >= _end)
        {
            // The audio ends: the frame begun closes there, or the file was cut or damaged in it.
            if (_open && closesAt(read, _end))
            {
                _samples += _blockSize;
                _whole = true;
            }
            else
                _state = State::lost;
            break;
        }
        const size_t size = size_t(std::min<uint64_t>(block, _end - _at));
        bytes.resize(size_t(std::min<uint64_t>(size + headerMost, _end - _at)));
        if (!read(_at, bytes.data(), bytes.size()) || (!_open && bytes[0] != 0xFF))
        {
            _state = State::lost; // unread, or the audio does not begin with a frame
            break;
        }
        // Each 0xFF may begin a frame header. A header found in a frame's bytes is rarely valid, and
        // more rarely numbered as the next; one numbered otherwise begins a frame only where the
        // frame before closes with its CRC-16.
        for (size_t i = 0; i < size; ++i)
        {
            const void* sync = std::memchr(bytes.data() + i, 0xFF, size - i);
            if (sync == nullptr)
                break;
            i = size_t(static_cast<const unsigned char*>(sync) - bytes.data());
            FlacFrameHeader h;
            if (!flacFrameHeader(bytes.data() + i, bytes.size() - i, _streamBits, h) || (_open && h.codes != _codes))
            {
                if (!_open)
                {
                    _state = State::lost;
                    return _state;
                }
                continue;
            }
            // The first frame begins the stream, each after it follows the one before.
            const uint64_t next = !_open ? 0 : _variable ? _number + _blockSize : _number + 1;
            if (_open && h.number != next && !closesAt(read, _at + i))
            {
                // Twice in one frame: the frames' headers are there, but not the frame that would
                // follow (its header damaged); each further one would be checked over all before it.
                if (++_misses == 2)
                {
                    _state = State::lost;
                    return _state;
                }
                continue;
            }
            if (_open)
                _samples += _blockSize;
            if (h.number != next)
            {
                _state = State::broken;
                return _state;
            }
            _open = true;
            _misses = 0;
            _frameStart = _at + i;
            _variable = h.variable;
            _number = h.number;
            _blockSize = h.blockSize;
            _codes = h.codes;
        }
        _at += size;
        if (_at - _frameStart > longest)
            _state = State::lost;
    }
    return _state;
}

} // namespace hosttool
