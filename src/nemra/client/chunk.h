#pragma once
// The state chunk as format clients handle it: an owning byte array, and the one load a host's
// chunk goes through. The format itself is written and read by PresetBank.

#include <cstddef>
#include <cstdint>

#include "nemra/core/vec.h"

namespace nemra {

class Client;
class PresetBank;

// State chunk bytes, freed with the C allocator when the chunk ends. Move-only.
class StateChunk
{
public:
    StateChunk() noexcept = default;
    // Takes bytes made with the C allocator (PresetBank's chunks are).
    explicit StateChunk(Buffer<uint8_t> bytes) noexcept : _bytes(bytes) {}
    ~StateChunk() noexcept;
    StateChunk(StateChunk&& other) noexcept;
    StateChunk& operator=(StateChunk&& other) noexcept;
    StateChunk(const StateChunk&) = delete;
    StateChunk& operator=(const StateChunk&) = delete;

    const uint8_t* data() const noexcept { return _bytes.ptr; }
    size_t size() const noexcept { return _bytes.length; }
    const uint8_t* begin() const noexcept { return _bytes.ptr; }
    const uint8_t* end() const noexcept { return _bytes.ptr + _bytes.length; }

private:
    Buffer<uint8_t> _bytes;
};

// The chunk of the live parameter values, as hosts save it. Control thread, never the audio thread
// (it allocates).
StateChunk saveStateChunk(const Client& client) noexcept;

// The chunk of factory preset i's stored values with i as the current preset: a preset file's
// content. Control thread.
StateChunk presetStateChunk(const Client& client, int presetIndex) noexcept;

// Applies a chunk from a host. Returns false when it is refused, and then nothing has changed.
// Never throws. Control thread.
bool loadStateChunkFromHost(Client& client, const uint8_t* bytes, size_t length) noexcept;
// The same, into a bank (PresetSwitch loads through it, under its lock).
bool loadStateChunkIntoBank(PresetBank& bank, const uint8_t* bytes, size_t length) noexcept;

} // namespace nemra
