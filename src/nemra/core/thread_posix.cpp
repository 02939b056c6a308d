// POSIX threads and the processor count.

#include "nemra/core/thread.h"

#include <cstring>

#include <pthread.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include "nemra/core/nogc.h"

namespace nemra {

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread handle must fit the record");

namespace {

// pthread_t is an integer on Linux and a pointer on macOS.
uintptr_t toHandle(pthread_t thread) noexcept
{
    uintptr_t h = 0;
    std::memcpy(&h, &thread, sizeof thread);
    return h;
}

pthread_t fromHandle(uintptr_t h) noexcept
{
    pthread_t thread;
    std::memcpy(&thread, &h, sizeof thread);
    return thread;
}

} // namespace

extern "C" {
static void* posixThreadEntryPoint(void* entryAddress)
{
    const ThreadEntry* entry = static_cast<const ThreadEntry*>(entryAddress);
    entry->function(entry->context);
    return nullptr;
}
}

Thread::~Thread() noexcept
{
    // A thread that was started but never joined runs on by itself.
    if (_started)
        pthread_detach(fromHandle(_handle));
}

void Thread::start() noexcept
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        fatalStop("pthread_attr_init failed");
    if (_stackSize != 0 && pthread_attr_setstacksize(&attr, _stackSize) != 0)
        fatalStop("pthread_attr_setstacksize failed");
    pthread_t thread;
    if (pthread_create(&thread, &attr, &posixThreadEntryPoint, &_entry) != 0)
        fatalStop("pthread_create failed");
    pthread_attr_destroy(&attr);
    _handle = toHandle(thread);
    _started = true;
}

void Thread::join() noexcept
{
    if (!_started)
        return;
    if (pthread_join(fromHandle(_handle), nullptr) != 0)
        fatalStop("pthread_join failed");
    _started = false;
    _handle = 0;
}

int reportedProcessorCount() noexcept
{
#if defined(__APPLE__)
    // Physical cores: hyper-threads add little to the editor's drawing.
    int32_t cores = 0;
    size_t size = sizeof cores;
    if (sysctlbyname("machdep.cpu.core_count", &cores, &size, nullptr, 0) != 0)
        return 0;
    return cores;
#else
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n <= 0)
        return 0;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
#endif
}

} // namespace nemra
