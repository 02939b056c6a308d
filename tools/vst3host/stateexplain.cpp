#include "stateexplain.h"

#include <algorithm>

#include "main.h"
#include "nemra/client/preset.h"

std::string explainRefusedState(const std::vector<uint8_t>& state)
{
    // The component state: a format byte (0), the bypass byte, then the framework's state chunk.
    if (state.size() < 2)
        return "it has " + std::to_string(state.size()) + " byte(s), too few for a state";
    // The settings chunk starts with its magic number; without it the file is no state of this
    // plug-in at all (a text, another plug-in's state), whatever its first byte happens to be.
    static constexpr uint8_t chunkMagic[4] = {0x0B, 0x20, 0xBA, 0x92};
    const bool chunkFollows = state.size() >= 6 && std::equal(chunkMagic, chunkMagic + 4, state.begin() + 2);
    if (state[0] != 0 && !chunkFollows)
        return "it is not a state file of this plug-in";
    if (state[0] != 0)
        return "its format number is " + std::to_string(state[0]) + "; this plug-in reads format 0";
    if (state.size() == 2)
        return "it holds no settings after its header";
    auto* client = nemra::makeClient<quiltra::QuiltraClient>();
    std::string reason = "the plug-in gave no reason";
    try
    {
        client->bank()->loadStateChunk(state.data() + 2, state.size() - 2);
    }
    catch (nemra::StateChunkError* e)
    {
        reason = e->message();
        nemra::destroyAndFree(e);
    }
    nemra::destroyAndFree(client);
    return reason;
}
