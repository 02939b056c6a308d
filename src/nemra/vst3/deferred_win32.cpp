// Windows: a thread timer on the message loop of each thread that asks, unless the instance has one
// on that thread already. The loop dispatches it after the host's call has returned. A tick delivers
// everything pending and ends its own timer only: a timer can be ended only on its own thread, so the
// instance's timers on other threads stay listed, and a thread that asks again finds its timer still
// set instead of setting one more. A thread without a message loop never ticks: its request goes out
// with a later one from a thread that has one, and its one timer stays listed until the instance
// goes, or is forgotten once the thread has ended. Flags that the tick finds without a component
// handler wait for the host to set one, on whose thread a new timer goes. The thread that asked need
// not be the one that stops: stopping waits for a delivery that has begun.

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "nemra/core/vec.h"
#include "nemra/vst3/client.h"
#include "nemra/vst3/deferred.h"
#include "nemra/vst3/hostcalls.h"

namespace nemra::vst3 {

struct DeferredRestart::Platform
{
    struct Entry
    {
        UINT_PTR timer;
        uint64_t thread;     // the thread whose loop runs it (thisThread)
        HANDLE threadHandle; // signalled once that thread, and the timer with it, has ended; may be null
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

    // The calling thread's number, which no later thread gets (Windows hands a thread's identifier
    // to a new thread once it has ended, and a timer left on the old one is gone with it).
    static uint64_t thisThread() noexcept
    {
        static std::atomic<uint64_t> last{0};
        thread_local uint64_t number = 0;
        if (number == 0)
            number = last.fetch_add(1, std::memory_order_relaxed) + 1;
        return number;
    }

    // Under the table's lock: the entry goes, and its timer too when it is the calling thread's. A
    // timer left on another thread ticks once more, if ever, and finds no instance.
    static void remove(size_t i, uint64_t self) noexcept
    {
        Vec<Entry>& t = table();
        if (t[i].thread == self)
            KillTimer(nullptr, t[i].timer);
        if (t[i].threadHandle != nullptr)
            CloseHandle(t[i].threadHandle);
        t.removeBySwap(i);
    }

    // Under the table's lock: the timers of target, those of the calling thread only or all of them.
    static void forget(DeferredRestart* target, bool everyThread) noexcept
    {
        Vec<Entry>& t = table();
        const uint64_t self = thisThread();
        for (size_t i = t.length(); i-- > 0;)
            if (t[i].target == target && (everyThread || t[i].thread == self))
                remove(i, self);
    }

    // Under the table's lock: the entries of threads that have ended, whose timers went with them.
    static void forgetEndedThreads() noexcept
    {
        Vec<Entry>& t = table();
        for (size_t i = t.length(); i-- > 0;)
            if (t[i].threadHandle != nullptr && WaitForSingleObject(t[i].threadHandle, 0) == WAIT_OBJECT_0)
                remove(i, 0);
    }

    // A timer on the calling thread's loop, unless the instance has one there.
    static void arm(DeferredRestart* target) noexcept
    {
        const uint64_t self = thisThread();
        lockTable();
        bool armed = false;
        for (const Entry& e : table())
            armed = armed || (e.target == target && e.thread == self);
        if (!armed)
        {
            forgetEndedThreads();
            if (UINT_PTR id = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &onTimer))
            {
                HANDLE h = nullptr;
                if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, SYNCHRONIZE,
                                     FALSE, 0))
                    h = nullptr;
                table().pushBack(Entry{id, self, h, target});
            }
        }
        unlockTable();
    }

    static void CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD) noexcept
    {
        KillTimer(nullptr, timer);
        HostCallTracker::Call call;
        lockTable();
        DeferredRestart* target = nullptr;
        Vec<Entry>& t = table();
        for (size_t i = t.length(); i-- > 0;)
            if (t[i].timer == timer)
            {
                target = t[i].target;
                remove(i, thisThread());
            }
        const bool entered = target != nullptr && target->pending() != 0 && target->_deliveries.tryEnter(call);
        unlockTable();
        if (entered)
            target->fire(call);
    }
};

std::atomic_flag DeferredRestart::Platform::tableBusy = ATOMIC_FLAG_INIT;

// Nothing of an instance's own: its timers are in the table.
DeferredRestart::DeferredRestart(VST3Client* owner) noexcept : _owner(owner) {}

DeferredRestart::~DeferredRestart() noexcept
{
    stop();
    // The timers left on other threads find no instance when they tick.
    Platform::lockTable();
    Platform::forget(this, true);
    Platform::unlockTable();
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
    // Only this thread's timer can be ended here: those on other threads stay listed, to be found
    // again when their thread asks after a new offer, and tick into a closed delivery meanwhile.
    Platform::lockTable();
    Platform::forget(this, false);
    _pending.store(0, std::memory_order_release);
    Platform::unlockTable();
    _deliveries.close();
}

} // namespace nemra::vst3
