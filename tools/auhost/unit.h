#pragma once
// One open Audio Unit instance of the stand-in host, known to the stand-in Component Manager (so that
// another unit can be connected to it and pull from it), with typed property and parameter calls and
// a render of planar blocks whose input comes from the host's render callback.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "auhost.h"
#include "coreservices/componentcalls.h"

extern "C" {
void* GetComponentInstanceStorage(const void* instance);
void CFRelease(const void* object);
const void* CFStringCreateWithCString(const void* allocator, const char* text, uint32_t encoding);
unsigned char CFStringGetCString(const void* string, char* buffer, long size, uint32_t encoding);
long CFArrayGetCount(const void* array);
const void* CFArrayGetValueAtIndex(const void* array, long index);
}

namespace auhost {

constexpr uint32_t kUTF8 = 0x08000100; // kCFStringEncodingUTF8

// The text of a CFString handed to the host, released: `none` for no string, `unconvertible` when it
// has no UTF-8 form within 511 bytes.
inline std::string takeString(const void* string, const char* none, const char* unconvertible)
{
    if (string == nullptr)
        return none;
    char text[512] = {};
    const bool ok = CFStringGetCString(string, text, sizeof text, kUTF8) != 0;
    CFRelease(string);
    return ok ? text : unconvertible;
}

namespace selector {
constexpr int16_t open = -1, close = -2, initialize = 1, uninitialize = 2, getPropertyInfo = 3, getProperty = 4,
                  setProperty = 5, getParameter = 6, setParameter = 7, reset = 9, render = 14;
} // namespace selector
namespace scope {
constexpr uint32_t global = 0, input = 1, output = 2;
} // namespace scope

struct AudioUnitConnection
{
    void* sourceAudioUnit;
    uint32_t sourceOutputNumber;
    uint32_t destInputNumber;
};
struct AUPreset
{
    int32_t presetNumber;
    const void* presetName; // CFStringRef
};

class Unit
{
public:
    explicit Unit(const char* library) : _host(library) {}
    ~Unit() { close(); }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Opens the instance and registers it with the Component Manager; false when the library or the
    // open failed.
    bool open()
    {
        if (!_host.loaded() || _host.call(selector::open, nullptr, {Host::w(_host.instance())}) != 0)
            return false;
        _storage = GetComponentInstanceStorage(_host.instance());
        if (_storage == nullptr)
            return false;
        standin::coreservices::registerInstance(
            _host.instance(), reinterpret_cast<EntryProc>(_host.symbol("nemraAUEntryPoint")));
        return true;
    }
    void close()
    {
        if (_storage == nullptr)
            return;
        _host.call(selector::close, _storage, {Host::w(_host.instance())}); // forgets the instance
        _storage = nullptr;
    }

    Host& host() { return _host; }
    void* instance() { return _host.instance(); }
    void* storage() const { return _storage; }

    int32_t call(int16_t what, std::initializer_list<uint64_t> words) { return _host.call(what, _storage, words); }

    template <class T>
    int32_t get(uint32_t id, uint32_t scopeOf, uint32_t element, T& out, uint32_t* sizeOut = nullptr)
    {
        uint32_t size = sizeof(T);
        const int32_t r = call(selector::getProperty, {id, scopeOf, element, Host::w(&out), Host::w(&size)});
        if (sizeOut != nullptr)
            *sizeOut = size;
        return r;
    }
    int32_t info(uint32_t id, uint32_t scopeOf, uint32_t element, uint32_t& size, uint8_t& writable)
    {
        return call(selector::getPropertyInfo, {id, scopeOf, element, Host::w(&size), Host::w(&writable)});
    }
    template <class T>
    int32_t set(uint32_t id, uint32_t scopeOf, uint32_t element, const T& value)
    {
        return call(selector::setProperty, {id, scopeOf, element, Host::w(&value), sizeof(T)});
    }
    int32_t setParameter(uint32_t id, float value) { return call(selector::setParameter, {id, 0, 0, Host::f(value), 0}); }
    int32_t getParameter(uint32_t id, float& value) { return call(selector::getParameter, {id, 0, 0, Host::w(&value)}); }

    // The stream format the host uses: 32-bit float, non-interleaved, at the given rate.
    static AudioStreamBasicDescription format(uint32_t channels, double rate)
    {
        return {rate, 0x6C70636Du, 1u | 8u | 32u, 4, 1, 4, channels, 32, 0};
    }

    // Renders `frames` frames of output bus 0 at the sample time into the planar outputs (one or two).
    int32_t render(double sampleTime, uint32_t frames, float* const* outputs, uint32_t channels)
    {
        AudioBufferList2 list{channels, {}};
        for (uint32_t c = 0; c < channels; ++c)
            list.mBuffers[c] = {1, frames * 4, outputs[c]};
        AudioTimeStamp t{};
        t.mSampleTime = sampleTime;
        t.mFlags = 1; // sample time valid
        uint32_t flags = 0;
        const int32_t r = call(selector::render, {Host::w(&flags), Host::w(&t), 0, frames, Host::w(&list)});
        // A unit may hand back its own buffers.
        for (uint32_t c = 0; r == 0 && c < channels; ++c)
            if (list.mBuffers[c].mData != outputs[c])
                std::memcpy(outputs[c], list.mBuffers[c].mData, frames * 4);
        return r;
    }

private:
    Host _host;
    void* _storage = nullptr;
};

// Planar input handed to a unit through its render callback: each pull copies the frames at the
// time stamp's sample time (silence past the end).
struct PlanarSource
{
    std::vector<std::vector<float>> channels;
    int pulls = 0;

    static int32_t callback(void* refCon, uint32_t*, const AudioTimeStamp* t, uint32_t, uint32_t frames,
                            AudioBufferList2* list)
    {
        auto* self = static_cast<PlanarSource*>(refCon);
        ++self->pulls;
        const auto start = static_cast<size_t>(t->mSampleTime);
        for (uint32_t b = 0; b < list->mNumberBuffers && b < self->channels.size(); ++b)
        {
            const std::vector<float>& from = self->channels[b];
            auto* to = static_cast<float*>(list->mBuffers[b].mData);
            for (uint32_t i = 0; i < frames; ++i)
                to[i] = start + i < from.size() ? from[start + i] : 0.0f;
        }
        return 0;
    }
    AURenderCallbackStruct callbackRecord() { return {&callback, this}; }
};

} // namespace auhost
