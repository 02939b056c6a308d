// The Component Manager's calls into a component's entry (componentcalls.h).

#include "componentcalls.h"

#include <cstring>
#include <map>
#include <mutex>

extern "C" void* GetComponentInstanceStorage(const void* instance);

namespace standin::coreservices {

void forgetInstanceRecord(const void* instance); // coreservices.cpp

namespace {
std::mutex lock;
// Maps an instance address to the entry that serves it; every access holds lock.
std::map<const void*, ComponentEntry> entries;
} // namespace

void registerInstance(const void* instance, ComponentEntry entry)
{
    if (entry == nullptr)
    {
        closeInstance(instance);
        return;
    }
    std::lock_guard<std::mutex> g(lock);
    entries[instance] = entry;
}

void closeInstance(const void* instance)
{
    {
        std::lock_guard<std::mutex> g(lock);
        // The lock is released before forgetInstanceRecord, which takes the other file's lock, so
        // the two mutexes are never held together.
        entries.erase(instance);
    }
    forgetInstanceRecord(instance);
}

int32_t callInstance(const void* instance, int16_t what, std::initializer_list<uint64_t> words)
{
    // The entry is copied under the lock and called after releasing it, so an entry may call
    // registerInstance or closeInstance without deadlocking on this non-recursive mutex.
    ComponentEntry entry = nullptr;
    {
        std::lock_guard<std::mutex> g(lock);
        auto e = entries.find(instance);
        if (e != entries.end())
            entry = e->second;
    }
    if (entry == nullptr || words.size() > 8)
        return static_cast<int32_t>(0x80008001u); // badComponentInstance
    // 8 header bytes, then 9 words: the instance plus at most 8 parameters, which is why more than
    // 8 words are refused.
    uint8_t block[8 + 8 * 9] = {};
    // Byte 1 holds the parameter size in bytes: 3 words give 24.
    block[1] = static_cast<uint8_t>(words.size() * 8);
    std::memcpy(block + 2, &what, 2);
    const uint64_t self = reinterpret_cast<uintptr_t>(instance);
    std::memcpy(block + 8, &self, 8);
    size_t i = 0;
    for (uint64_t w : words)
        std::memcpy(block + 16 + 8 * i++, &w, 8);
    return entry(block, GetComponentInstanceStorage(instance));
}

} // namespace standin::coreservices
