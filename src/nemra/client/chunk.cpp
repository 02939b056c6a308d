/*
 * Wraps the byte arrays PresetBank allocates for state chunks in move-only owners, and sends every
 * host chunk through one load that turns any exception into false. A move hands the pointer over
 * and empties the source, so each array is freed by one owner only.
 */
#include "nemra/client/chunk.h"

#include <cstdlib>

#include "nemra/client/client.h"
#include "nemra/client/preset.h"
#include "nemra/core/nogc.h"

namespace nemra {

StateChunk::~StateChunk() noexcept
{
    std::free(_bytes.ptr);
}

StateChunk::StateChunk(StateChunk&& other) noexcept : _bytes(other._bytes)
{
    other._bytes = Buffer<uint8_t>();
}

StateChunk& StateChunk::operator=(StateChunk&& other) noexcept
{
    // Without this check a self-move would free the very bytes it then keeps.
    if (this != &other)
    {
        std::free(_bytes.ptr);
        _bytes = other._bytes;
        other._bytes = Buffer<uint8_t>();
    }
    return *this;
}

StateChunk saveStateChunk(const Client& client) noexcept
{
    return StateChunk(client.bank()->getStateChunkFromCurrentState());
}

StateChunk presetStateChunk(const Client& client, int presetIndex) noexcept
{
    return StateChunk(client.bank()->getStateChunkFromPreset(presetIndex));
}

bool loadStateChunkFromHost(Client& client, const uint8_t* bytes, size_t length) noexcept
{
    return loadStateChunkIntoBank(*client.bank(), bytes, length);
}

bool loadStateChunkIntoBank(PresetBank& bank, const uint8_t* bytes, size_t length) noexcept
{
    try
    {
        bank.loadStateChunk(bytes, length);
        return true;
    }
    catch (StateChunkError* refused)
    {
        // The refusal arrives as a pointer to a heap object, so it is destroyed and freed here.
        destroyAndFree(refused);
    }
    catch (...)
    {
    }
    return false;
}

} // namespace nemra
