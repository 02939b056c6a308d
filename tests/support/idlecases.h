#pragma once
// Settings changed while a plug-in has heard nothing but exact zeros since its host set it up, as on a
// DAW's stopped transport: from the change on, the plug-in must sound exactly as one set up with the
// new settings at that moment, so that the first export after such a change equals every later one.
// Once it has heard sound, silence keeps what the sound left. One table of cases, run by each format's
// host tests through a driver of that format.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "planar.h"
#include "random.h"

namespace testsupport {

// A factory preset (preset >= 0) or one parameter set to a normalised value.
struct IdleChange
{
    int preset = -1;
    int param = -1;
    double value = 0.0;
};

struct IdleCase
{
    const char* name;
    IdleChange initial; // before the set-up (none: the defaults)
    IdleChange change;
    double before;   // seconds of zeros before the change
    double after;    // seconds of zeros after it, then sound
    bool soundFirst; // sound before those zeros
};

// The detector and the gain computer stop moving about 1.5 s into the zeros, and the processing
// switches off after 2 s: changes before and after both, and after 20 s of idling.
inline constexpr IdleCase kIdleCases[] = {
    {"More Dynamics 0.2 s into the zeros", {}, {1, -1, 0.0}, 0.2, 0.5, false},
    {"Weighting Sybil on More Dynamics after 0.2 s", {1, -1, 0.0}, {-1, 5, 1.0}, 0.2, 0.3, false},
    {"DRUMS Acoustic Gate after 1 s, 2.5 s more", {}, {3, -1, 0.0}, 1.0, 2.5, false},
    {"Speed after 1.6 s", {}, {-1, 2, 0.8}, 1.6, 0.1, false},
    {"Gain after 3 s", {}, {-1, 0, 0.9}, 3.0, 0.3, false},
    {"Amount 40 % on More Dynamics after 3 s, 2 s more", {1, -1, 0.0}, {-1, 17, 0.4}, 3.0, 2.0, false},
    {"Output after 3 s, 2 s more", {}, {-1, 16, 0.3}, 3.0, 2.0, false},
    {"Less Dynamics after 20 s, 2 s more", {}, {2, -1, 0.0}, 20.0, 2.0, false},
    {"More Dynamics 3 s into the silence after sound", {}, {1, -1, 0.0}, 3.0, 1.0, true},
    {"Gain 2.5 s into the silence after sound", {}, {-1, 0, 0.9}, 2.5, 0.2, true},
};

inline constexpr int kIdleBlock = 512;

// One instance of the plug-in, driven as the format's hosts drive it.
class IdleDriver
{
public:
    virtual ~IdleDriver() = default;
    // The instance set up (and so reset) for stereo at the driver's rate, blocks of kIdleBlock frames.
    virtual void start() = 0;
    // The change as the format's host makes it; it reaches the processing at the next block.
    virtual void apply(const IdleChange& change) = 0;
    // Whole blocks of the input, the outputs appended.
    virtual void play(const Planar& input, Planar& output) = 0;
    // What the editor was handed for every frame played so far, as four channels (mono input, mono
    // output, detector level in dB, gain); null when the driver cannot see it.
    virtual const Planar* handedToEditor() { return nullptr; }
};

// The pair the editor is handed for silence: the effect's floor level and no gain change.
inline constexpr float kSilentLevelDb = -110.00888061523438f;
inline constexpr float kSilentGain = 1.0f;

// Frames from..to of what an editor was handed: zeros in and out, and the silent pair.
inline void expectSilenceShown(const Planar& handed, size_t from, size_t to)
{
    ASSERT_EQ(handed.size(), 4u);
    ASSERT_GE(handed[0].size(), to);
    for (size_t i = from; i < to; ++i)
        ASSERT_TRUE(handed[0][i] == 0.0f && handed[1][i] == 0.0f && handed[2][i] == kSilentLevelDb
                    && handed[3][i] == kSilentGain)
            << "frame " << i << ": " << handed[0][i] << ", " << handed[1][i] << ", " << handed[2][i] << " dB, gain "
            << handed[3][i];
}

// What an editor was handed from frame from on.
inline Planar handedFrom(const Planar* handed, size_t from)
{
    Planar out(handed->size());
    for (size_t c = 0; c < handed->size(); ++c)
        out[c].assign((*handed)[c].begin() + static_cast<std::ptrdiff_t>(from), (*handed)[c].end());
    return out;
}

// At least that long, whole blocks.
inline Planar idleZeros(double seconds, double rate)
{
    const size_t blocks = static_cast<size_t>(std::ceil(seconds * rate / kIdleBlock));
    return Planar(2, std::vector<float>(blocks * kIdleBlock, 0.0f));
}

// Decaying noise bursts over a low tone, whole blocks.
inline Planar idleSound(double seconds, double rate, uint32_t seed)
{
    const size_t n = static_cast<size_t>(seconds * rate / kIdleBlock) * kIdleBlock;
    Planar out(2, std::vector<float>(n));
    Lcg lcg(seed);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i % 9001) / rate;
        const double s = 0.7 * lcg.bipolarDouble() * std::exp(-t * 30.0) + 0.15 * std::sin(static_cast<double>(i) * 0.013);
        out[0][i] = static_cast<float>(s);
        out[1][i] = static_cast<float>(0.8 * s);
    }
    return out;
}

inline Planar joined(std::initializer_list<const Planar*> parts)
{
    Planar out(2);
    for (const Planar* p : parts)
        for (size_t c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), (*p)[c].begin(), (*p)[c].end());
    return out;
}

inline Planar framesFrom(const Planar& p, size_t from)
{
    Planar out(2);
    for (size_t c = 0; c < 2; ++c)
        out[c].assign(p[c].begin() + static_cast<std::ptrdiff_t>(from), p[c].end());
    return out;
}

// Every case of the table through drivers from make (a new instance at this rate per call).
template <class Make>
void runIdleCases(Make make, double rate)
{
    const Planar first = idleSound(1.0, rate, 3);
    const Planar sound = idleSound(1.5, rate, 4);
    for (const IdleCase& k : kIdleCases)
    {
        SCOPED_TRACE(k.name);
        const Planar zerosBefore = idleZeros(k.before, rate);
        const Planar zerosAfter = idleZeros(k.after, rate);
        const Planar lead = k.soundFirst ? joined({&first, &zerosBefore}) : zerosBefore;
        const Planar tail = joined({&zerosAfter, &sound});

        // The change k.change on top of k.initial, as the host makes them.
        auto made = [&](bool changed) {
            std::unique_ptr<IdleDriver> d = make();
            if (k.initial.preset >= 0 || k.initial.param >= 0)
                d->apply(k.initial);
            if (changed)
                d->apply(k.change);
            d->start();
            return d;
        };
        std::unique_ptr<IdleDriver> used = made(false);
        Planar leadOut(2), heard(2);
        used->play(lead, leadOut);
        used->apply(k.change);
        used->play(tail, heard);
        ASSERT_TRUE(allFinite(heard));

        // An instance set up with the new settings at the moment of the change.
        std::unique_ptr<IdleDriver> fresh = made(true);
        Planar setUpThen(2);
        fresh->play(tail, setUpThen);
        const size_t leadFrames = lead[0].size();
        if (const Planar* handed = used->handedToEditor())
        {
            // The editor sees what the input has: nothing before the sound, whatever the change did to
            // the histories; and from the change on what it would see with an instance set up then.
            if (!k.soundFirst)
                expectSilenceShown(*handed, 0, leadFrames + zerosAfter[0].size());
            const Planar* reference = fresh->handedToEditor();
            ASSERT_NE(reference, nullptr);
            expectSilenceShown(*reference, 0, zerosAfter[0].size());
            if (!k.soundFirst)
            {
                EXPECT_TRUE(sameBits(handedFrom(handed, leadFrames), *reference));
            }
        }
        if (!k.soundFirst)
        {
            EXPECT_TRUE(sameBits(heard, setUpThen));
            if (k.after >= 2.0)
            {
                // The processing was off again before the sound: as if the settings had been there from the start.
                std::unique_ptr<IdleDriver> fromStart = made(true);
                Planar all(2);
                fromStart->play(joined({&lead, &tail}), all);
                EXPECT_TRUE(sameBits(heard, framesFrom(all, lead[0].size())));
            }
        }
        else
        {
            // The silence keeps the state of the sound: the change counts only from the sound's return,
            // as when it comes with the sound.
            std::unique_ptr<IdleDriver> later = made(false);
            Planar out(2), rest(2);
            later->play(lead, out);
            later->play(zerosAfter, rest);
            later->apply(k.change);
            later->play(sound, rest);
            EXPECT_TRUE(sameBits(heard, rest));
            if (const Planar* handed = used->handedToEditor())
            {
                EXPECT_TRUE(sameBits(handedFrom(handed, leadFrames), handedFrom(later->handedToEditor(), leadFrames)));
            }
            EXPECT_FALSE(sameBits(heard, setUpThen));
        }
    }
}

} // namespace testsupport
