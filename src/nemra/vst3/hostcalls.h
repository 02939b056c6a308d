#pragma once
// The calls into the host that are running now, so that whoever ends them (a terminate, a stop) can
// wait for them to return. Each user says which calls it lists and when it waits.
//
// A wait skips the calls of its own thread: a host that ends from inside its own call (terminate
// from inside restartComponent or performEdit) does not wait for itself, and that call returns after
// the wait. Calls that begin once the wait has begun do not count, so that steady calls on other
// threads cannot hold it up for ever.
//
// A wait lasts as long as the calls it waits for: one that in turn waits for the waiting thread (for
// a lock of the host's held across the wait, for a message sent to it) never ends, and neither does
// the wait.

#include <cstdint>

#include "nemra/core/sync.h"

namespace nemra::vst3 {

// Which thread is calling: the address differs between the threads that run at the same time (one
// that has ended may pass its address on to a later one).
const void* callingThread() noexcept;

// Never used on the audio thread.
class HostCallTracker
{
public:
    // One call, on the stack of the thread that makes it, listed while it runs.
    struct Call
    {
        Call* prev = nullptr;
        Call* next = nullptr;
        const void* thread = nullptr;
        uint64_t ticket = 0;
    };

    HostCallTracker() noexcept;
    ~HostCallTracker() noexcept = default;
    HostCallTracker(const HostCallTracker&) = delete;
    HostCallTracker& operator=(const HostCallTracker&) = delete;

    // Lists the call, also once closed.
    void enter(Call& call) noexcept;
    // Lists the call unless closed; false, and nothing listed, once closed.
    bool tryEnter(Call& call) noexcept;
    void leave(Call& call) noexcept;
    // Returns once the calls running now have returned, except the caller's own. Calls that begin
    // meanwhile do not count.
    void waitForRunningCalls() noexcept;
    // tryEnter refuses from now on; then waits as above.
    void close() noexcept;
    void open() noexcept;

private:
    // Under the lock: the call at the end of the list, with the next ticket.
    void list(Call& call) noexcept;

    UncheckedMutex _lock;
    ConditionVariable _left;
    Call* _first = nullptr; // the running calls in the order they began
    Call* _last = nullptr;
    uint64_t _nextTicket = 0;
    // The waits running: a call that began before _waitedBefore wakes them when it ends.
    int _waiters = 0;
    uint64_t _waitedBefore = 0;
    bool _closed = false;
};

} // namespace nemra::vst3
