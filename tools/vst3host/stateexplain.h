#pragma once
// Why the plug-in refused a component state, in words a user can act on. The VST 3 interface only
// says "refused"; the reason is found by reading the stream's header here and handing the settings
// chunk to the framework's own reader.

#include <cstdint>
#include <string>
#include <vector>

std::string explainRefusedState(const std::vector<uint8_t>& state);
