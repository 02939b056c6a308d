#pragma once
// Objects made and ended by hand with the C allocator, the process stop for failures that nothing
// may survive, and opening a web page.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace nemra {

// Stops the process at once, after writing the reason to the error output (and the debugger on
// Windows). Used for out-of-memory and for failed system calls of locks, semaphores and threads.
[[noreturn]] void fatalStop(const char* reason) noexcept;

[[noreturn]] inline void onOutOfMemory() noexcept { fatalStop("out of memory"); }

// Writes a line of debug text (OutputDebugStringA on Windows, the error output elsewhere).
void debugLog(const char* text) noexcept;

// Allocates an object with malloc and constructs it; out of memory stops the process.
template <class T, class... Args>
T* mallocNew(Args&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "mallocNew gives malloc's alignment only");
    void* p = std::malloc(sizeof(T));
    if (p == nullptr)
        onOutOfMemory();
    return ::new (p) T(std::forward<Args>(args)...);
}

// Ends an object made by mallocNew: runs its destructors (most derived first) and frees it.
// Given a reference to a base or an interface, the block of the whole object is freed.
template <class T>
void destroyAndFree(T* p) noexcept
{
    if (p == nullptr)
        return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(p);
    else
        block = p;
    p->~T();
    std::free(block);
}

// Opens an address in the system's web browser and returns at once; reports nothing.
void browseNoGC(const char* address) noexcept;

} // namespace nemra
