#pragma once
// The VST2 client's rules that hold no object state: which opcodes reach the dispatcher, the choice
// of a channel layout, the numbers of the effect record, text limits and the host's transport.
// Kept apart from the client so that each rule can be tested on its own.

#include <cstddef>
#include <cstdint>

#include "nemra/client/client.h"
#include "nemra/vst/abi.h"

namespace nemra::vst {

// Opcodes that the dispatcher answers with 0 at once, before any other work: 64 and above, negative
// ones, and the set bits of this mask.
inline constexpr uint64_t kIgnoredOpcodeMask = 0xFBF64BF1C03F0201ull;
bool passesPreFilter(VstInt32 opcode) noexcept;

// The layout picked for the host's channel counts: each legal layout scores
// (in == hostIn ? 2000 : in - hostIn) + (out == hostOut ? 1000 : out - hostOut), and the first one
// strictly above every earlier score wins. Without layouts, the host's counts.
struct ChosenLayout
{
    int32_t inputs = 0;
    int32_t outputs = 0;
};
ChosenLayout chooseLayout(const LegalIO* layouts, size_t count, int32_t hostInputs, int32_t hostOutputs) noexcept;

// A four-character code as the record's unique identifier (first character most significant).
VstInt32 uniqueIdFromCode(const char code[4]) noexcept;

// major * 1000 + minor * 100 + patch * 10.
VstInt32 vstVersionNumber(const PluginVersion& v) noexcept;

// A host count clamped into [0, limit]. Host counts beyond the effect's declared channels describe
// arrays the host never passes.
int32_t clampCount(int64_t count, int32_t limit) noexcept;

// The transport for one audio call: tempo 120, the client's own position and not playing, replaced
// by what a host record with a positive sample rate says (position rounded half up, tempo only when
// flagged valid and positive).
TimeInfo transportFrom(const VstTimeInfo* info, int64_t ownPosition) noexcept;

} // namespace nemra::vst
