// Counts each thread's heap calls. A plain build defines the C allocator's entries in the program
// itself: the dynamic linker binds every library's calls to these (the program comes first), and they
// count and hand over to the C library's own. A sanitizer build keeps the sanitizer's allocator and
// asks it to report every allocation and release. Windows libraries bring their own allocator: those
// builds count nothing.

#include "heapcount.h"

#include <cerrno>
#include <cstddef>

namespace {

// The counter of this thread's ThreadHeapCalls, if one lives. Static TLS: reading it allocates nothing.
thread_local long* tCounter = nullptr;

[[maybe_unused]] inline void seen()
{
    if (tCounter != nullptr)
        ++*tCounter;
}

} // namespace

#if defined(_WIN32)

namespace {
constexpr bool kVisible = false;
void startCounting() {}
} // namespace

#elif defined(NEMRA_SANITIZED)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

constexpr bool kVisible = true;

void onMalloc(const volatile void*, size_t)
{
    seen();
}

void onFree(const volatile void* p)
{
    if (p != nullptr)
        seen();
}

void startCounting()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    (void)installed;
}

} // namespace

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    seen();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size)
{
    seen();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size)
{
    seen();
    return __libc_realloc(p, size);
}

void free(void* p)
{
    if (p != nullptr)
        seen();
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size)
{
    seen();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    seen();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    seen();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
} // extern "C"

namespace {
constexpr bool kVisible = true;
void startCounting() {}
} // namespace

#endif

namespace testsupport {

bool heapCallsVisible()
{
    return kVisible;
}

ThreadHeapCalls::ThreadHeapCalls()
{
    startCounting();
    tCounter = &_count;
}

ThreadHeapCalls::~ThreadHeapCalls()
{
    tCounter = nullptr;
}

} // namespace testsupport
