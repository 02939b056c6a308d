// CoreServices stand-in: the Component Manager's instance storage and component information.
// Built a second time without GetComponentInstanceStorage for the missing-symbol test.

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace {
std::mutex lock;
std::map<const void*, void*> storage;
} // namespace

extern "C" {

struct ComponentDescriptionStandin
{
    uint32_t componentType, componentSubType, componentManufacturer, componentFlags, componentFlagsMask;
};

void SetComponentInstanceStorage(const void* instance, void* handle)
{
    std::lock_guard<std::mutex> g(lock);
    storage[instance] = handle;
}

#ifndef STANDIN_WITHOUT_GET_STORAGE
void* GetComponentInstanceStorage(const void* instance)
{
    std::lock_guard<std::mutex> g(lock);
    auto it = storage.find(instance);
    return it == storage.end() ? nullptr : it->second;
}
#endif

// Every component of the stand-in describes itself as an effect ('aufx') of an unknown maker.
int16_t GetComponentInfo(const void* component, ComponentDescriptionStandin* description, void*, void*, void*)
{
    if (component == nullptr)
        return -50;
    if (description != nullptr)
        *description = {0x61756678u, 0, 0, 0, 0};
    return 0;
}

} // extern "C"
