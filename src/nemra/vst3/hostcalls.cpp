/*
 * Tracks the host calls now running in a doubly linked list guarded by one mutex, so that a thread
 * can block until the calls already in progress on other threads have returned. Each listed call
 * gets its thread's address and a ticket from a counter that only grows, and the list stays in
 * ticket order. leave wakes the waiters only when the ending call is older than a running wait's
 * cutoff. close sets a flag under the lock, so that tryEnter refuses new calls, and then waits.
 */
#include "nemra/vst3/hostcalls.h"

#include <algorithm>

namespace nemra::vst3 {

namespace {
thread_local char tThisThread;
} // namespace

const void* callingThread() noexcept
{
    // Each thread has its own instance of the thread-local, so its address tells threads that run
    // at the same time apart.
    return &tThisThread;
}

HostCallTracker::HostCallTracker() noexcept
{
    _lock.create();
    _left.create();
}

void HostCallTracker::enter(Call& call) noexcept
{
    MutexLocker g(_lock);
    list(call);
}

bool HostCallTracker::tryEnter(Call& call) noexcept
{
    MutexLocker g(_lock);
    if (_closed)
        return false;
    list(call);
    return true;
}

void HostCallTracker::list(Call& call) noexcept
{
    call.thread = callingThread();
    call.ticket = _nextTicket++;
    call.prev = _last;
    call.next = nullptr;
    (_last != nullptr ? _last->next : _first) = &call;
    _last = &call;
}

void HostCallTracker::leave(Call& call) noexcept
{
    MutexLocker g(_lock);
    (call.prev != nullptr ? call.prev->next : _first) = call.next;
    (call.next != nullptr ? call.next->prev : _last) = call.prev;
    // Only a call older than some running wait's cutoff can end that wait, so later calls leave
    // without waking anyone.
    if (call.ticket < _waitedBefore)
        _left.notifyAll();
}

void HostCallTracker::waitForRunningCalls() noexcept
{
    MutexLocker g(_lock);
    const uint64_t later = _nextTicket;
    ++_waiters;
    for (;;)
    {
        // The calls are listed in the order they began: those from `later` on do not count, and
        // wake no one when they end.
        bool running = false;
        for (const Call* c = _first; c != nullptr && c->ticket < later && !running; c = c->next)
            running = c->thread != callingThread();
        if (!running)
            break;
        _waitedBefore = std::max(_waitedBefore, later);
        _left.wait(_lock);
    }
    // The last wait to finish resets the cutoff to zero, so no leave notifies until a new wait
    // begins.
    if (--_waiters == 0)
        _waitedBefore = 0;
}

void HostCallTracker::close() noexcept
{
    {
        MutexLocker g(_lock);
        _closed = true;
    }
    waitForRunningCalls();
}

void HostCallTracker::open() noexcept
{
    MutexLocker g(_lock);
    _closed = false;
}

} // namespace nemra::vst3
