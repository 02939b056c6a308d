// AudioUnit stand-in: the two host-side calls the bindings look up. Each reaches the unit's component
// entry through the stand-in Component Manager, with the parameter block a 64-bit Component Manager
// builds; a unit it does not know answers that the property or the connection is missing.

#include <cstdint>

#include "coreservices/componentcalls.h"

namespace {
constexpr int16_t kGetPropertySelect = 4, kRenderSelect = 14;
constexpr int32_t kBadComponentInstance = static_cast<int32_t>(0x80008001u);

uint64_t word(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}
} // namespace

extern "C" {

int32_t AudioUnitGetProperty(void* unit, uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size)
{
    const int32_t r =
        standin::coreservices::callInstance(unit, kGetPropertySelect, {id, scope, element, word(data), word(size)});
    return r == kBadComponentInstance ? -10879 : r; // kAudioUnitErr_InvalidProperty
}

int32_t AudioUnitRender(void* unit, uint32_t* flags, const void* timeStamp, uint32_t bus, uint32_t frames, void* buffers)
{
    const int32_t r = standin::coreservices::callInstance(unit, kRenderSelect,
                                                          {word(flags), word(timeStamp), bus, frames, word(buffers)});
    return r == kBadComponentInstance ? -10876 : r; // kAudioUnitErr_NoConnection
}

} // extern "C"
