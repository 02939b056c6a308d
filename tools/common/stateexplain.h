#pragma once
// Why the plug-in refused a state, in words a user can act on, the same from every tool. The plug-in
// interfaces only say "refused"; the reason is found by reading the container's header here and
// handing the settings chunk to the framework's own reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hosttool {

// The framework's settings chunk alone (as an AAX chunk or preset file carries it).
std::string explainRefusedChunk(const uint8_t* chunk, size_t size);

// A VST 3 component state: a format byte (0), the bypass byte, then the settings chunk.
std::string explainRefusedState(const std::vector<uint8_t>& state);

} // namespace hosttool
