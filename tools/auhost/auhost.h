#pragma once
// A stand-in Audio Unit host: opens a component through its entry, fills parameter blocks as a 64-bit
// Component Manager does (instance word at byte 8, call parameters from byte 16) and calls selectors.
// Host-side declarations only; nothing of the plug-in is included.

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "coreservices/componentcalls.h"

namespace auhost {

using EntryProc = int32_t (*)(const uint8_t* block, void* storage);

struct AudioBuffer
{
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};
struct AudioBufferList2
{
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[2];
};
struct AudioTimeStamp
{
    double mSampleTime;
    uint64_t mHostTime;
    double mRateScalar;
    uint64_t mWordClockTime;
    uint8_t mSMPTETime[24];
    uint32_t mFlags;
    uint32_t mReserved;
};
struct AudioStreamBasicDescription
{
    double mSampleRate;
    uint32_t mFormatID, mFormatFlags, mBytesPerPacket, mFramesPerPacket, mBytesPerFrame, mChannelsPerFrame,
        mBitsPerChannel, mReserved;
};
struct AURenderCallbackStruct
{
    int32_t (*inputProc)(void*, uint32_t*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList2*);
    void* inputProcRefCon;
};
struct HostCallbackInfo32 // the record as a host built on the 10.8 system passes it
{
    void* hostUserData;
    int32_t (*beatAndTempoProc)(void*, double*, double*);
    void* musicalTimeLocationProc;
    int32_t (*transportStateProc)(void*, uint8_t*, uint8_t*, double*, uint8_t*, double*, double*);
};

class Host
{
public:
    explicit Host(const char* path)
    {
        // Kept loaded, as a Component Manager keeps a component's code: the frameworks it binds live
        // as long as the process.
        _lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (_lib != nullptr)
            _entry = reinterpret_cast<EntryProc>(dlsym(_lib, "nemraAUEntryPoint"));
    }
    ~Host()
    {
        standin::coreservices::closeInstance(instance());
        if (_lib != nullptr)
            dlclose(_lib);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    bool loaded() const { return _entry != nullptr; }
    void* symbol(const char* name) const { return dlsym(_lib, name); }

    // The instance record the Component Manager would make; its address identifies the instance.
    void* instance() { return &_instanceRecord; }

    // Calls a selector with the given words after the instance word. After a close the Component
    // Manager forgets the instance.
    int32_t call(int16_t what, void* storage, std::initializer_list<uint64_t> words)
    {
        uint8_t block[8 + 8 * 8] = {};
        block[1] = static_cast<uint8_t>(words.size() * 8);
        std::memcpy(block + 2, &what, 2);
        const uint64_t inst = reinterpret_cast<uintptr_t>(instance());
        std::memcpy(block + 8, &inst, 8);
        int i = 0;
        for (uint64_t w : words)
            std::memcpy(block + 16 + 8 * i++, &w, 8);
        const int32_t r = _entry(block, storage);
        if (what == -2)
            standin::coreservices::closeInstance(instance());
        return r;
    }
    template <class T>
    static uint64_t w(T* p)
    {
        return reinterpret_cast<uintptr_t>(p);
    }
    static uint64_t f(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }

    // Renders one stereo slice of output bus 0 at the given sample time into the two buffers.
    int32_t renderStereo(void* storage, double sampleTime, uint32_t frames, float* left, float* right)
    {
        AudioBufferList2 list{2, {{1, frames * 4, left}, {1, frames * 4, right}}};
        AudioTimeStamp t{};
        t.mFlags = 1; // sample time valid
        t.mSampleTime = sampleTime;
        uint32_t flags = 0;
        return call(14, storage, {w(&flags), w(&t), 0, frames, w(&list)});
    }

private:
    void* _lib = nullptr;
    EntryProc _entry = nullptr;
    long _instanceRecord = 0;
};

} // namespace auhost
