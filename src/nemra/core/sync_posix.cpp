// POSIX mutex, semaphore and condition variable. Every failure the system reports stops the process.

#include "nemra/core/sync.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include <pthread.h>

#if defined(__APPLE__)
#include <mach/mach.h>
#else
#include <semaphore.h>
#endif

#include "nemra/core/nogc.h"
#include "nemra/core/vec.h"

namespace nemra {

namespace {

// Locks and conditions each sit in a block of their own, away from other hot data.
constexpr size_t kLockAlignment = 64;

pthread_mutex_t* mutexOf(void* handle) noexcept
{
    return static_cast<pthread_mutex_t*>(handle);
}

pthread_cond_t* conditionOf(void* handle) noexcept
{
    return static_cast<pthread_cond_t*>(handle);
}

// Splits a duration in 100-nanosecond units into whole seconds (capped) and the remaining nanoseconds.
void splitDuration(uint64_t duration100ns, uint64_t& seconds, long& nanoseconds) noexcept
{
    // 10,000,000 units of 100 ns make one second. The cap keeps the seconds within the unsigned
    // int field of the Mach timespec they are later stored in.
    seconds = duration100ns / 10000000u;
    if (seconds > 0xFFFFFFFFu)
        seconds = 0xFFFFFFFFu;
    // The remainder is below 10,000,000, so the nanoseconds stay below one billion. For example,
    // 25,000,000 units give 2 seconds, with a remainder of 5,000,000 that becomes 500,000,000 ns.
    nanoseconds = static_cast<long>((duration100ns % 10000000u) * 100u);
}

#if !defined(__APPLE__)
// now + (seconds, nanoseconds) on the given clock, saturated instead of overflowing.
timespec deadlineAfter(clockid_t clock, uint64_t seconds, long nanoseconds) noexcept
{
    timespec t;
    // The current time comes from the same clock the later wait measures against: CLOCK_REALTIME
    // for sem_timedwait, CLOCK_MONOTONIC for the condition variable.
    if (clock_gettime(clock, &t) != 0)
        fatalStop("clock_gettime failed");
    t.tv_nsec += nanoseconds;
    // Both nanosecond parts are below one billion, so their sum is below two billion and a single
    // carry suffices. For example, 800,000,000 + 500,000,000 gives 300,000,000 and one extra
    // second.
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_nsec -= 1000000000L;
        ++seconds;
    }
    // This is the largest value a 4- or 8-byte time_t holds.
    constexpr time_t maxTime = (sizeof(time_t) == 8) ? time_t(INT64_MAX) : time_t(INT32_MAX);
    // Comparing against the room left, rather than adding first, keeps the sum from overflowing. A
    // deadline beyond the range is pinned at maxTime.
    if (seconds > uint64_t(maxTime - t.tv_sec))
        t.tv_sec = maxTime;
    else
        t.tv_sec += static_cast<time_t>(seconds);
    return t;
}
#endif

} // namespace

// UncheckedMutex

void UncheckedMutex::create() noexcept
{
    // A second create is a no-op, so the existing mutex and any thread holding it are kept.
    if (_initialized)
        return;
    void* block = alignedRealloc(nullptr, sizeof(pthread_mutex_t), kLockAlignment);
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        fatalStop("pthread_mutexattr_init failed");
    // The recursive type lets the holding thread lock again. Each lock needs a matching unlock
    // before another thread can take the mutex.
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0)
        fatalStop("pthread_mutexattr_settype failed");
    if (pthread_mutex_init(mutexOf(block), &attr) != 0)
        fatalStop("pthread_mutex_init failed");
    // The attribute object is no longer needed once pthread_mutex_init has copied its settings
    // into the mutex.
    pthread_mutexattr_destroy(&attr);
    // The handle and flag are set only after initialization succeeded; destroy tests the flag, so
    // it never acts on a half-made mutex.
    _handle = block;
    _initialized = true;
}

void UncheckedMutex::destroy() noexcept
{
    if (!_initialized)
        return;
    // Destroy expects that no thread holds the mutex or waits on it.
    pthread_mutex_destroy(mutexOf(_handle));
    alignedRelease(_handle, kLockAlignment);
    _handle = nullptr;
    _initialized = false;
}

void UncheckedMutex::lock() noexcept
{
    // lock, unlock and tryLock do not test _initialized; create must have run first.
    if (pthread_mutex_lock(mutexOf(_handle)) != 0)
        fatalStop("pthread_mutex_lock failed");
}

void UncheckedMutex::unlock() noexcept
{
    if (pthread_mutex_unlock(mutexOf(_handle)) != 0)
        fatalStop("pthread_mutex_unlock failed");
}

bool UncheckedMutex::tryLock() noexcept
{
    // Because the mutex is recursive, a trylock by the holder succeeds and adds one more level to
    // unlock. Any result other than 0 or EBUSY stops the process, so the function never falls off
    // its end.
    const int r = pthread_mutex_trylock(mutexOf(_handle));
    if (r == 0)
        return true;
    if (r == EBUSY)
        return false;
    fatalStop("pthread_mutex_trylock failed");
}

// UncheckedSemaphore

#if defined(__APPLE__)

namespace {

static_assert(sizeof(semaphore_t) <= 64, "the semaphore must fit its storage");

semaphore_t& semaphoreOf(unsigned char* storage) noexcept
{
    return *reinterpret_cast<semaphore_t*>(storage);
}

} // namespace

void UncheckedSemaphore::create(uint32_t initialCount) noexcept
{
    if (_initialized)
        return;
    // SYNC_POLICY_FIFO hands counts to waiters in the order they began waiting.
    if (semaphore_create(mach_task_self(), &semaphoreOf(_storage), SYNC_POLICY_FIFO, static_cast<int>(initialCount))
        != KERN_SUCCESS)
        fatalStop("semaphore_create failed");
    _initialized = true;
}

void UncheckedSemaphore::destroy() noexcept
{
    if (!_initialized)
        return;
    semaphore_destroy(mach_task_self(), semaphoreOf(_storage));
    _initialized = false;
}

void UncheckedSemaphore::wait() noexcept
{
    for (;;)
    {
        // KERN_ABORTED means the wait was interrupted without taking a count, so the loop waits
        // again.
        const kern_return_t r = semaphore_wait(semaphoreOf(_storage));
        if (r == KERN_SUCCESS)
            return;
        if (r != KERN_ABORTED)
            fatalStop("semaphore_wait failed");
    }
}

// semaphore_timedwait takes a relative time. After KERN_ABORTED, the loop passes the same t again.
bool UncheckedSemaphore::wait(uint64_t duration100ns) noexcept
{
    uint64_t seconds;
    long nanoseconds;
    splitDuration(duration100ns, seconds, nanoseconds);
    mach_timespec_t t;
    t.tv_sec = static_cast<unsigned int>(seconds);
    t.tv_nsec = static_cast<clock_res_t>(nanoseconds);
    for (;;)
    {
        const kern_return_t r = semaphore_timedwait(semaphoreOf(_storage), t);
        if (r == KERN_SUCCESS)
            return true;
        if (r == KERN_OPERATION_TIMED_OUT)
            return false;
        if (r != KERN_ABORTED)
            fatalStop("semaphore_timedwait failed");
    }
}

void UncheckedSemaphore::notify() noexcept
{
    if (semaphore_signal(semaphoreOf(_storage)) != KERN_SUCCESS)
        fatalStop("semaphore_signal failed");
}

#else

namespace {

static_assert(sizeof(sem_t) <= 64, "the semaphore must fit its storage");

sem_t* semaphoreOf(unsigned char* storage) noexcept
{
    return reinterpret_cast<sem_t*>(storage);
}

} // namespace

void UncheckedSemaphore::create(uint32_t initialCount) noexcept
{
    if (_initialized)
        return;
    // The 0 second argument makes the semaphore shared among this process's threads only.
    if (sem_init(semaphoreOf(_storage), 0, initialCount) != 0)
        fatalStop("sem_init failed");
    _initialized = true;
}

void UncheckedSemaphore::destroy() noexcept
{
    if (!_initialized)
        return;
    sem_destroy(semaphoreOf(_storage));
    _initialized = false;
}

void UncheckedSemaphore::wait() noexcept
{
    // errno is read only after sem_wait has failed. EINTR, an interruption by a signal, retries
    // the wait.
    while (sem_wait(semaphoreOf(_storage)) != 0)
    {
        if (errno != EINTR)
            fatalStop("sem_wait failed");
    }
}

bool UncheckedSemaphore::wait(uint64_t duration100ns) noexcept
{
    // A zero duration polls with sem_trywait, where EAGAIN means the count was zero.
    if (duration100ns == 0)
    {
        for (;;)
        {
            if (sem_trywait(semaphoreOf(_storage)) == 0)
                return true;
            if (errno == EAGAIN)
                return false;
            if (errno != EINTR)
                fatalStop("sem_trywait failed");
        }
    }

    uint64_t seconds;
    long nanoseconds;
    splitDuration(duration100ns, seconds, nanoseconds);
    // The absolute deadline is computed once, before the loop, so a retry after EINTR keeps the
    // same end time instead of starting the wait over.
    const timespec deadline = deadlineAfter(CLOCK_REALTIME, seconds, nanoseconds);
    for (;;)
    {
        if (sem_timedwait(semaphoreOf(_storage), &deadline) == 0)
            return true;
        if (errno == ETIMEDOUT)
            return false;
        if (errno != EINTR)
            fatalStop("sem_timedwait failed");
    }
}

void UncheckedSemaphore::notify() noexcept
{
    if (sem_post(semaphoreOf(_storage)) != 0)
        fatalStop("sem_post failed");
}

#endif

// ConditionVariable

void ConditionVariable::create() noexcept
{
    // Here _handle doubles as the created flag, so a second create is a no-op.
    if (_handle != nullptr)
        return;
    void* block = alignedRealloc(nullptr, sizeof(pthread_cond_t), kLockAlignment);
#if defined(__APPLE__)
    // The Apple timed wait takes a relative time, so no clock attribute is set.
    if (pthread_cond_init(conditionOf(block), nullptr) != 0)
        fatalStop("pthread_cond_init failed");
#else
    // Time-outs are measured on the monotonic clock, so that a change of the wall clock cannot stretch them.
    pthread_condattr_t attr;
    // CLOCK_MONOTONIC here must match the clock deadlineAfter uses in the timed wait; otherwise
    // deadlines would be read on the wrong clock.
    if (pthread_condattr_init(&attr) != 0 || pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) != 0)
        fatalStop("pthread_condattr failed");
    if (pthread_cond_init(conditionOf(block), &attr) != 0)
        fatalStop("pthread_cond_init failed");
    pthread_condattr_destroy(&attr);
#endif
    _handle = block;
}

void ConditionVariable::destroy() noexcept
{
    if (_handle == nullptr)
        return;
    pthread_cond_destroy(conditionOf(_handle));
    alignedRelease(_handle, kLockAlignment);
    _handle = nullptr;
}

void ConditionVariable::wait(UncheckedMutex& mutex) noexcept
{
    if (pthread_cond_wait(conditionOf(_handle), mutexOf(mutex.systemHandle())) != 0)
        fatalStop("pthread_cond_wait failed");
}

bool ConditionVariable::wait(UncheckedMutex& mutex, uint32_t timeoutMs) noexcept
{
    // For example, 2,500 ms splits into 2 seconds and 500,000,000 ns.
    const uint64_t seconds = timeoutMs / 1000u;
    const long nanoseconds = static_cast<long>(timeoutMs % 1000u) * 1000000L;
#if defined(__APPLE__)
    timespec relative;
    relative.tv_sec = static_cast<time_t>(seconds);
    relative.tv_nsec = nanoseconds;
    const int r = pthread_cond_timedwait_relative_np(conditionOf(_handle), mutexOf(mutex.systemHandle()), &relative);
#else
    const timespec deadline = deadlineAfter(CLOCK_MONOTONIC, seconds, nanoseconds);
    const int r = pthread_cond_timedwait(conditionOf(_handle), mutexOf(mutex.systemHandle()), &deadline);
#endif
    // In both the 0 and the ETIMEDOUT cases, pthread_cond_timedwait has already taken the mutex
    // again before returning.
    if (r == 0)
        return true;
    if (r == ETIMEDOUT)
        return false;
    fatalStop("pthread_cond_timedwait failed");
}

void ConditionVariable::notifyOne() noexcept
{
    if (pthread_cond_signal(conditionOf(_handle)) != 0)
        fatalStop("pthread_cond_signal failed");
}

void ConditionVariable::notifyAll() noexcept
{
    if (pthread_cond_broadcast(conditionOf(_handle)) != 0)
        fatalStop("pthread_cond_broadcast failed");
}

} // namespace nemra
