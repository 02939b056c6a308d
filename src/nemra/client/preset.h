#pragma once
// Factory presets, the bank that holds them with the current index, and the state chunk: the byte
// form of the whole plug-in state that every format client stores unchanged.
//
// State chunk, all little-endian: magic 0B 20 BA 92; chunk version (int32, written 0); a reserved
// zero word; the plug-in version word; the current preset index (int32); N (int32); N floats, the
// normalised value of each parameter in index order.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nemra/core/vec.h"

namespace nemra {

class Client;

// The one error the framework raises: a state chunk refused by PresetBank::loadStateChunk. It is
// thrown as a pointer made by mallocNew; the catcher ends it with destroyAndFree.
class StateChunkError
{
public:
    explicit StateChunkError(const char* message) noexcept : _message(message) {}
    virtual ~StateChunkError() noexcept = default;
    const char* message() const noexcept { return _message; }

private:
    const char* _message; // one of the fixed texts below
};

extern const char* const kChunkErrorMagic;        // "Can not load, magic number didn't match"
extern const char* const kChunkErrorVersion;      // "Can not load chunk done with a newer, incompatible nemra library"
extern const char* const kChunkErrorPresetIndex;  // "Invalid preset index in state chunk"
extern const char* const kChunkErrorEndOfInput;   // "Expected a byte, but found end of input"

class Preset
{
public:
    // Copies the name and the values.
    Preset(const char* name, const float* normalizedValues, int count) noexcept;
    ~Preset() noexcept;
    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;

    const char* name() const noexcept { return _name; }
    // Replaces the name with a copy of the given text.
    void setName(const char* name) noexcept;

    int valueCount() const noexcept { return static_cast<int>(_normalizedValues.length); }
    const Buffer<float>& normalizedValues() const noexcept { return _normalizedValues; }
    // Indices out of range are ignored (read: 0). Each value is read and written atomically.
    float normalizedValue(int i) const noexcept;
    void setNormalizedValue(int i, float value) noexcept;

private:
    char* _name = nullptr;
    Buffer<float> _normalizedValues;
};

// Has no lock of its own: format clients change it through a PresetSwitch (presetswitch.h), which
// makes each change one step, or under a lock of their own that every change takes (the Audio Unit's).
class PresetBank
{
public:
    // Takes the presets (and ends them at destruction); frees the given array with the C allocator.
    PresetBank(Client* client, Buffer<Preset*> presets) noexcept;
    ~PresetBank() noexcept;
    PresetBank(const PresetBank&) = delete;
    PresetBank& operator=(const PresetBank&) = delete;

    int presetCount() const noexcept { return static_cast<int>(_presets.length()); }
    // Null for an index out of range.
    Preset* presetAt(int i) const noexcept;
    bool hasPreset(int i) const noexcept { return i >= 0 && i < presetCount(); }
    int currentPresetIndex() const noexcept { return _currentPresetIndex.load(std::memory_order_relaxed); }

    // The live normalised values of the parameters go into the current preset.
    void storeValuesInCurrentPreset() noexcept;
    // The preset change of every format client: stores the live values into the current preset,
    // applies preset i (a parameter beyond its values takes its default) and makes it current.
    // An index out of range does nothing.
    void applyPreset(int i) noexcept;
    // Applies preset i's stored values as applyPreset does and makes it current, without storing the
    // live values first: for a change that repeats one just applied, when the live values since may
    // be a host's stale copy. An index out of range does nothing.
    void loadPreset(int i) noexcept;
    // Appends a preset of the given name holding every parameter's default and applies it.
    void addNewDefaultPresetFromHost(const char* name) noexcept;

    // The chunk of the live parameter values; the caller frees the bytes with the C allocator.
    Buffer<uint8_t> getStateChunkFromCurrentState() const noexcept;
    // The chunk of preset i's stored values with i as the current preset (no values for an index
    // out of range); the caller frees the bytes with the C allocator.
    Buffer<uint8_t> getStateChunkFromPreset(int i) const noexcept;
    // Reads a chunk and applies it. The whole chunk is checked first: a refused chunk changes
    // nothing and throws a StateChunkError* (see above). Values that are not finite are skipped.
    // A preset index past the bank's presets keeps the current preset (the values are applied).
    void loadStateChunk(const uint8_t* bytes, size_t length);

    // Appends the four bytes of value, least significant first.
    static void writeInteger(Vec<uint8_t>& bytes, int32_t value) noexcept;

private:
    // The one writer of the format: count values, value j given by valueAt(j).
    template <class ValueAt>
    Buffer<uint8_t> writeStateChunk(int32_t presetIndex, int count, ValueAt valueAt) const noexcept;

    Vec<Preset*> _presets;
    Client* _client;
    // Preset changes may come from the audio thread (a host's parameter queue) while another thread
    // writes the state; the index and the preset values are read and written atomically.
    std::atomic<int32_t> _currentPresetIndex{0};
};

} // namespace nemra
