#pragma once
// Restart requests the plug-in owes its host (restartComponent flags: values changed, latency
// changed), delivered after the host's own call has returned. A host may hold a lock across any call
// into the plug-in (setParamNormalized, setState, setupProcessing...) and take the same lock again
// inside restartComponent: asking from inside such a call waits on itself for ever. A request is
// therefore only remembered, and delivered from the user-interface thread's own loop: a timer on the
// requesting thread's message loop on Windows, a timer on the run loop the host lends on Linux. A
// host that lends no run loop (Linux) is never asked; it learns the values when it next reads them.

#include <atomic>
#include <cstdint>

#include "nemra/vst3/abi.h"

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
    // delivery. Never calls the component handler.
    void request(int32 flags) noexcept;
    // Control thread: a host object that may lend its run loop (the context given to initialize, the
    // component handler). The first one that does is kept until stop.
    void offerRunLoop(FUnknown* host) noexcept;
    // Control thread: forgets what is pending, takes the timer back and lets go of the run loop.
    void stop() noexcept;

    // User-interface thread, outside the host's calls (the timer): hands the pending flags to the
    // host's component handler.
    void deliver() noexcept;
    int32 pending() const noexcept { return _pending.load(std::memory_order_acquire); }

private:
    struct Platform;
    // The timer's way in: delivers unless the owner is already being destroyed.
    void fire() noexcept;

    VST3Client* _owner;
    std::atomic<int32> _pending{0};
    Platform* _platform = nullptr;
};

} // namespace nemra::vst3
