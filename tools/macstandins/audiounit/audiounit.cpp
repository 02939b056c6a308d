// AudioUnit stand-in: the two host-side calls the bindings look up. Without a host behind them they
// answer that the property or the connection is missing.

#include <cstdint>

extern "C" {

int32_t AudioUnitGetProperty(void* unit, uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size)
{
    (void)unit, (void)id, (void)scope, (void)element, (void)data, (void)size;
    return -10879; // kAudioUnitErr_InvalidProperty
}

int32_t AudioUnitRender(void* unit, uint32_t* flags, const void* timeStamp, uint32_t bus, uint32_t frames, void* buffers)
{
    (void)unit, (void)flags, (void)timeStamp, (void)bus, (void)frames, (void)buffers;
    return -10876; // kAudioUnitErr_NoConnection
}

} // extern "C"
