#pragma once
// Restart requests the plug-in owes its host (restartComponent flags: values changed, latency
// changed), delivered after the host's own call has returned. A host may hold a lock across any call
// into the plug-in (setParamNormalized, setState, setupProcessing...) and take the same lock again
// inside restartComponent: asking from inside such a call waits on itself for ever. A request is
// therefore only remembered, and delivered from the user-interface thread's own loop: a timer on the
// requesting thread's message loop on Windows, a timer on the run loop the host lends on Linux
// (registered when the host lends it, so that a request never calls the host). A host that lends no
// run loop (Linux) is never asked; it learns the values when it next reads them.
//
// No lock of ours is held while the host is called (timers, restartComponent, addRef and release):
// a host's run loop may hold a lock of its own while its timers run and take it in registerTimer
// and unregisterTimer, and a timer may call into this instance while another thread does too. The
// locks here only decide what to do; the calls into the host come after them.
//
// The flags wait until a component handler can take them: a host may run its loop between initialize
// and setComponentHandler, and the handler it sets then hears what was asked before.
//
// The timer may run on another thread than the host's terminate. Stopping therefore waits for a
// delivery already running (never for one of its own thread), and terminate then waits in the same
// way for every other call into the handler (an edit made in the editor on its own thread), so that
// once terminate has returned nothing reaches the host's handler, run loop or context. Two exceptions:
// a call that the terminating thread is itself inside (a host that terminates from inside
// restartComponent or performEdit) still returns, and gives the handler its reference back, after
// terminate; and a host that lends its loop on one thread while it terminates the instance on another
// sees the timer it was just given taken back after terminate.

#include <atomic>
#include <cstdint>

#include "nemra/core/sync.h"
#include "nemra/vst3/abi.h"

namespace nemra::vst3 {

class VST3Client;

// The calls into the host running now (deliveries, or calls into the component handler), so that
// stopping can wait for them to finish. Never used on the audio thread.
class DeliveryGate
{
public:
    // One call on the stack of the thread that runs it. A thread that stops from inside its own call
    // (a host that terminates, or drops the instance, in restartComponent) does not wait for itself.
    struct Pass
    {
        const DeliveryGate* gate = nullptr;
        Pass* outer = nullptr;
    };

    DeliveryGate() noexcept;
    ~DeliveryGate() noexcept = default;
    DeliveryGate(const DeliveryGate&) = delete;
    DeliveryGate& operator=(const DeliveryGate&) = delete;

    // False, and nothing entered, once closed.
    bool enter(Pass& pass) noexcept;
    void leave(Pass& pass) noexcept;
    // No delivery starts any more; returns once those running have finished, except the caller's own.
    void close() noexcept;
    // Returns once the passes running now have finished, except the caller's own; the gate stays open.
    void drain() noexcept;
    void open() noexcept;

private:
    int passesOfThisThread() const noexcept;

    UncheckedMutex _lock;
    ConditionVariable _idle;
    int _running = 0;
    bool _closed = false;
};

class DeferredRestart
{
public:
    explicit DeferredRestart(VST3Client* owner) noexcept;
    ~DeferredRestart() noexcept;
    DeferredRestart(const DeferredRestart&) = delete;
    DeferredRestart& operator=(const DeferredRestart&) = delete;

    // Control or user-interface thread, inside any host call: remembers the flags and arranges their
    // delivery. Never calls the host.
    void request(int32 flags) noexcept;
    // Control thread: a host object that may lend its run loop (the context given to initialize, the
    // component handler). The first one that does is kept until stop, with the timer registered on
    // it then. Deliveries may run again after a stop.
    void offerRunLoop(FUnknown* host) noexcept;
    // Control thread: forgets what is pending, takes the timer back, lets go of the run loop and
    // returns once no delivery runs any more; none starts until a host object is offered again.
    void stop() noexcept;

    int32 pending() const noexcept { return _pending.load(std::memory_order_acquire); }

private:
    struct Platform;
    // User-interface thread, outside the host's calls (the timer), inside the gate: hands the pending
    // flags to the host's component handler; with no handler yet they stay pending.
    void deliver() noexcept;
    // The timer's way in, once the platform has found this instance and entered the gate: delivers
    // unless the owner is already being destroyed, and leaves the gate.
    void fire(DeliveryGate::Pass& pass) noexcept;

    VST3Client* _owner;
    std::atomic<int32> _pending{0};
    DeliveryGate _gate;
    Platform* _platform = nullptr;
};

} // namespace nemra::vst3
