// Windows mutex, semaphore and condition variable. Every failure the system reports stops the process.

#include "nemra/core/sync.h"

#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "nemra/core/nogc.h"

namespace nemra {

namespace {

static_assert(sizeof(HANDLE) <= 64, "the semaphore handle must fit its storage");

CRITICAL_SECTION* sectionOf(void* handle) noexcept
{
    return static_cast<CRITICAL_SECTION*>(handle);
}

HANDLE& semaphoreOf(unsigned char* storage) noexcept
{
    return *reinterpret_cast<HANDLE*>(storage);
}

HANDLE makeSemaphore(LONG initialCount, LONG maximumCount) noexcept
{
    HANDLE h = CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
    if (h == nullptr)
        fatalStop("CreateSemaphoreA failed");
    return h;
}

void waitForever(HANDLE h) noexcept
{
    if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0)
        fatalStop("WaitForSingleObject failed");
}

void release(HANDLE h) noexcept
{
    if (!ReleaseSemaphore(h, 1, nullptr))
        fatalStop("ReleaseSemaphore failed");
}

// A condition variable made of two semaphores and a critical section. The gate admits new waiters
// and is kept closed while a wake-up is handed out, so that threads that start waiting meanwhile
// cannot take a wake-up meant for those already waiting. The queue is where waiters block.
// The counters are only touched under the unblock lock or while holding the gate.
struct WinCondition
{
    HANDLE gate = nullptr;
    HANDLE queue = nullptr;
    CRITICAL_SECTION unblockLock;
    LONG waitersGone = 0;     // left (timed out) while still counted as blocked, or wake-ups to absorb
    LONG waitersBlocked = 0;  // waiting, not chosen for a wake-up
    LONG waitersToUnblock = 0; // chosen for the wake-up in progress
};

WinCondition* conditionOf(void* handle) noexcept
{
    return static_cast<WinCondition*>(handle);
}

// Returns false when the wait timed out.
bool conditionWait(WinCondition& c, UncheckedMutex& mutex, DWORD timeoutMs) noexcept
{
    waitForever(c.gate);
    ++c.waitersBlocked;
    release(c.gate);

    mutex.unlock();

    const DWORD r = WaitForSingleObject(c.queue, timeoutMs);
    if (r != WAIT_OBJECT_0 && r != WAIT_TIMEOUT)
        fatalStop("WaitForSingleObject failed");
    const bool timedOut = (r == WAIT_TIMEOUT);

    EnterCriticalSection(&c.unblockLock);
    LONG signalsLeft = c.waitersToUnblock;
    LONG gone = 0;
    if (signalsLeft != 0)
    {
        bool tookWakeUp = true;
        if (timedOut)
        {
            if (c.waitersBlocked != 0)
            {
                // Leave as one of the blocked waiters; the wake-up in flight stays for someone still
                // blocked on the queue, who hands it on or opens the gate.
                --c.waitersBlocked;
                signalsLeft = 0;
                tookWakeUp = false;
            }
            else
            {
                // Every remaining waiter was chosen: take this one's share of the wake-up, and have its
                // queue count absorbed by the last one.
                ++c.waitersGone;
            }
        }
        if (tookWakeUp && --c.waitersToUnblock == 0)
        {
            if (c.waitersBlocked != 0)
            {
                release(c.gate);
                LeaveCriticalSection(&c.unblockLock);
                mutex.lock();
                return !timedOut;
            }
            gone = c.waitersGone;
            if (gone != 0)
                c.waitersGone = 0;
        }
        LeaveCriticalSection(&c.unblockLock);
        if (signalsLeft == 1)
        {
            // Absorb the wake-ups meant for waiters that have gone, then reopen the gate.
            for (; gone > 0; --gone)
                waitForever(c.queue);
            release(c.gate);
        }
        else if (signalsLeft != 0)
        {
            release(c.queue); // hand the wake-up on to the next chosen waiter
        }
    }
    else
    {
        if (++c.waitersGone == 0x3FFFFFFF)
        {
            waitForever(c.gate);
            c.waitersBlocked -= c.waitersGone;
            release(c.gate);
            c.waitersGone = 0;
        }
        LeaveCriticalSection(&c.unblockLock);
    }

    mutex.lock();
    return !timedOut;
}

void conditionNotify(WinCondition& c, bool all) noexcept
{
    EnterCriticalSection(&c.unblockLock);
    if (c.waitersToUnblock != 0)
    {
        // A wake-up is in progress: extend it.
        if (c.waitersBlocked != 0)
        {
            if (all)
            {
                c.waitersToUnblock += c.waitersBlocked;
                c.waitersBlocked = 0;
            }
            else
            {
                ++c.waitersToUnblock;
                --c.waitersBlocked;
            }
        }
        LeaveCriticalSection(&c.unblockLock);
    }
    else if (c.waitersBlocked > c.waitersGone)
    {
        waitForever(c.gate); // closed until the last woken waiter reopens it
        if (c.waitersGone != 0)
        {
            c.waitersBlocked -= c.waitersGone;
            c.waitersGone = 0;
        }
        if (all)
        {
            c.waitersToUnblock = c.waitersBlocked;
            c.waitersBlocked = 0;
        }
        else
        {
            c.waitersToUnblock = 1;
            --c.waitersBlocked;
        }
        LeaveCriticalSection(&c.unblockLock);
        release(c.queue);
    }
    else
    {
        LeaveCriticalSection(&c.unblockLock);
    }
}

} // namespace

// UncheckedMutex: a critical section, which the holding thread may enter again.

void UncheckedMutex::create() noexcept
{
    if (_initialized)
        return;
    void* block = std::malloc(sizeof(CRITICAL_SECTION));
    if (block == nullptr)
        onOutOfMemory();
    if (!InitializeCriticalSectionAndSpinCount(sectionOf(block), 40))
        fatalStop("InitializeCriticalSectionAndSpinCount failed");
    _handle = block;
    _initialized = true;
}

void UncheckedMutex::destroy() noexcept
{
    if (!_initialized)
        return;
    DeleteCriticalSection(sectionOf(_handle));
    std::free(_handle);
    _handle = nullptr;
    _initialized = false;
}

void UncheckedMutex::lock() noexcept
{
    EnterCriticalSection(sectionOf(_handle));
}

void UncheckedMutex::unlock() noexcept
{
    LeaveCriticalSection(sectionOf(_handle));
}

bool UncheckedMutex::tryLock() noexcept
{
    return TryEnterCriticalSection(sectionOf(_handle)) != 0;
}

// UncheckedSemaphore

void UncheckedSemaphore::create(uint32_t initialCount) noexcept
{
    if (_initialized)
        return;
    if (initialCount > 0x7FFFFFFFu)
        fatalStop("semaphore count out of range");
    semaphoreOf(_storage) = makeSemaphore(static_cast<LONG>(initialCount), 0x7FFFFFFF);
    _initialized = true;
}

void UncheckedSemaphore::destroy() noexcept
{
    if (!_initialized)
        return;
    CloseHandle(semaphoreOf(_storage));
    semaphoreOf(_storage) = nullptr;
    _initialized = false;
}

void UncheckedSemaphore::wait() noexcept
{
    waitForever(semaphoreOf(_storage));
}

bool UncheckedSemaphore::wait(uint64_t duration100ns) noexcept
{
    // Whole milliseconds, rounded up so that a short wait does not become a poll; INFINITE excluded.
    const uint64_t ms = duration100ns / 10000u + (duration100ns % 10000u != 0 ? 1u : 0u);
    const DWORD timeout = ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
    const DWORD r = WaitForSingleObject(semaphoreOf(_storage), timeout);
    if (r == WAIT_OBJECT_0)
        return true;
    if (r == WAIT_TIMEOUT)
        return false;
    fatalStop("WaitForSingleObject failed");
}

void UncheckedSemaphore::notify() noexcept
{
    release(semaphoreOf(_storage));
}

// ConditionVariable

void ConditionVariable::create() noexcept
{
    if (_handle != nullptr)
        return;
    WinCondition* c = mallocNew<WinCondition>();
    c->gate = makeSemaphore(1, 1);
    c->queue = makeSemaphore(0, 0x7FFFFFFF);
    InitializeCriticalSection(&c->unblockLock);
    _handle = c;
}

void ConditionVariable::destroy() noexcept
{
    if (_handle == nullptr)
        return;
    WinCondition* c = conditionOf(_handle);
    CloseHandle(c->gate);
    CloseHandle(c->queue);
    DeleteCriticalSection(&c->unblockLock);
    destroyAndFree(c);
    _handle = nullptr;
}

void ConditionVariable::wait(UncheckedMutex& mutex) noexcept
{
    conditionWait(*conditionOf(_handle), mutex, INFINITE);
}

bool ConditionVariable::wait(UncheckedMutex& mutex, uint32_t timeoutMs) noexcept
{
    return conditionWait(*conditionOf(_handle), mutex, timeoutMs);
}

void ConditionVariable::notifyOne() noexcept
{
    conditionNotify(*conditionOf(_handle), false);
}

void ConditionVariable::notifyAll() noexcept
{
    conditionNotify(*conditionOf(_handle), true);
}

} // namespace nemra
