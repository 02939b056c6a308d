// Linux: a timer on the run loop the host lends, registered on the first request and kept until
// stop (unregistering from inside a timer callback is not something every host allows).

#include <atomic>

#include "nemra/core/nogc.h"
#include "nemra/core/sync.h"
#include "nemra/vst3/client.h"
#include "nemra/vst3/deferred.h"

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
            DeliveryGate::Pass pass;
            while (busy.test_and_set(std::memory_order_acquire))
            {
            }
            DeferredRestart* t = target;
            const bool entered = t != nullptr && t->pending() != 0 && t->_gate.enter(pass);
            busy.clear(std::memory_order_release);
            if (entered)
                t->fire(pass);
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

    UncheckedMutex lock;
    IRunLoop* runLoop = nullptr;
    Timer* timer = nullptr; // registered with runLoop while not null

    // Under the lock, which no timer of ours ever takes: a host whose loop holds a lock of its own
    // while it runs timers cannot wait here on a delivery.
    void arm(DeferredRestart* owner) noexcept
    {
        if (runLoop == nullptr || timer != nullptr)
            return;
        Timer* t = mallocNew<Timer>(owner);
        if (runLoop->registerTimer(t, kTimerMilliseconds) == kResultOk)
            timer = t;
        else
        {
            t->forget();
            t->release();
        }
    }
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
    _pending.fetch_or(flags, std::memory_order_acq_rel);
    _platform->lock.lock();
    _platform->arm(this);
    _platform->lock.unlock();
}

void DeferredRestart::offerRunLoop(FUnknown* host) noexcept
{
    if (host == nullptr)
        return;
    _gate.open();
    _platform->lock.lock();
    if (_platform->runLoop == nullptr)
    {
        void* obj = nullptr;
        if (host->queryInterface(iidIRunLoop.data(), &obj) == kResultOk && obj != nullptr)
            _platform->runLoop = static_cast<IRunLoop*>(obj);
    }
    // What was asked before the host lent its run loop goes out now.
    if (pending() != 0)
        _platform->arm(this);
    _platform->lock.unlock();
}

void DeferredRestart::stop() noexcept
{
    _platform->lock.lock();
    Platform::Timer* timer = _platform->timer;
    IRunLoop* runLoop = _platform->runLoop;
    _platform->timer = nullptr;
    _platform->runLoop = nullptr;
    _pending.store(0, std::memory_order_release);
    _platform->lock.unlock();

    // Outside the lock: a delivery running meanwhile may call into the host, and the host back into
    // this instance (a request of its own), while the run loop waits for that delivery.
    if (timer != nullptr)
    {
        runLoop->unregisterTimer(timer);
        timer->forget();
    }
    _gate.close();
    if (timer != nullptr)
        timer->release();
    if (runLoop != nullptr)
        runLoop->release();
}

} // namespace nemra::vst3
