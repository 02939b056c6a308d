/*
 * Names the host program by searching its product name for fixed words in table order, so the
 * first listed word found decides the result, and a null name or one holding none of the words
 * gives Unknown.
 */
#include "nemra/client/daw.h"

#include <cstring>

namespace nemra {

namespace {

// One table entry: a lowercase word and the host it marks.
struct DAWWord
{
    const char* word;
    DAW daw;
};

// Order matters: a name holding several words is decided by the first one listed here.
constexpr DAWWord kWords[] = {
    {"reaper", DAW::Reaper},
    {"cubase", DAW::Cubase},
    {"nuendo", DAW::Nuendo},
    {"cakewalk", DAW::Cakewalk},
    {"samplitude", DAW::Samplitude},
    {"fruity", DAW::Fruity},
    {"live", DAW::Live},
    {"melodyne", DAW::Melodyne},
    {"vstmanlib", DAW::VSTManLib},
    {"aulab", DAW::AULab},
    {"garageband", DAW::GarageBand},
    {"forte", DAW::Forte},
    {"chainer", DAW::Chainer},
    {"audition", DAW::Audition},
    {"orion", DAW::Orion},
    {"sawstudio", DAW::SAWStudio},
    {"logic", DAW::Logic},
    {"digital", DAW::Digital},
    {"audiomulch", DAW::AudioMulch},
    {"presonus", DAW::PreSonus},
    {"vst3plugintesthost", DAW::VST3PluginTestHost},
    {"protools", DAW::ProTools},
    {"ardour", DAW::Ardour},
    {"standalone", DAW::Standalone},
};

} // namespace

DAW identifyDAW(const char* hostName) noexcept
{
    if (hostName == nullptr)
        return DAW::Unknown;
    for (const DAWWord& w : kWords)
    {
        // strstr is case-sensitive and every word is lowercase, so a name spelt "Cubase" matches
        // nothing.
        if (std::strstr(hostName, w.word) != nullptr)
            return w.daw;
    }
    return DAW::Unknown;
}

} // namespace nemra
