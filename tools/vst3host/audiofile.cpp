/*
 * Moves audio between files and the planar Audio record. Paths ending in ".f32" or ".raw" go
 * through stdio as headerless interleaved 32-bit floats; any other path goes through libsndfile,
 * or fails with an error on Windows. Each reader and writer converts between the file's
 * interleaved frame order and one vector per channel. On writing, the frame count is taken from
 * channel 0. measure reduces planar samples to peak, RMS and crest levels in dB.
 */
#include "audiofile.h"

#include <cmath>
#include <cstdio>
#include <limits>

#if !defined(_WIN32)
#include <sndfile.h>
#endif

namespace vh {

// The suffix test is case-sensitive, so "take.F32" goes to libsndfile rather than the raw path.
bool isRawPath(const std::string& path)
{
    auto ends = [&](const char* s) {
        std::string e(s);
        return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    return ends(".f32") || ends(".raw");
}

namespace {

// The whole file is read in 4096-float chunks, so its size never has to be known in advance; fread
// only counts whole floats.
bool readRaw(const std::string& path, Audio& audio, std::string& error, int channels, double rate)
{
    if (channels < 1)
    {
        error = "a raw file needs a channel count of at least 1";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
    {
        error = "cannot open " + path;
        return false;
    }
    std::vector<float> interleaved;
    float buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, sizeof(float), 4096, f)) > 0)
        interleaved.insert(interleaved.end(), buffer, buffer + got);
    std::fclose(f);
    // Trailing samples that do not fill a whole frame are dropped: for example, 7 floats with 2
    // channels give 3 frames and the seventh float is ignored.
    size_t frames = interleaved.size() / size_t(channels);
    audio.sampleRate = rate;
    // The rate is whatever the caller passed, because a raw file carries none of its own.
    audio.channels.assign(size_t(channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < size_t(channels); ++c)
            audio.channels[c][i] = interleaved[i * size_t(channels) + c];
    return true;
}

// Writes the frames interleaved with no header, so reading the file back needs the same channel
// count and rate.
bool writeRaw(const std::string& path, const Audio& audio, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        error = "cannot create " + path;
        return false;
    }
    size_t channels = audio.channels.size();
    // With no channels the file is created empty and the call still succeeds.
    size_t frames = channels > 0 ? audio.channels[0].size() : 0;
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            interleaved[i * channels + c] = audio.channels[c][i];
    bool ok = std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f) == interleaved.size();
    // fclose is checked as well as fwrite, because buffered data may only fail to reach the disk
    // when the file is closed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

} // namespace

bool readAudio(const std::string& path, Audio& audio, std::string& error, int rawChannels, double rawRate)
{
    // The suffix alone picks the reader; file contents are never inspected.
    if (isRawPath(path))
        return readRaw(path, audio, error, rawChannels, rawRate);
#if defined(_WIN32)
    error = "this build reads raw float files (.f32) only";
    return false;
#else
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
    {
        error = "cannot open " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The buffer is sized from the frame count in the header, but the channels below are sized
    // from what sf_readf_float actually returned, so a short read gives shorter channels rather
    // than trailing zeros.
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    // libsndfile reports an integer rate, which is widened here to the record's double.
    audio.sampleRate = info.samplerate;
    audio.channels.assign(size_t(info.channels), std::vector<float>(size_t(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[size_t(c)][size_t(i)] = interleaved[size_t(i) * size_t(info.channels) + size_t(c)];
    return true;
#endif
}

bool writeAudio(const std::string& path, const Audio& audio, std::string& error)
{
    if (isRawPath(path))
        return writeRaw(path, audio, error);
#if defined(_WIN32)
    error = "this build writes raw float files (.f32) only";
    return false;
#else
    SF_INFO info{};
    // The record's rate is rounded to the nearest whole hertz, e.g. 44100.4 becomes 44100.
    info.samplerate = int(std::lround(audio.sampleRate));
    info.channels = int(audio.channels.size());
    // Non-raw output is always written as a 32-bit float WAV, whatever extension the path has.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
    {
        error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    size_t channels = audio.channels.size();
    size_t frames = channels > 0 ? audio.channels[0].size() : 0;
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            interleaved[i * channels + c] = audio.channels[c][i];
    sf_count_t written = sf_writef_float(f, interleaved.data(), sf_count_t(frames));
    sf_close(f);
    if (written != sf_count_t(frames))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
#endif
}

// Peak and mean square are pooled over every sample of every channel, not averaged per channel.
// For example, a full-scale sine gives peak 1.0 (0 dB) and RMS 0.707 (about -3.01 dB), so the
// crest is about 3.01 dB.
Levels measure(const std::vector<std::vector<float>>& channels)
{
    double peak = 0.0, sum = 0.0;
    size_t count = 0;
    for (const auto& ch : channels)
        for (float s : ch)
        {
            double a = std::fabs(double(s));
            if (a > peak)
                peak = a;
            sum += double(s) * double(s);
            ++count;
        }
    // An empty input (no channels, or channels with no samples) gives RMS 0 and avoids a division
    // by zero.
    double rms = count > 0 ? std::sqrt(sum / double(count)) : 0.0;
    auto db = [](double x) { return x > 0.0 ? 20.0 * std::log10(x) : -std::numeric_limits<double>::infinity(); };
    Levels l;
    l.peakDb = db(peak);
    l.rmsDb = db(rms);
    // Silence reports both levels as minus infinity and a crest of 0 dB, avoiding the undefined
    // difference of two infinities.
    l.crestDb = rms > 0.0 ? l.peakDb - l.rmsDb : 0.0;
    return l;
}

} // namespace vh
