// Linux: a timer on the run loop the host lends, registered when the host lends it and kept until
// stop (unregistering from inside a timer callback is not something every host allows). A request
// only marks its flags: the timer finds them on its next tick, so that no request calls the host.
// A host may lend its loop only to a plug-in whose editor window it opens (Ardour 7 does); without
// one, a request names its thread, and that thread's next read of a value delivers (deliverAtHostCall).

#include <atomic>

#include "nemra/core/nogc.h"
#include "nemra/core/sync.h"
#include "nemra/vst3/client.h"
#include "nemra/vst3/deferred.h"
#include "nemra/vst3/hostcalls.h"

namespace nemra::vst3 {

namespace {
constexpr TimerInterval kTimerMilliseconds = 10;
} // namespace

struct DeferredRestart::Platform
{
    // The object the run loop calls. It has a count of its own, as the host may hold it past the
    // instance; the instance forgets it at stop.
    struct Timer final : ITimerHandler
    {
        explicit Timer(DeferredRestart* t) noexcept : target(t) {}

        tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override
        {
            if (obj == nullptr)
                return kInvalidArgument;
            if (iidITimerHandler.matches(iid) || iidFUnknown.matches(iid))
            {
                addRef();
                *obj = static_cast<ITimerHandler*>(this);
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 NEMRA_VST3_API addRef() override { return uint32(refs.fetch_add(1) + 1); }
        uint32 NEMRA_VST3_API release() override
        {
            int32_t n = refs.fetch_sub(1) - 1;
            if (n == 0)
                destroyAndFree(this);
            return uint32(n);
        }

        // The host's user-interface thread, which need not be the one that stops the timer: the
        // delivery is entered while the instance is still known here, and stopping waits for it.
        void NEMRA_VST3_API onTimer() override
        {
            HostCallTracker::Call call;
            while (busy.test_and_set(std::memory_order_acquire))
            {
            }
            DeferredRestart* t = target;
            const bool entered = t != nullptr && t->pending() != 0 && t->_deliveries.tryEnter(call);
            busy.clear(std::memory_order_release);
            if (entered)
                t->fire(call);
        }

        void forget() noexcept
        {
            while (busy.test_and_set(std::memory_order_acquire))
            {
            }
            target = nullptr;
            busy.clear(std::memory_order_release);
        }

        std::atomic<int32_t> refs{1};
        std::atomic_flag busy = ATOMIC_FLAG_INIT;
        DeferredRestart* target;
    };

    // Under the lock, which is never held while the host is called: the loop's thread may call into
    // this instance from a timer while it holds a lock of the host's own, one that registerTimer and
    // unregisterTimer take on another thread for this very instance.
    UncheckedMutex lock;
    IRunLoop* runLoop = nullptr; // with our reference
    Timer* timer = nullptr;      // registered with runLoop while not null
    bool adopting = false;       // an offer is asking the host for its loop and a timer
    std::atomic<bool> lent{false}; // a timer is registered: requests leave the delivery to it
    uint32_t stops = 0;          // an offer that a stop overtook undoes what it made
};

DeferredRestart::DeferredRestart(VST3Client* owner) noexcept : _owner(owner)
{
    _platform = mallocNew<Platform>();
    _platform->lock.create();
}

DeferredRestart::~DeferredRestart() noexcept
{
    stop();
    destroyAndFree(_platform);
}

void DeferredRestart::request(int32 flags) noexcept
{
    if (!_platform->lent.load(std::memory_order_acquire))
        _callThread.store(callingThread(), std::memory_order_release);
    _pending.fetch_or(flags, std::memory_order_acq_rel);
}

void DeferredRestart::offerRunLoop(FUnknown* host) noexcept
{
    if (host == nullptr)
        return;
    _deliveries.open();
    uint32_t stops = 0;
    {
        MutexLocker g(_platform->lock);
        if (_platform->runLoop != nullptr || _platform->adopting)
            return;
        _platform->adopting = true;
        stops = _platform->stops;
    }

    IRunLoop* runLoop = nullptr;
    void* obj = nullptr;
    if (host->queryInterface(iidIRunLoop.data(), &obj) == kResultOk && obj != nullptr)
        runLoop = static_cast<IRunLoop*>(obj);
    Platform::Timer* timer = nullptr;
    if (runLoop != nullptr)
    {
        // It may tick before it is kept below: what was asked before the host lent its loop goes out
        // then.
        timer = mallocNew<Platform::Timer>(this);
        if (runLoop->registerTimer(timer, kTimerMilliseconds) != kResultOk)
        {
            timer->forget();
            timer->release();
            timer = nullptr;
        }
    }

    bool kept = false;
    {
        MutexLocker g(_platform->lock);
        _platform->adopting = false;
        if (timer != nullptr && _platform->stops == stops)
        {
            _platform->runLoop = runLoop;
            _platform->timer = timer;
            _platform->lent.store(true, std::memory_order_release);
            _callThread.store(nullptr, std::memory_order_release);
            kept = true;
        }
    }
    if (kept)
        return;
    // No timer, or the instance stopped meanwhile: a later offer may try again.
    if (timer != nullptr)
    {
        runLoop->unregisterTimer(timer);
        timer->forget();
        timer->release();
    }
    if (runLoop != nullptr)
        runLoop->release();
}

void DeferredRestart::stop() noexcept
{
    Platform::Timer* timer = nullptr;
    IRunLoop* runLoop = nullptr;
    {
        MutexLocker g(_platform->lock);
        timer = _platform->timer;
        runLoop = _platform->runLoop;
        _platform->timer = nullptr;
        _platform->runLoop = nullptr;
        _platform->lent.store(false, std::memory_order_release);
        _callThread.store(nullptr, std::memory_order_release);
        ++_platform->stops;
        _pending.store(0, std::memory_order_release);
    }

    // A delivery running meanwhile may call into the host, and the host back into this instance, while
    // the run loop waits for that delivery.
    if (timer != nullptr)
    {
        runLoop->unregisterTimer(timer);
        timer->forget();
    }
    _deliveries.close();
    if (timer != nullptr)
        timer->release();
    if (runLoop != nullptr)
        runLoop->release();
}

} // namespace nemra::vst3
