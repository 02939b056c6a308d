#include "stateexplain.h"

#include <algorithm>

#include "main.h"
#include "nemra/client/preset.h"

namespace hosttool {

namespace {

// The settings chunk starts with its magic number; without it the bytes are no state of this plug-in
// at all (a text, another plug-in's state), whatever else they hold.
bool startsAsChunk(const uint8_t* bytes, size_t size)
{
    static constexpr uint8_t chunkMagic[4] = {0x0B, 0x20, 0xBA, 0x92};
    return size >= 4 && std::equal(chunkMagic, chunkMagic + 4, bytes);
}

const char* const notAState = "it is not a state file of this plug-in";

} // namespace

std::string explainRefusedChunk(const uint8_t* chunk, size_t size)
{
    if (!startsAsChunk(chunk, size))
        return notAState;
    auto* client = nemra::makeClient<quiltra::QuiltraClient>();
    std::string reason = "the plug-in gave no reason";
    try
    {
        client->bank()->loadStateChunk(chunk, size);
    }
    catch (nemra::StateChunkError* e)
    {
        reason = e->message();
        nemra::destroyAndFree(e);
    }
    nemra::destroyAndFree(client);
    return reason;
}

std::string explainRefusedState(const std::vector<uint8_t>& state)
{
    if (state.size() < 2)
        return "it has " + std::to_string(state.size()) + " byte(s), too few for a state";
    if (!startsAsChunk(state.data() + 2, state.size() - 2))
        return notAState;
    if (state[0] != 0)
        return "its format number is " + std::to_string(state[0]) + "; this plug-in reads format 0";
    return explainRefusedChunk(state.data() + 2, state.size() - 2);
}

} // namespace hosttool
