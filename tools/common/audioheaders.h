#pragma once
// What the headers of audio files say, read from their bytes alone: where a WAV file's audio lies and
// how many frames it declares, whether what follows is chunks of their own, an AIFF file's layout, a
// FLAC stream's declared length and whether its last frame is whole, and the byte helpers they share.
// Nothing here opens, decodes or judges a file: the reader (audio.cpp) decides what to make of what a
// header says.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace hosttool {

// Reads `size` bytes at `offset` of a file into `data`; false when the file does not hold them all.
using ByteReader = std::function<bool(uint64_t offset, void* data, size_t size)>;

uint16_t le16(const unsigned char* p);
uint32_t le32(const unsigned char* p);
uint64_t le64(const unsigned char* p);
uint16_t be16(const unsigned char* p);
uint32_t be32(const unsigned char* p);
void putLe16(unsigned char* p, uint16_t v);
void putLe32(unsigned char* p, uint32_t v);

// What the header of a WAV file (RIFF, or RF64 and BW64, whose sizes sit in a ds64 chunk) says up to
// its data chunk. A data chunk cut inside its own size is taken to run to the end the RIFF (or ds64)
// size gives the file.
struct WavLayout
{
    bool rf64 = false; // RF64 or BW64
    bool ds64Found = false;
    bool endsInHeader = false; // the file ends before its audio begins
    bool fmtFound = false;
    uint32_t rate = 0;
    uint32_t blockAlign = 0;
    bool dataFound = false;
    uint64_t dataOffset = 0; // of the audio, past the chunk's own header
    bool sizeKnown = false;  // whether the header gives the data's size (not a stream's "unknown")
    uint64_t dataSize = 0;
};
WavLayout wavLayout(const ByteReader& read);

// The frames the header of a WAV file declares (its data size over its frame size), or -1 when it
// does not say.
int64_t declaredWavFrames(const WavLayout& w);

// Whether the `size` bytes of the file from `at` to its end are whole chunks (a LIST chunk after an
// empty data chunk): each named by four printable characters and ending within the file. An AIFF
// file's chunks give their sizes big-endian.
bool wholeChunksFrom(const ByteReader& read, uint64_t at, uint64_t size, bool bigEndian = false);

// What the COMM chunk of an AIFF or AIFC file says, up to its SSND chunk.
struct AiffLayout
{
    bool commFound = false;
    int channels = 0;
    uint32_t frames = 0;
    int bits = 0;
    double rate = 0.0; // the 80-bit extended number as it is: NaN or infinite too
    uint64_t audioOffset = 0; // where the SSND chunk's audio begins; 0 when there is none
    bool endsInHeader = false; // the file ends before its audio begins
};
AiffLayout aiffLayout(const ByteReader& read);

// What the metadata blocks of a FLAC stream say.
struct FlacLayout
{
    bool streamInfoFound = false;
    uint64_t totalFrames = 0;  // 0 when the stream does not say
    uint32_t maxFrameSize = 0; // in bytes; 0 when the stream does not say
    uint32_t bitsPerSample = 0;
    uint64_t audioOffset = 0;  // where its first frame begins, past the last metadata block
    bool endsInHeader = false; // the file ends inside its metadata
};
FlacLayout flacLayout(const ByteReader& read);

// How a FLAC file of `fileSize` bytes ends, read from its last two frames' worth of bytes in one pass.
enum class FlacEnd
{
    // With a whole frame, whose CRC-16 holds to the end (or with its metadata): nothing is cut off
    // inside a frame.
    wholeFrame,
    // Inside a frame (it was cut short): the last frame, passed through by the sizes its subframes
    // give, runs past the end, or a frame header is cut off after it.
    insideAFrame,
    // With a frame whose bytes are all there but whose CRC-16 does not hold, or with bytes that are
    // no frame: damaged.
    damagedFrame,
};
FlacEnd flacEnd(const ByteReader& read, uint64_t fileSize, const FlacLayout& flac);

// Where the audio of a FLAC file of `fileSize` bytes ends: before an ID3v1 tag (128 bytes from "TAG")
// that follows its last frame, else at the file's end.
uint64_t flacAudioEnd(const ByteReader& read, uint64_t fileSize, const FlacLayout& flac);

// The frames of a FLAC stream passed one by one from the first, by their headers: each must follow
// the one before it (its number, or that of its first sample, the next; the first's 0). A header
// numbered otherwise is taken for a frame where the frame before closes at it with its CRC-16. One
// pass, in step with a decoder: it goes only as far as asked.
class FlacFrameWalk
{
public:
    enum class State
    {
        following, // every frame passed follows the one before
        broken,    // a frame does not follow the one before (or begin the stream): one is missing or out of place
        lost,      // no frame found where one should be, or the last does not close (damaged, or cut
                   // short): nothing more is told
    };
    FlacFrameWalk(const FlacLayout& flac, uint64_t audioEnd);
    // Walks on until the frames passed hold `samples` samples per channel or more, or to the end of
    // the audio.
    State walk(const ByteReader& read, uint64_t samples);
    State state() const { return _state; }
    // The samples per channel in the frames passed: those before the break, when broken.
    uint64_t samples() const { return _samples; }
    // Whether the last frame closed where the audio ends.
    bool whole() const { return _whole; }

private:
    // Whether the CRC-16 of the frame begun holds from its start to `at`.
    bool closesAt(const ByteReader& read, uint64_t at) const;

    uint64_t _end;
    uint32_t _streamBits;
    uint64_t _at;         // the next byte to pass
    uint64_t _frameStart; // of the frame begun
    bool _open = false;   // whether a frame is begun
    bool _variable = false;
    uint64_t _number = 0;
    uint32_t _blockSize = 0;
    unsigned _codes = 0;
    int _misses = 0; // headers numbered otherwise at which the frame begun does not close
    uint64_t _samples = 0;
    bool _whole = false;
    State _state = State::following;
};

} // namespace hosttool
