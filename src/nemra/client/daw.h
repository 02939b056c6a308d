#pragma once
// The host applications that the plug-in recognises by name.

#include <cstdint>

namespace nemra {

enum class DAW : int32_t
{
    Unknown = 0,
    Reaper = 1,
    ProTools = 2,
    Cubase = 3,
    Nuendo = 4,
    Cakewalk = 5,
    Fruity = 7,
    Samplitude = 8,
    Live = 9,
    Melodyne = 12,
    VSTManLib = 13,
    AULab = 14,
    Forte = 15,
    Chainer = 16,
    Audition = 17,
    Orion = 18,
    SAWStudio = 20,
    Logic = 21,
    GarageBand = 22,
    Digital = 23,
    Standalone = 24,
    AudioMulch = 25,
    PreSonus = 26,
    VST3PluginTestHost = 27,
    Ardour = 28,
};

// Finds the host from its name as the format received it (VST2 product string, VST3 host
// application name, Audio Unit host identifier). Case-sensitive; the first word of the fixed list
// found anywhere in the text decides. A null or empty text gives DAW::Unknown.
// Any thread.
DAW identifyDAW(const char* hostName) noexcept;

} // namespace nemra
