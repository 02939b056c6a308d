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

// The table of open instances and the calls into their entries (coreservicesstandin.h).
#include "coreservicesstandin.h"

namespace standin::coreservices {

namespace {
std::map<const void*, ComponentEntry> entries;
} // namespace

void registerInstance(const void* instance, ComponentEntry entry)
{
    std::lock_guard<std::mutex> g(lock);
    if (entry == nullptr)
        entries.erase(instance);
    else
        entries[instance] = entry;
}

int32_t callInstance(const void* instance, int16_t what, std::initializer_list<uint64_t> words)
{
    ComponentEntry entry = nullptr;
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> g(lock);
        auto e = entries.find(instance);
        if (e != entries.end())
            entry = e->second;
        auto s = storage.find(instance);
        if (s != storage.end())
            handle = s->second;
    }
    if (entry == nullptr || words.size() > 8)
        return static_cast<int32_t>(0x80008001u); // badComponentInstance
    uint8_t block[8 + 8 * 9] = {};
    block[1] = static_cast<uint8_t>(words.size() * 8);
    std::memcpy(block + 2, &what, 2);
    const uint64_t self = reinterpret_cast<uintptr_t>(instance);
    std::memcpy(block + 8, &self, 8);
    size_t i = 0;
    for (uint64_t w : words)
        std::memcpy(block + 16 + 8 * i++, &w, 8);
    return entry(block, handle);
}

} // namespace standin::coreservices
