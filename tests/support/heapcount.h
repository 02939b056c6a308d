#pragma once
// Heap calls of one thread, as a host's audio thread makes them: in the test program and in every
// plug-in library it loads. Programs built with heapcount.cpp (nemra_count_heap_calls) see them, with
// or without a sanitizer; a Windows build does not (its libraries bring their own allocator), and says
// so.

namespace testsupport {

// True when the program counts heap calls.
bool heapCallsVisible();

// Counts malloc, calloc, realloc, free and the aligned allocations (operator new goes through them)
// made on the thread that made this object, from its construction on. One at a time per thread.
class ThreadHeapCalls
{
public:
    ThreadHeapCalls();
    ~ThreadHeapCalls();
    ThreadHeapCalls(const ThreadHeapCalls&) = delete;
    ThreadHeapCalls& operator=(const ThreadHeapCalls&) = delete;

    long count() const { return _count; }

private:
    long _count = 0;
};

} // namespace testsupport
