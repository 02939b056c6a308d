#pragma once
// Reading and writing audio for the host tool: WAV and the other formats of libsndfile in the native
// build; raw interleaved 32-bit float files (".f32" or ".raw") everywhere, which is what the Windows
// build reads and writes.

#include <string>
#include <vector>

namespace vh {

struct Audio
{
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels; // planar
};

// Raw files carry no header: their channel count and rate come from the caller.
bool readAudio(const std::string& path, Audio& audio, std::string& error, int rawChannels = 2,
               double rawRate = 44100.0);
bool writeAudio(const std::string& path, const Audio& audio, std::string& error);

// Whether the path names a raw float file.
bool isRawPath(const std::string& path);

// Peak and RMS in dBFS over all channels, and the crest factor (peak over RMS) in dB.
struct Levels
{
    double peakDb = 0.0;
    double rmsDb = 0.0;
    double crestDb = 0.0;
};
Levels measure(const std::vector<std::vector<float>>& channels);

} // namespace vh
