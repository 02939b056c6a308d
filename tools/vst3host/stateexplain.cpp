#include "stateexplain.h"

#include "main.h"
#include "nemra/client/preset.h"

std::string explainRefusedState(const std::vector<uint8_t>& state)
{
    // The component state: a format byte (0), the bypass byte, then the framework's state chunk.
    if (state.size() < 2)
        return "it has " + std::to_string(state.size()) + " byte(s), too few for a state";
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
