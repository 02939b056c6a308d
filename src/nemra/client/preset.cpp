/*
 * Implements presets, the bank and the state chunk. A Preset owns a C-allocated copy of its name
 * and its float values. The bank owns its presets and moves values between them and the client's
 * parameters through getNormalized and setFromHost. A preset change runs
 * storeValuesInCurrentPreset before loadPreset, which moves the current index only after every
 * parameter is set. Both chunk getters share writeStateChunk, and loadStateChunk checks the header
 * and the value count before it touches the bank or any parameter, throwing a StateChunkError
 * pointer on refusal.
 */
#include "nemra/client/preset.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/core/nogc.h"

namespace nemra {

const char* const kChunkErrorMagic = "Can not load, magic number didn't match";
const char* const kChunkErrorVersion = "Can not load chunk done with a newer, incompatible nemra library";
const char* const kChunkErrorPresetIndex = "Invalid preset index in state chunk";
const char* const kChunkErrorEndOfInput = "Expected a byte, but found end of input";

namespace {

constexpr uint8_t kMagic[4] = {0x0B, 0x20, 0xBA, 0x92};
constexpr int32_t kChunkVersion = 0;
constexpr size_t kHeaderSize = 24;

// Being noreturn lets each check in loadStateChunk fall through to the next without an else.
[[noreturn]] void refuseChunk(const char* message)
{
    throw mallocNew<StateChunkError>(message);
}

// Null reads as the empty text, so a preset's name is never null; a failed allocation goes to
// onOutOfMemory.
char* copyName(const char* name) noexcept
{
    if (name == nullptr)
        name = "";
    const size_t n = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr)
        onOutOfMemory();
    std::memcpy(copy, name, n + 1);
    return copy;
}

// Built from the bytes, so the result does not depend on the machine's byte order; the memcpy
// takes the unsigned bits as signed, e.g. FF FF FF FF gives -1.
int32_t readInt32LE(const uint8_t* p) noexcept
{
    const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
}

// The four bytes are the float's bit pattern, as writeStateChunk stores it.
float readFloatLE(const uint8_t* p) noexcept
{
    const int32_t bits = readInt32LE(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

// Preset

Preset::Preset(const char* name, const float* normalizedValues, int count) noexcept
    : _name(copyName(name))
{
    // A count of zero or below leaves the values empty and never reads normalizedValues.
    if (count > 0)
    {
        resizeBuffer(_normalizedValues, static_cast<size_t>(count));
        if (_normalizedValues.ptr == nullptr)
            onOutOfMemory();
        std::memcpy(_normalizedValues.ptr, normalizedValues, static_cast<size_t>(count) * sizeof(float));
    }
}

Preset::~Preset() noexcept
{
    std::free(_name);
    resizeBuffer(_normalizedValues, 0);
}

// The copy is made before the old name is freed, so passing the preset's own name() works.
void Preset::setName(const char* name) noexcept
{
    char* copy = copyName(name);
    std::free(_name);
    _name = copy;
}

float Preset::normalizedValue(int i) const noexcept
{
    if (i < 0 || i >= valueCount())
        return 0.0f;
    // atomic_ref needs a non-const object; the load writes nothing, so the const_cast only
    // satisfies the type.
    return std::atomic_ref<float>(const_cast<float&>(_normalizedValues[static_cast<size_t>(i)])).load(std::memory_order_relaxed);
}

void Preset::setNormalizedValue(int i, float value) noexcept
{
    if (i < 0 || i >= valueCount())
        return;
    std::atomic_ref<float>(_normalizedValues[static_cast<size_t>(i)]).store(value, std::memory_order_relaxed);
}

// PresetBank

PresetBank::PresetBank(Client* client, Buffer<Preset*> presets) noexcept : _client(client)
{
    // Only the pointers are copied: the presets become the bank's, and just the given array is
    // freed.
    for (size_t i = 0; i < presets.length; ++i)
        _presets.pushBack(presets[i]);
    std::free(presets.ptr);
}

PresetBank::~PresetBank() noexcept
{
    for (Preset* p : _presets)
        destroyAndFree(p);
}

Preset* PresetBank::presetAt(int i) const noexcept
{
    return hasPreset(i) ? _presets[static_cast<size_t>(i)] : nullptr;
}

void PresetBank::storeValuesInCurrentPreset() noexcept
{
    Preset* current = presetAt(currentPresetIndex());
    if (current == nullptr)
        return; // an empty bank has no current preset
    // Only the first min(parameters, values) are written: 5 parameters and a preset of 3 values
    // store 3, and a longer preset keeps its remaining values.
    const int n = _client->paramCount() < current->valueCount() ? _client->paramCount() : current->valueCount();
    for (int j = 0; j < n; ++j)
        current->setNormalizedValue(j, static_cast<float>(_client->param(j)->getNormalized()));
}

void PresetBank::applyPreset(int i) noexcept
{
    if (!hasPreset(i))
        return;
    // Storing must come first because loadPreset moves the current index; the other way round, the
    // live values would be written over the preset just applied.
    storeValuesInCurrentPreset();
    loadPreset(i);
}

void PresetBank::loadPreset(int i) noexcept
{
    if (!hasPreset(i))
        return;
    const Preset* p = presetAt(i);
    // Every parameter is set, so nothing of the previous preset lingers; normalizedFromFloat gives
    // back the exact default when the stored float rounds from it.
    for (int j = 0; j < _client->paramCount(); ++j)
    {
        Parameter* param = _client->param(j);
        if (j < p->valueCount())
            param->setFromHost(param->normalizedFromFloat(p->normalizedValue(j)));
        else
            param->setFromHost(param->getNormalizedDefault());
    }
    _currentPresetIndex.store(i, std::memory_order_relaxed);
}

void PresetBank::addNewDefaultPresetFromHost(const char* name) noexcept
{
    const int n = _client->paramCount();
    Vec<float> values;
    for (int j = 0; j < n; ++j)
        values.pushBack(static_cast<float>(_client->param(j)->getNormalizedDefault()));
    // The Preset copies the values; applyPreset then saves the live values into the old current
    // preset before making this one current.
    _presets.pushBack(mallocNew<Preset>(name, values.ptr(), n));
    applyPreset(presetCount() - 1);
}

void PresetBank::writeInteger(Vec<uint8_t>& bytes, int32_t value) noexcept
{
    // The memcpy gives the unsigned bits so the shifts are well defined for negatives: -2 is
    // written FE FF FF FF.
    uint32_t u;
    std::memcpy(&u, &value, 4);
    bytes.pushBack(static_cast<uint8_t>(u));
    bytes.pushBack(static_cast<uint8_t>(u >> 8));
    bytes.pushBack(static_cast<uint8_t>(u >> 16));
    bytes.pushBack(static_cast<uint8_t>(u >> 24));
}

template <class ValueAt>
Buffer<uint8_t> PresetBank::writeStateChunk(int32_t presetIndex, int count, ValueAt valueAt) const noexcept
{
    // The header is the 4 magic bytes and five int32 words, 24 bytes, which loadStateChunk reads
    // as kHeaderSize; with 3 values the chunk is 36 bytes.
    Vec<uint8_t> chunk;
    for (uint8_t b : kMagic)
        chunk.pushBack(b);
    writeInteger(chunk, kChunkVersion);
    writeInteger(chunk, 0); // reserved
    writeInteger(chunk, _client->description().releaseVersion.versionWord());
    writeInteger(chunk, presetIndex);
    writeInteger(chunk, count);
    for (int j = 0; j < count; ++j)
    {
        const float value = valueAt(j);
        int32_t bits;
        std::memcpy(&bits, &value, 4);
        // Each float goes out as its bit pattern, so readFloatLE restores it exactly.
        writeInteger(chunk, bits);
    }
    return chunk.detachData();
}

Buffer<uint8_t> PresetBank::getStateChunkFromCurrentState() const noexcept
{
    return writeStateChunk(currentPresetIndex(), _client->paramCount(),
                           [this](int j) { return static_cast<float>(_client->param(j)->getNormalized()); });
}

Buffer<uint8_t> PresetBank::getStateChunkFromPreset(int i) const noexcept
{
    const Preset* preset = presetAt(i);
    // For an index out of range the count is 0, so the lambda is never called on a null preset.
    return writeStateChunk(i, preset != nullptr ? preset->valueCount() : 0,
                           [preset](int j) { return preset->normalizedValue(j); });
}

void PresetBank::loadStateChunk(const uint8_t* bytes, size_t length)
{
    // A null pointer with any length is read as empty input and refused for end of input.
    if (bytes == nullptr)
        length = 0;

    // Everything is checked before anything is applied, in the order the fields are read, so that
    // a refused chunk leaves the plug-in as it was.
    if (length < 4)
        refuseChunk(kChunkErrorEndOfInput);
    if (std::memcmp(bytes, kMagic, 4) != 0)
        refuseChunk(kChunkErrorMagic);
    if (length < 8)
        refuseChunk(kChunkErrorEndOfInput);
    if (readInt32LE(bytes + 4) > kChunkVersion) // older (and negative) versions are read alike
        refuseChunk(kChunkErrorVersion);
    if (length < 20) // reserved word and version word are skipped unread
        refuseChunk(kChunkErrorEndOfInput);
    // An index past the bank names a preset a host added to an earlier instance (it is not saved
    // with the chunk): the values are still taken, and the current preset stays as it is.
    const int32_t presetIndex = readInt32LE(bytes + 16);
    // Only a negative index is refused; a non-negative one past the bank passes.
    if (presetIndex < 0)
        refuseChunk(kChunkErrorPresetIndex);
    if (length < kHeaderSize)
        refuseChunk(kChunkErrorEndOfInput);
    const int32_t count = readInt32LE(bytes + 20);
    // A count of zero or below needs no bytes. Dividing the spare length avoids multiplying count:
    // 32 bytes leave room for 2 values, so a count of 3 is refused.
    if (count > 0 && (length - kHeaderSize) / 4 < static_cast<size_t>(count))
        refuseChunk(kChunkErrorEndOfInput);

    // Nothing is changed before this line.
    if (hasPreset(presetIndex))
        _currentPresetIndex.store(presetIndex, std::memory_order_relaxed);
    // Values beyond the parameter count are ignored, as are bytes after the last value.
    const int applied = count < _client->paramCount() ? count : _client->paramCount();
    // Value j sits at byte 24 + 4j. A negative count passed the checks and makes applied negative,
    // so no value is applied.
    for (int j = 0; j < applied; ++j)
    {
        const float value = readFloatLE(bytes + kHeaderSize + 4 * static_cast<size_t>(j));
        if (std::isfinite(value)) // a value that is not finite keeps the parameter as it is
            _client->param(j)->setFromHost(_client->param(j)->normalizedFromFloat(value));
    }
}

} // namespace nemra
