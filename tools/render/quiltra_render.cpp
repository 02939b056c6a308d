// Renders an audio file through the effect's engine, as a host would: one client, a reset at the
// file's sample rate, then blocks through processAudioFromHost.
//
//   quiltra_render [options] input.wav output.wav
//     --preset N|NAME     start from factory preset N (0-9) or the preset of that name
//     --set NAME=VALUE    set a parameter by name (or index): a plain value for real parameters
//                         ("Gain=3.5", "Dry Mix=-inf"), a value name for lists ("Weighting=Sybil"),
//                         yes/no for switches; repeatable, applied after the preset
//     --block N           host block size in frames (default 512)
//     --compensate        remove the latency: drop the first L output frames and run L frames of
//                         silence at the end, so that the output lines up with the input
//     --list              print the parameters and presets, then stop
//
// The output is written as 32-bit float in the input's container (WAV, AIFF, FLAC is written as
// WAV). Mono and stereo files only.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "main.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"
#include "nemra/core/nogc.h"

namespace {

using quiltra::QuiltraClient;

// Prints the command line forms to stderr; main follows each call with exit status 2.
void usage()
{
    std::fprintf(stderr,
                 "usage: quiltra_render [--preset N|NAME] [--set NAME=VALUE]... [--block N] [--compensate]\n"
                 "                      input.wav output.wav\n"
                 "       quiltra_render --list\n");
}

// The string is built from the pointer and the length, so the text does not need a terminating
// null.
std::string nameOf(const nemra::TextRef& t)
{
    return std::string(t.ptr, t.length);
}

// A key made entirely of decimal digits is taken as an index, for example "3" gives param(3). Any
// other key must equal a parameter's name exactly, case included. Returns nullptr when no name
// matches.
nemra::Parameter* findParameter(QuiltraClient* c, const std::string& key)
{
    char* end = nullptr;
    const long index = std::strtol(key.c_str(), &end, 10);
    // The empty check is needed because strtol on "" leaves end at the terminating null, which
    // would otherwise read as index 0.
    if (!key.empty() && end != nullptr && *end == '\0')
        return c->param(static_cast<int>(index));
    for (int i = 0; i < c->paramCount(); ++i)
        if (nameOf(c->param(i)->name()) == key)
            return c->param(i);
    return nullptr;
}

// A plain value (or a value name) to the parameter's normalised value.
bool applySetting(QuiltraClient* c, const std::string& setting)
{
    // Splits at the first '=', so the value may itself contain '='. For example "Dry Mix=-inf"
    // gives the key "Dry Mix" and the value "-inf". A setting without '=' fails with no message
    // printed.
    const size_t eq = setting.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = setting.substr(0, eq);
    const std::string value = setting.substr(eq + 1);
    nemra::Parameter* p = findParameter(c, key);
    if (p == nullptr)
    {
        std::fprintf(stderr, "no parameter \"%s\" (--list shows them)\n", key.c_str());
        return false;
    }
    // Real parameters take a plain value, which toNormalized maps into the host's range. strtod
    // accepts "inf" and "-inf", so "Dry Mix=-inf" is read as a number.
    if (auto* f = dynamic_cast<nemra::FloatParameter*>(p))
    {
        char* end = nullptr;
        const double plain = std::strtod(value.c_str(), &end);
        // Rejects an empty value and trailing text. For "3.5dB", end stops at 'd' and the setting
        // fails.
        if (end == value.c_str() || *end != '\0')
        {
            std::fprintf(stderr, "\"%s\" is not a number for %s\n", value.c_str(), key.c_str());
            return false;
        }
        f->setFromHost(f->toNormalized(plain));
        return true;
    }
    // Lists and switches go through the parameter's own string parsing, which takes value names or
    // yes/no.
    double normalized = 0.0;
    if (!p->normalizedValueFromString(value.c_str(), normalized))
    {
        std::fprintf(stderr, "\"%s\" is not a value of %s\n", value.c_str(), key.c_str());
        return false;
    }
    p->setFromHost(normalized);
    return true;
}

// A numeric text is taken as an index only when hasPreset accepts that index. Otherwise it falls
// through to the exact name match, so a preset named "12" can still be found by name.
bool applyPreset(QuiltraClient* c, const std::string& which)
{
    nemra::PresetBank* bank = c->bank();
    char* end = nullptr;
    const long index = std::strtol(which.c_str(), &end, 10);
    if (!which.empty() && *end == '\0' && bank->hasPreset(static_cast<int>(index)))
    {
        bank->applyPreset(static_cast<int>(index));
        return true;
    }
    for (int i = 0; i < bank->presetCount(); ++i)
        if (which == bank->presetAt(i)->name())
        {
            bank->applyPreset(i);
            return true;
        }
    std::fprintf(stderr, "no preset \"%s\" (--list shows them)\n", which.c_str());
    return false;
}

// Prints one line per parameter: the index, the name padded to 14 columns, the display text of its
// current value and its label. The presets follow, listed by index.
void list(QuiltraClient* c)
{
    std::printf("Parameters:\n");
    for (int i = 0; i < c->paramCount(); ++i)
    {
        nemra::Parameter* p = c->param(i);
        char text[64];
        // The buffer's size is passed along, so the display text is held to 63 characters plus the
        // terminator.
        p->toDisplayN(text, sizeof text);
        std::printf("  %2d %-14s %s %s\n", i, nameOf(p->name()).c_str(), text, nameOf(p->label()).c_str());
    }
    std::printf("Presets:\n");
    for (int i = 0; i < c->bank()->presetCount(); ++i)
        std::printf("  %d %s\n", i, c->bank()->presetAt(i)->name());
}

// Creates the client with makeClient when constructed and frees it with destroyAndFree, so every
// return from main releases it.
struct ClientHolder
{
    QuiltraClient* client = nemra::makeClient<QuiltraClient>();
    ~ClientHolder() { nemra::destroyAndFree(client); }
};

} // namespace

// Order of work: parse arguments, apply the preset and then the settings, read the whole input,
// reset the client, process in blocks, then write and report. The exit status is 2 for a bad
// command line and 1 for unreadable or unwritable files or an unusable rate.
int main(int argc, char** argv)
{
    ClientHolder holder;
    QuiltraClient* c = holder.client;

    std::vector<std::string> files;
    std::vector<std::string> settings;
    std::string preset;
    int block = 512;
    bool compensate = false;
    // --list acts as soon as it is reached, so anything before it is parsed but ignored, and
    // anything after it is never looked at.
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--list")
        {
            list(c);
            return 0;
        }
        if (a == "--compensate")
            compensate = true;
        else if ((a == "--preset" || a == "--set" || a == "--block") && i + 1 < argc)
        {
            const std::string v = argv[++i];
            if (a == "--preset")
                preset = v;
            else if (a == "--set")
                settings.push_back(v);
            else
                block = std::atoi(v.c_str());
        }
        else if (!a.empty() && a[0] == '-')
        {
            usage();
            return 2;
        }
        else
            files.push_back(a);
    }
    if (files.size() != 2 || block < 1)
    {
        usage();
        return 2;
    }

    // The preset goes first so that each --set overrides the value the preset gave.
    if (!preset.empty() && !applyPreset(c, preset))
        return 2;
    for (const std::string& s : settings)
        if (!applySetting(c, s))
            return 2;

    // The SF_INFO is zeroed because libsndfile expects format 0 when opening a file with a header
    // for reading.
    SF_INFO info{};
    SNDFILE* in = sf_open(files[0].c_str(), SFM_READ, &info);
    if (in == nullptr)
    {
        std::fprintf(stderr, "cannot read %s: %s\n", files[0].c_str(), sf_strerror(nullptr));
        return 1;
    }
    if (info.channels < 1 || info.channels > 2)
    {
        std::fprintf(stderr, "%s has %d channels; mono and stereo only\n", files[0].c_str(), info.channels);
        sf_close(in);
        return 1;
    }
    const int channels = info.channels;
    // The whole file is held in memory. Fewer frames than the header announced may come back, so
    // frames is taken from got.
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(channels));
    const sf_count_t got = sf_readf_float(in, interleaved.data(), info.frames);
    sf_close(in);
    const size_t frames = static_cast<size_t>(got);

    const double rate = info.samplerate;
    // The block size passed here is the largest block processAudioFromHost is given; the last
    // block may be shorter.
    c->resetFromHost(rate, block, channels, channels);
    if (!c->isReady())
    {
        std::fprintf(stderr, "the sample rate %d Hz is not usable\n", info.samplerate);
        return 1;
    }
    const int latency = c->latencySamples(rate);
    // With --compensate, latency extra frames of silence follow the input so the delayed tail
    // comes out.
    const size_t extra = compensate ? static_cast<size_t>(latency) : 0;

    // The planar buffers are zero-filled past frames, which supplies that silence.
    std::vector<std::vector<float>> planar(static_cast<size_t>(channels), std::vector<float>(frames + extra, 0.0f));
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            planar[static_cast<size_t>(ch)][i] = interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)];
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(frames + extra, 0.0f));

    // The last block takes what is left. For example, 1000 frames with --block 512 run as 512 and
    // then 488.
    for (size_t pos = 0; pos < frames + extra; pos += static_cast<size_t>(block))
    {
        const int m = static_cast<int>(std::min(static_cast<size_t>(block), frames + extra - pos));
        // Both arrays hold two pointers; for mono the second stays nullptr.
        float* ins[2] = {nullptr, nullptr};
        float* outs[2] = {nullptr, nullptr};
        for (int ch = 0; ch < channels; ++ch)
        {
            ins[ch] = planar[static_cast<size_t>(ch)].data() + pos;
            outs[ch] = out[static_cast<size_t>(ch)].data() + pos;
        }
        // Each block gets a default-constructed TimeInfo.
        c->processAudioFromHost(ins, outs, m, nemra::TimeInfo());
    }

    // Output frame i is read from out[i + extra]. With a latency of 64 and --compensate, frame 0
    // comes from out[64], and the last frame comes from padding that the extra blocks filled.
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                out[static_cast<size_t>(ch)][i + extra];

    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = channels;
    // AIFF input stays AIFF; every other container, FLAC included, is written as WAV, always with
    // float samples.
    const int container = info.format & SF_FORMAT_TYPEMASK;
    outInfo.format = (container == SF_FORMAT_AIFF ? SF_FORMAT_AIFF : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    SNDFILE* o = sf_open(files[1].c_str(), SFM_WRITE, &outInfo);
    if (o == nullptr)
    {
        std::fprintf(stderr, "cannot write %s: %s\n", files[1].c_str(), sf_strerror(nullptr));
        return 1;
    }
    sf_writef_float(o, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(o);

    // The input peak also spans the zero padding, which cannot raise it.
    float peakIn = 0, peakOut = 0;
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i)
        peakOut = std::max(peakOut, std::fabs(interleaved[i]));
    for (const auto& ch : planar)
        for (float v : ch)
            peakIn = std::max(peakIn, std::fabs(v));
    // A peak of 0 prints as -inf, and 0.5 prints as -6.0 dBFS.
    auto db = [](float v) { return v > 0 ? 20.0 * std::log10(v) : -INFINITY; };
    // The name shown is the bank's current preset. " with changes" marks that --set was used on
    // top of it.
    std::printf("%s -> %s: %zu frames, %d channel%s at %d Hz, blocks of %d, preset \"%s\"%s\n", files[0].c_str(),
                files[1].c_str(), frames, channels, channels == 1 ? "" : "s", info.samplerate, block,
                c->bank()->presetAt(c->bank()->currentPresetIndex())->name(),
                settings.empty() ? "" : " with changes");
    std::printf("latency %d frames%s; peak in %.1f dBFS, peak out %.1f dBFS\n", latency,
                compensate ? " (removed)" : "", db(peakIn), db(peakOut));
    return 0;
}
