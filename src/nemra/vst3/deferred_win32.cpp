// Windows: a thread timer on the message loop of the thread that asked. The loop dispatches it after
// the host's call has returned; the timer ends itself on the first tick. A thread without a message
// loop never ticks: its request waits for a later one from a thread that has one. Flags that the tick
// finds without a component handler wait for the host to set one, on whose thread a new timer goes.
// The thread that asked need not be the one that stops: stopping waits for a delivery that has begun.

#include <windows.h>

#include <atomic>

#include "nemra/core/nogc.h"
#include "nemra/core/vec.h"
#include "nemra/vst3/client.h"
#include "nemra/vst3/deferred.h"

namespace nemra::vst3 {

struct DeferredRestart::Platform
{
    UINT_PTR timer = 0; // armed, under the table's lock
    DWORD thread = 0;

    struct Entry
    {
        UINT_PTR timer;
        DeferredRestart* target;
    };

    // Thread timers carry no pointer of ours: their identifiers lead to their instances here.
    static std::atomic_flag tableBusy;
    static Vec<Entry>& table() noexcept
    {
        static Vec<Entry> entries;
        return entries;
    }
    static void lockTable() noexcept
    {
        while (tableBusy.test_and_set(std::memory_order_acquire))
            Sleep(0);
    }
    static void unlockTable() noexcept { tableBusy.clear(std::memory_order_release); }

    // Under the table's lock: the entry of a timer, forgotten; null when there is none.
    static DeferredRestart* take(UINT_PTR timer) noexcept
    {
        Vec<Entry>& t = table();
        for (size_t i = 0; i < t.length(); ++i)
            if (t[i].timer == timer)
            {
                DeferredRestart* target = t[i].target;
                t.removeBySwap(i);
                target->_platform->timer = 0;
                return target;
            }
        return nullptr;
    }

    // A timer on the calling thread's loop, unless one is armed already.
    static void arm(DeferredRestart* target) noexcept
    {
        lockTable();
        if (target->_platform->timer == 0)
        {
            if (UINT_PTR id = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &onTimer))
            {
                target->_platform->timer = id;
                target->_platform->thread = GetCurrentThreadId();
                table().pushBack(Entry{id, target});
            }
        }
        unlockTable();
    }

    static void CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD) noexcept
    {
        KillTimer(nullptr, timer);
        HostCallTracker::Call call;
        lockTable();
        DeferredRestart* target = take(timer);
        const bool entered = target != nullptr && target->_deliveries.tryEnter(call);
        unlockTable();
        if (entered)
            target->fire(call);
    }
};

std::atomic_flag DeferredRestart::Platform::tableBusy = ATOMIC_FLAG_INIT;

DeferredRestart::DeferredRestart(VST3Client* owner) noexcept : _owner(owner)
{
    _platform = mallocNew<Platform>();
}

DeferredRestart::~DeferredRestart() noexcept
{
    stop();
    destroyAndFree(_platform);
}

void DeferredRestart::request(int32 flags) noexcept
{
    _pending.fetch_or(flags, std::memory_order_acq_rel);
    Platform::arm(this);
}

void DeferredRestart::offerRunLoop(FUnknown* host) noexcept
{
    if (host == nullptr)
        return;
    _deliveries.open();
    // Flags that a tick found without a handler wait for this one: its thread's loop delivers them.
    if (pending() != 0)
        Platform::arm(this);
}

void DeferredRestart::stop() noexcept
{
    Platform::lockTable();
    if (const UINT_PTR id = _platform->timer)
    {
        Platform::take(id);
        // A thread timer can only be ended by its own thread; one left on another thread ticks once
        // more and finds no instance.
        if (_platform->thread == GetCurrentThreadId())
            KillTimer(nullptr, id);
    }
    _pending.store(0, std::memory_order_release);
    Platform::unlockTable();
    _deliveries.close();
}

} // namespace nemra::vst3
