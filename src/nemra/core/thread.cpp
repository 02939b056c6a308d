// The worker pool. Threads themselves and the processor count are in the platform files.

#include "nemra/core/thread.h"

#include <cstdlib>
#include <new>

#include "nemra/core/nogc.h"

namespace nemra {

// For example, numThreads 0, maxThreads 8 and reportedProcessors 16 give 16, capped to 8.
// numThreads 3 ignores the reported count. numThreads 0 with reportedProcessors 0 gives 1.
int threadPoolWorkerCount(int numThreads, int maxThreads, int reportedProcessors) noexcept
{
    int n = numThreads > 0 ? numThreads : reportedProcessors;
    // A system that cannot tell its processor count still gets one worker: a pool without workers
    // would never finish a step of two or more tasks.
    if (n < 1)
        n = 1;
    if (maxThreads > 0 && n > maxThreads)
        n = maxThreads;
    return n;
}

ThreadPool::ThreadPool(int numThreads, int maxThreads, size_t stackSize) noexcept
{
    _workLock.create();
    _workCondition.create();
    _finishLock.create();
    _finishCondition.create();

    // The processor count is queried only when numThreads is 0, the one case where it is used.
    const int n = threadPoolWorkerCount(numThreads, maxThreads, numThreads > 0 ? 0 : reportedProcessorCount());
    // This is raw memory: the Threads are built in place with placement new and torn down by
    // explicit destructor calls and free. The array never moves, as a running Thread requires.
    void* block = std::malloc(sizeof(Thread) * static_cast<size_t>(n));
    if (block == nullptr)
        onOutOfMemory();
    _workers = static_cast<Thread*>(block);
    _workerCount = n;
    for (int i = 0; i < n; ++i)
    {
        // Each worker gets the pool as its context, so the pool must outlive the workers; the
        // destructor joins them before releasing anything.
        Thread* t = ::new (static_cast<void*>(_workers + i)) Thread(ThreadEntry{&ThreadPool::workerThreadFunc, this}, stackSize);
        t->start();
    }
}

ThreadPool::~ThreadPool() noexcept
{
    if (_workers != nullptr && _workerCount != 0)
    {
        // Setting _stop under _workLock means a worker between its test of _stop and its wait
        // cannot miss the flag and the notifyAll.
        _workLock.lock();
        _stop = true;
        _workLock.unlock();
        _workCondition.notifyAll();
        // Every worker is joined before the Thread records and the locks they use are destroyed.
        for (int i = 0; i < _workerCount; ++i)
            _workers[i].join();
        for (int i = 0; i < _workerCount; ++i)
            _workers[i].~Thread();
        std::free(_workers);
        _workers = nullptr;
        _workerCount = 0;
    }
    _finishCondition.destroy();
    _finishLock.destroy();
    _workCondition.destroy();
    _workLock.destroy();
}

void ThreadPool::workerThreadFunc(void* context) noexcept
{
    ThreadPool& pool = *static_cast<ThreadPool*>(context);
    for (;;)
    {
        pool._workLock.lock();
        int32_t i;
        ThreadPoolTask task;
        for (;;)
        {
            // Indices are handed out under _workLock, so each index of a step goes to exactly one
            // worker.
            i = pool._nextTaskIndex;
            if (i < pool._taskCount)
            {
                pool._nextTaskIndex = i + 1;
                task = pool._task;
                break;
            }
            // The remaining tasks of a step are still taken when the stop flag is set.
            if (pool._stop)
            {
                pool._workLock.unlock();
                return;
            }
            pool._workCondition.wait(pool._workLock);
        }
        pool._workLock.unlock();

        // The task runs with no lock held, so tasks run in parallel.
        task(i);

        pool._finishLock.lock();
        // The count is kept under _finishLock, the same lock waitForCompletion holds while testing
        // it.
        ++pool._finishedTaskCount;
        pool._finishLock.unlock();
        pool._finishCondition.notifyOne();
    }
}

void ThreadPool::parallelForAsync(int count, ThreadPoolTask task) noexcept
{
    if (count <= 0)
        return;

    // The step is reset under _workLock so a worker never sees a new task paired with an old
    // count.
    _workLock.lock();
    _task = task;
    _taskCount = count;
    _nextTaskIndex = 0;
    _finishedTaskCount = 0;
    _workLock.unlock();

    // Wake only as many workers as there are tasks.
    if (count < _workerCount)
    {
        for (int i = 0; i < count; ++i)
            _workCondition.notifyOne();
    }
    else
    {
        _workCondition.notifyAll();
    }
    _stepInFlight = true;
}

void ThreadPool::waitForCompletion() noexcept
{
    if (!_stepInFlight)
        return;
    _finishLock.lock();
    // The loop re-tests after each wake-up. For example, with count 5 it returns only once all
    // five tasks have reported.
    while (_finishedTaskCount < _taskCount)
        _finishCondition.wait(_finishLock);
    _stepInFlight = false;
    _finishLock.unlock();
}

void ThreadPool::parallelFor(int count, ThreadPoolTask task) noexcept
{
    // A single task runs on the caller without touching pool state or waking any worker.
    if (count == 1)
    {
        task(0);
        return;
    }
    parallelForAsync(count, task);
    waitForCompletion();
}

} // namespace nemra
