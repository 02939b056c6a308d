// AudioToolbox stand-in: AUEventListenerNotify, counted and recorded.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "audiotoolbox/audiotoolboxstandin.h"

namespace standin::audiotoolbox {
std::atomic<long> notifications{0};
long notificationCount() { return notifications.load(); }
void record(const void* event);
} // namespace standin::audiotoolbox

extern "C" int32_t AUEventListenerNotify(void* sendingListener, void* sendingObject, const void* event)
{
    (void)sendingListener, (void)sendingObject;
    if (event == nullptr)
        return -50;
    ++standin::audiotoolbox::notifications;
    standin::audiotoolbox::record(event);
    return 0;
}

// Every event sent, read from Apple's AudioUnitEvent record: type at 0, then the AudioUnitParameter
// {unit at 8, parameter ID at 16, scope at 20, element at 24}; 32 bytes.
namespace standin::audiotoolbox {
namespace {
std::mutex eventLock;
std::vector<Event> recorded;
} // namespace

void record(const void* event)
{
    const auto* bytes = static_cast<const uint8_t*>(event);
    Event e;
    std::memcpy(&e.type, bytes, 4);
    std::memcpy(&e.unit, bytes + 8, 8);
    std::memcpy(&e.parameter, bytes + 16, 4);
    std::memcpy(&e.scope, bytes + 20, 4);
    std::memcpy(&e.element, bytes + 24, 4);
    std::lock_guard<std::mutex> g(eventLock);
    recorded.push_back(e);
}

std::vector<Event> events()
{
    std::lock_guard<std::mutex> g(eventLock);
    return recorded;
}

void clearEvents()
{
    std::lock_guard<std::mutex> g(eventLock);
    recorded.clear();
}
} // namespace standin::audiotoolbox
