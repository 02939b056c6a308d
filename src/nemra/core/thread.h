#pragma once
// Threads and the worker pool.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nemra/core/sync.h"

namespace nemra {

// A callback with its context.
struct ThreadEntry
{
    void (*function)(void* context) = nullptr;
    void* context = nullptr;
};

// One thread; the record must not move while its thread runs. A started thread is joined by its owner.
class Thread
{
public:
    Thread() noexcept = default;
    Thread(ThreadEntry entry, size_t stackSize = 0) noexcept : _entry(entry), _stackSize(stackSize) {}
    ~Thread() noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start() noexcept;
    void join() noexcept;

private:
    ThreadEntry _entry;
    size_t _stackSize = 0;
    uintptr_t _handle = 0;
    bool _started = false;
};

// Logical or physical processor count as the platform reports it (0 when it cannot tell).
int reportedProcessorCount() noexcept;

// Worker count for a pool: numThreads 0 means the reported processor count; maxThreads 0 means no cap.
// Never below 1, so that a step of several tasks always finishes.
int threadPoolWorkerCount(int numThreads, int maxThreads, int reportedProcessors) noexcept;

// A task of a parallel step: called with the task index.
struct ThreadPoolTask
{
    void (*function)(void* context, int index) = nullptr;
    void* context = nullptr;
    void operator()(int i) const { function(context, i); }
};

class ThreadPool
{
public:
    ThreadPool(int numThreads = 0, int maxThreads = 0, size_t stackSize = 0) noexcept;
    virtual ~ThreadPool() noexcept;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs task(i) for i in 0 .. count-1 and returns when all have finished. count 1 runs on the caller.
    virtual void parallelFor(int count, ThreadPoolTask task) noexcept;
    // Starts the step without waiting; call waitForCompletion before the next one.
    virtual void parallelForAsync(int count, ThreadPoolTask task) noexcept;
    virtual void waitForCompletion() noexcept;

    int numWorkers() const noexcept { return _workerCount; }

    // Convenience for lambdas: the callable lives on the caller's stack for the whole step.
    template <class F>
    void parallelFor(int count, F&& f) noexcept
    {
        using Fn = std::remove_reference_t<F>;
        void* context = const_cast<void*>(static_cast<const void*>(&f));
        parallelFor(count, ThreadPoolTask{[](void* c, int i) { (*static_cast<Fn*>(c))(i); }, context});
    }

private:
    static void workerThreadFunc(void* pool) noexcept;

    Thread* _workers = nullptr;
    int _workerCount = 0;
    UncheckedMutex _workLock;
    ConditionVariable _workCondition;
    UncheckedMutex _finishLock;
    ConditionVariable _finishCondition;
    ThreadPoolTask _task;
    int32_t _taskCount = 0;
    int32_t _nextTaskIndex = 0;
    int32_t _finishedTaskCount = 0;
    bool _stop = false;
    bool _stepInFlight = false;
};

} // namespace nemra
