#pragma once
// The bounded queue that carries settings and events from the host's control threads to the audio
// thread. Settings coalesce: a settings message still waiting takes newer settings in place and keeps
// its place (one slot is always kept free for it), so a host may change its settings any number of
// times while nothing renders and the newest always arrives. An event that finds the queue full is
// dropped and counted. No producer ever waits for room, and the audio thread, the only consumer,
// need never wait for a producer.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "nemra/core/nogc.h"
#include "nemra/core/ringbuf.h"
#include "nemra/core/sync.h"

namespace nemra {

template <class Message>
class SettingsQueue
{
    static_assert(std::is_trivially_copyable_v<Message>, "SettingsQueue carries plain values only");

public:
    // capacity counts every message, the slot kept for settings included; at least 2.
    explicit SettingsQueue(uint32_t capacity) noexcept : _ring(capacity), _capacity(capacity)
    {
        if (capacity < 2)
            fatalStop("SettingsQueue: capacity must be at least 2");
        _lock.create();
    }
    ~SettingsQueue() noexcept { _lock.destroy(); }
    SettingsQueue(const SettingsQueue&) = delete;
    SettingsQueue& operator=(const SettingsQueue&) = delete;

    // Any thread. Settings already waiting take these and keep their place; otherwise they go to the
    // back. Never waits for the consumer.
    void pushSettings(const Message& settings) noexcept
    {
        MutexLocker hold(_lock);
        _pendingSettings = settings;
        if (_settingsQueued)
            return;
        // Events never take the last slot while no settings wait, so these always fit.
        _ring.pushBack(Slot{Message{}, true});
        _settingsQueued = true;
        _queued.fetch_add(1, std::memory_order_release);
    }

    // Any thread, the audio thread included. False, and one more drop counted, when the queue is full.
    bool tryPushEvent(const Message& event) noexcept
    {
        MutexLocker hold(_lock);
        const size_t room = _capacity - (_settingsQueued ? 0u : 1u);
        if (_ring.length() >= room)
        {
            _droppedEvents.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        _ring.pushBack(Slot{event, false});
        _queued.fetch_add(1, std::memory_order_release);
        return true;
    }

    // Audio thread. Takes the oldest message; false when there is none. The lock is taken only when a
    // message is there; with waitForLock false the call also gives false while a producer holds the
    // lock, so the caller never waits, and what waits is taken by a later call.
    bool tryPopFront(Message& out, bool waitForLock) noexcept
    {
        if (_queued.load(std::memory_order_acquire) == 0)
            return false;
        if (waitForLock)
            _lock.lock();
        else if (!_lock.tryLock())
            return false;
        const bool got = !_ring.isEmpty();
        if (got)
        {
            const Slot slot = _ring.popFront();
            out = slot.settingsPlace ? _pendingSettings : slot.event;
            if (slot.settingsPlace)
                _settingsQueued = false;
            _queued.fetch_sub(1, std::memory_order_relaxed);
        }
        _lock.unlock();
        return got;
    }

    // Events dropped because the queue was full.
    uint32_t droppedEvents() const noexcept { return _droppedEvents.load(std::memory_order_relaxed); }
    // For tests; a snapshot.
    uint32_t length() noexcept
    {
        MutexLocker hold(_lock);
        return uint32_t(_ring.length());
    }
    uint32_t capacity() const noexcept { return _capacity; }

private:
    // The ring holds events, and only the place of the settings waiting.
    struct Slot
    {
        Message event;
        bool settingsPlace;
    };

    RingBufferNoGC<Slot> _ring;
    UncheckedMutex _lock;
    uint32_t _capacity;
    Message _pendingSettings{};
    bool _settingsQueued = false;
    std::atomic<uint32_t> _queued{0}; // the ring's length, read without the lock
    std::atomic<uint32_t> _droppedEvents{0};
};

} // namespace nemra
