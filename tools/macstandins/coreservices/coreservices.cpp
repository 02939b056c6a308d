// CoreServices stand-in: the Component Manager's instance storage and component information.
// Built a second time without GetComponentInstanceStorage for the missing-symbol test.

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
struct ComponentDescriptionStandin
{
    uint32_t componentType, componentSubType, componentManufacturer, componentFlags, componentFlagsMask;
};
}

namespace {
std::mutex lock;
std::map<const void*, void*> storage;
ComponentDescriptionStandin registeredDescription(const void* component);
} // namespace

extern "C" {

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

// A component the host registered describes itself as registered; any other as an effect ('aufx')
// of an unknown maker.
int16_t GetComponentInfo(const void* component, ComponentDescriptionStandin* description, void*, void*, void*)
{
    if (component == nullptr)
        return -50;
    if (description != nullptr)
        *description = registeredDescription(component);
    return 0;
}

} // extern "C"

// The description a host opened each instance with, as the Component Manager keeps it.

namespace {
std::map<const void*, ComponentDescriptionStandin> descriptions;
ComponentDescriptionStandin registeredDescription(const void* component)
{
    std::lock_guard<std::mutex> g(lock);
    auto it = descriptions.find(component);
    return it == descriptions.end() ? ComponentDescriptionStandin{0x61756678u, 0, 0, 0, 0} : it->second;
}
} // namespace

namespace standin::coreservices {
void registerComponent(const void* instance, uint32_t type, uint32_t subtype, uint32_t manufacturer)
{
    std::lock_guard<std::mutex> g(lock);
    descriptions[instance] = {type, subtype, manufacturer, 0, 0};
}
void forgetComponent(const void* instance)
{
    std::lock_guard<std::mutex> g(lock);
    descriptions.erase(instance);
}
// The storage and description of an instance that was closed.
void forgetInstanceRecord(const void* instance)
{
    std::lock_guard<std::mutex> g(lock);
    storage.erase(instance);
    descriptions.erase(instance);
}
} // namespace standin::coreservices
