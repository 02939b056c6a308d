/*
 * Implements the stateless VST2 helpers: an opcode filter by bit mask, layout scoring, identifier
 * and version numbers, count clamping, and turning a host time record into a TimeInfo. Each
 * function reads only its arguments.
 */
#include "nemra/vst/helpers.h"

#include <cmath>
#include <cstring>

namespace nemra::vst {

bool passesPreFilter(VstInt32 opcode) noexcept
{
    // The range check keeps the shift below 64. Shifting a 64-bit value by 64 or more would be
    // undefined.
    if (opcode < 0 || opcode >= 64)
        return false;
    return ((kIgnoredOpcodeMask >> opcode) & 1u) == 0;
}

ChosenLayout chooseLayout(const LegalIO* layouts, size_t count, int32_t hostInputs, int32_t hostOutputs) noexcept
{
    ChosenLayout chosen{hostInputs, hostOutputs};
    // For a host with 2 inputs and 2 outputs, layout 2/2 scores 2000+1000=3000, 2/1 scores
    // 2000-1=1999 and 1/1 scores -2, so 2/2 wins. A layout scoring -10000 or less is never picked.
    int64_t best = -10000;
    for (size_t i = 0; i < count; ++i)
    {
        const int64_t in = layouts[i].inputCount, out = layouts[i].outputCount;
        const int64_t score = (in == hostInputs ? 2000 : in - hostInputs) + (out == hostOutputs ? 1000 : out - hostOutputs);
        if (score > best)
        {
            best = score;
            chosen = {layouts[i].inputCount, layouts[i].outputCount};
        }
    }
    return chosen;
}

VstInt32 uniqueIdFromCode(const char code[4]) noexcept
{
    return VstInt32(fourCharCode(code[0], code[1], code[2], code[3]));
}

VstInt32 vstVersionNumber(const PluginVersion& v) noexcept
{
    // Version 1.2.3 gives 1230.
    return v.major * 1000 + v.minor * 100 + v.patch * 10;
}

int32_t clampCount(int64_t count, int32_t limit) noexcept
{
    if (count < 0)
        return 0;
    return count > limit ? limit : int32_t(count);
}

TimeInfo transportFrom(const VstTimeInfo* info, int64_t ownPosition) noexcept
{
    TimeInfo t;
    t.positionInSamples = ownPosition;
    if (info == nullptr || !(info->sampleRate > 0.0))
        return t;
    // A position beyond what 64 bits hold (or not a number) keeps the client's own count.
    const double rounded = std::trunc(info->samplePos + 0.5);
    // trunc(x + 0.5) rounds halves up for positive positions: 100.5 gives 101 and 100.4 gives 100.
    if (rounded > -9.2e18 && rounded < 9.2e18)
        t.positionInSamples = int64_t(rounded);
    if ((info->flags & kVstTempoValid) != 0 && info->tempo > 0.0)
        t.bpm = info->tempo;
    t.playing = (info->flags & kVstTransportPlaying) != 0;
    return t;
}

} // namespace nemra::vst
