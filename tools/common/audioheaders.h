#pragma once
// What the headers of audio files say, read from their bytes alone: where a WAV file's audio lies and
// how many frames it declares, whether what follows is chunks of their own, an AIFF file's rate, and
// the byte helpers they share. Nothing here opens, decodes or judges a file: the reader (audio.cpp)
// decides what to make of what a header says.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace hosttool {

// Reads `size` bytes at `offset` of a file into `data`; false when the file does not hold them all.
using ByteReader = std::function<bool(uint64_t offset, void* data, size_t size)>;

uint16_t le16(const unsigned char* p);
uint32_t le32(const unsigned char* p);
uint64_t le64(const unsigned char* p);
uint32_t be32(const unsigned char* p);
void putLe16(unsigned char* p, uint16_t v);
void putLe32(unsigned char* p, uint32_t v);

// What the header of a WAV file (RIFF, or RF64 and BW64, whose sizes sit in a ds64 chunk) says up to
// its data chunk.
struct WavLayout
{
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
// empty data chunk): each named by four printable characters and ending within the file.
bool wholeChunksFrom(const ByteReader& read, uint64_t at, uint64_t size);

// The sample rate in an AIFF or AIFC file's COMM chunk (an 80-bit extended number), as it is: NaN
// when the file is not one or has none.
double aiffRate(const ByteReader& read);

} // namespace hosttool
