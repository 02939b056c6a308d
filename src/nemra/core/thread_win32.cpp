// Windows threads and the processor count.

#include "nemra/core/thread.h"

#include <windows.h>
#include <process.h>

#include "nemra/core/nogc.h"

namespace nemra {

namespace {

// _beginthreadex requires the __stdcall convention and the unsigned return type. The argument is
// the Thread's own _entry, which is why the record must not move.
unsigned __stdcall windowsThreadEntryPoint(void* entryAddress)
{
    const ThreadEntry* entry = static_cast<const ThreadEntry*>(entryAddress);
    entry->function(entry->context);
    return 0;
}

HANDLE handleOf(uintptr_t h) noexcept
{
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

Thread::~Thread() noexcept
{
    // Closing the handle of a thread that was never joined does not stop that thread.
    if (_started)
        CloseHandle(handleOf(_handle));
}

void Thread::start() noexcept
{
    // _beginthreadex takes the stack size as an unsigned value.
    if (_stackSize > 0xFFFFFFFFu)
        fatalStop("thread stack size out of range");
    unsigned id = 0;
    // The thread is created suspended and resumed only after its handle and _started have been
    // stored in the record.
    const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(_stackSize), &windowsThreadEntryPoint, &_entry,
                                       CREATE_SUSPENDED, &id);
    if (h == 0)
        fatalStop("_beginthreadex failed");
    _handle = h;
    _started = true;
    if (ResumeThread(handleOf(h)) == static_cast<DWORD>(-1))
        fatalStop("ResumeThread failed");
}

void Thread::join() noexcept
{
    if (!_started)
        return;
    if (WaitForSingleObject(handleOf(_handle), INFINITE) != WAIT_OBJECT_0)
        fatalStop("WaitForSingleObject failed on a thread");
    // The handle is closed here and _started cleared, so the destructor does not close it a second
    // time.
    CloseHandle(handleOf(_handle));
    _started = false;
    _handle = 0;
}

int reportedProcessorCount() noexcept
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The processor count is clamped to the range of int.
    return info.dwNumberOfProcessors > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(info.dwNumberOfProcessors);
}

} // namespace nemra
