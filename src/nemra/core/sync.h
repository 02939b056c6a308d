#pragma once
// Recursive mutex, counting semaphore and condition variable. "Unchecked": no operation returns an
// error; a failure reported by the system stops the process (fatalStop).

#include <cstdint>

namespace nemra {

// Recursive mutex. Default-constructed it is not created; create() makes it, destroy() (also run by
// the destructor) ends it and does nothing when it was never created or was already destroyed.
class UncheckedMutex
{
public:
    UncheckedMutex() noexcept = default;
    ~UncheckedMutex() noexcept { destroy(); }
    UncheckedMutex(const UncheckedMutex&) = delete;
    UncheckedMutex& operator=(const UncheckedMutex&) = delete;

    void create() noexcept;
    void destroy() noexcept;
    bool isCreated() const noexcept { return _initialized; }

    void lock() noexcept;
    void unlock() noexcept;
    // True when taken (also by the thread that already holds it); false when another thread holds it.
    bool tryLock() noexcept;

    void* systemHandle() noexcept { return _handle; }

private:
    void* _handle = nullptr; // pthread_mutex_t or CRITICAL_SECTION, in a block of its own
    bool _initialized = false;
};

// Counting semaphore.
class UncheckedSemaphore
{
public:
    UncheckedSemaphore() noexcept = default;
    ~UncheckedSemaphore() noexcept { destroy(); }
    UncheckedSemaphore(const UncheckedSemaphore&) = delete;
    UncheckedSemaphore& operator=(const UncheckedSemaphore&) = delete;

    void create(uint32_t initialCount) noexcept;
    void destroy() noexcept;
    bool isCreated() const noexcept { return _initialized; }

    void wait() noexcept;
    // Waits at most the duration, in 100-nanosecond units; 0 polls. True when a count was taken.
    bool wait(uint64_t duration100ns) noexcept;
    void notify() noexcept;

private:
    alignas(8) unsigned char _storage[64] = {}; // sem_t (POSIX) or the HANDLE (Windows)
    bool _initialized = false;
};

// Condition variable used with a held UncheckedMutex (taken once by the waiting thread).
class ConditionVariable
{
public:
    ConditionVariable() noexcept = default;
    ~ConditionVariable() noexcept { destroy(); }
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void create() noexcept;
    void destroy() noexcept;
    bool isCreated() const noexcept { return _handle != nullptr; }

    // Releases the mutex, waits, and takes the mutex again before returning; callers re-test their
    // condition in a loop.
    void wait(UncheckedMutex& mutex) noexcept;
    // The same with a time-out in milliseconds; false when it timed out.
    bool wait(UncheckedMutex& mutex, uint32_t timeoutMs) noexcept;
    void notifyOne() noexcept;
    void notifyAll() noexcept;

private:
    void* _handle = nullptr;
};

// Holds a mutex for a scope.
class MutexLocker
{
public:
    explicit MutexLocker(UncheckedMutex& m) noexcept : _m(m) { _m.lock(); }
    ~MutexLocker() noexcept { _m.unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    UncheckedMutex& _m;
};

} // namespace nemra
