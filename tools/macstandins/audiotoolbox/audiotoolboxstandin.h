#pragma once
// Test controls of the AudioToolbox stand-in.

#include <cstdint>
#include <vector>

namespace standin::audiotoolbox {

// One AUEventListenerNotify call with a parameter event.
struct Event
{
    uint32_t type = 0; // 0 value change, 1 begin gesture, 2 end gesture
    const void* unit = nullptr;
    uint32_t parameter = 0;
    uint32_t scope = 0;
    uint32_t element = 0;
};

long notificationCount();
// The events sent so far, in order (all threads).
std::vector<Event> events();
void clearEvents();

} // namespace standin::audiotoolbox
