// AudioToolbox stand-in: AUEventListenerNotify, counted.

#include <atomic>
#include <cstdint>

namespace standin::audiotoolbox {
std::atomic<long> notifications{0};
long notificationCount() { return notifications.load(); }
} // namespace standin::audiotoolbox

extern "C" int32_t AUEventListenerNotify(void* sendingListener, void* sendingObject, const void* event)
{
    (void)sendingListener, (void)sendingObject;
    if (event == nullptr)
        return -50;
    ++standin::audiotoolbox::notifications;
    return 0;
}
