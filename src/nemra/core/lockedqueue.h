#pragma once
// Bounded queue between threads: producers on control threads wait for room, so nothing pushed is
// lost; the consumer (the audio thread) never waits for a producer.

#include <cstdint>

#include "nemra/core/nogc.h"
#include "nemra/core/ringbuf.h"
#include "nemra/core/sync.h"

namespace nemra {

template <class T>
class LockedQueue
{
public:
    // The capacity is also the free-slots semaphore's initial count, hence 32 bits. It must be above 0:
    // a queue without room would block its first producer for ever.
    explicit LockedQueue(uint32_t capacity) noexcept : _ring(capacity)
    {
        if (capacity == 0)
            fatalStop("LockedQueue: capacity must be above 0");
        _lock.create();
        _items.create(0);
        _freeSlots.create(capacity);
        _made = true;
    }

    ~LockedQueue() noexcept
    {
        if (_made)
        {
            clear();
            _made = false;
        }
        _freeSlots.destroy();
        _items.destroy();
        _lock.destroy();
        // The ring goes with its member destructor, after these.
    }

    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    // Control threads only: waits while the queue is full.
    void pushBack(const T& element) noexcept
    {
        _freeSlots.wait();
        _lock.lock();
        _ring.pushBack(element); // never full here: the semaphore reserved a slot
        _lock.unlock();
        _items.notify();
    }

    // Never waits: false, and nothing pushed, when the queue is full.
    bool tryPushBack(const T& element) noexcept
    {
        if (!_freeSlots.wait(uint64_t(0)))
            return false;
        _lock.lock();
        _ring.pushBack(element);
        _lock.unlock();
        _items.notify();
        return true;
    }

    // Any thread, including the audio thread. Never waits for a producer; takes the lock only when an
    // element is certainly there. On false, out holds T's default value.
    bool tryPopFront(T& out) noexcept
    {
        out = T{};
        if (!_items.wait(uint64_t(0)))
            return false;
        _lock.lock();
        out = _ring.popFront();
        _lock.unlock();
        _freeSlots.notify();
        return true;
    }

    // Drops every element. Each removal first takes one items count, so an element that a producer
    // adds meanwhile is either removed or left whole.
    void clear() noexcept
    {
        while (_items.wait(uint64_t(0)))
        {
            _lock.lock();
            _ring.popBack();
            _lock.unlock();
            _freeSlots.notify();
        }
    }

private:
    RingBufferNoGC<T> _ring;
    UncheckedMutex _lock;
    UncheckedSemaphore _items;
    UncheckedSemaphore _freeSlots;
    bool _made = false;
};

} // namespace nemra
