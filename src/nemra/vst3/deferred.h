#pragma once
// Restart requests the plug-in owes its host (restartComponent flags: values changed, latency
// changed), delivered after the host's own call has returned. A host may hold a lock across any call
// into the plug-in (setParamNormalized, setState, setupProcessing...) and take the same lock again
// inside restartComponent: asking from inside such a call waits on itself for ever. A request is
// therefore only remembered, and delivered from the user-interface thread's own loop: a timer on the
// requesting thread's message loop on Windows, a timer on the run loop the host lends on Linux
// (registered when the host lends it, so that a request never calls the host). A Linux host that lends
// no run loop hears of it at its next read of a value on the thread that asked (see deliverAtHostCall).
//
// No lock of ours is held while the host is called (timers, restartComponent, addRef and release):
// a host's run loop may hold a lock of its own while its timers run and take it in registerTimer
// and unregisterTimer, and a timer may call into this instance while another thread does too. The
// locks here only decide what to do; the calls into the host come after them.
//
// The flags wait until a component handler can take them: a host may run its loop between initialize
// and setComponentHandler, and the handler it sets then hears what was asked before.
//
// The timer may run on another thread than the one that stops (the host's terminate). Stopping
// therefore waits for a delivery already running, except one of its own thread (a host that
// terminates from inside restartComponent), and no delivery starts after it until a host object is
// offered again. A delivery holds the instance for its call, so that a host may let go of it inside
// restartComponent; an instance already being destroyed gets none. A host that lends its loop on one
// thread while it terminates the instance on another sees the timer it was just given taken back
// after terminate.

#include <atomic>

#include "nemra/vst3/abi.h"
#include "nemra/vst3/hostcalls.h"

namespace nemra::vst3 {

class VST3Client;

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
    // Control thread: forgets what is pending, takes back the timers it can (on Windows those of its
    // own thread: the others find no delivery open when they tick), lets go of the run loop and
    // returns once no delivery of another thread runs any more; none starts until a host object is
    // offered again.
    void stop() noexcept;
    // User-interface thread, first thing in a host call that reads a parameter's value or text. Where
    // the host lends no loop to deliver on (a Linux host that opens no editor), this is the delivery:
    // on the thread that asked, in a later call than the one that asked, and never inside another
    // delivery (a host re-reads the values inside restartComponent). Such reads are how a host
    // refreshes what it shows, outside the calls it makes under its own locks (a preset pick, a
    // loaded state). Elsewhere, and with nothing pending, it does nothing.
    void deliverAtHostCall() noexcept;
    // Any thread, the audio thread included: flags wait for deliverAtHostCall, or one is delivering.
    bool awaitsHostCall() const noexcept
    {
        return _callThread.load(std::memory_order_acquire) != nullptr
               && (_pending.load(std::memory_order_acquire) != 0
                   || _callDeliveries.load(std::memory_order_acquire) != 0);
    }

    int32 pending() const noexcept { return _pending.load(std::memory_order_acquire); }

private:
    struct Platform;
    // User-interface thread, outside the host's calls (the timer), as a listed delivery: hands the
    // pending flags to the host's component handler; with no handler yet they stay pending.
    void deliver() noexcept;
    // The timer's way in, once the platform has found this instance and listed the delivery in
    // _deliveries: delivers unless the owner is already being destroyed, and ends the delivery.
    void fire(HostCallTracker::Call& call) noexcept;

    VST3Client* _owner;
    std::atomic<int32> _pending{0};
    // The thread whose later calls deliver (the one that asked last), null while the platform
    // delivers on a loop of the host's.
    std::atomic<const void*> _callThread{nullptr};
    std::atomic<int32> _callDeliveries{0}; // deliverAtHostCall calling the host now
    HostCallTracker _deliveries; // closed from stop until a host object is offered again
    Platform* _platform = nullptr;
};

} // namespace nemra::vst3
