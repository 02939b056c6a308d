#include "nemra/core/vec.h"

#include <cstdint>

namespace nemra {

namespace {

// Carves an aligned block of `size` usable bytes out of a fresh system block of size + slack bytes.
void* makeAlignedBlock(size_t size, size_t alignment) noexcept
{
    const size_t slack = alignment + 2 * sizeof(size_t) - 1;
    if (size > SIZE_MAX - slack)
        onOutOfMemory();
    void* raw = std::malloc(size + slack);
    if (raw == nullptr)
        onOutOfMemory();
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + slack) & ~(uintptr_t(alignment) - 1);
    size_t* header = reinterpret_cast<size_t*>(aligned);
    header[-1] = reinterpret_cast<size_t>(raw);
    header[-2] = size;
    return reinterpret_cast<void*>(aligned);
}

void* systemBlockOf(void* p) noexcept
{
    return reinterpret_cast<void*>(reinterpret_cast<size_t*>(p)[-1]);
}

} // namespace

void* alignedRealloc(void* p, size_t size, size_t alignment) noexcept
{
    if (alignment == 1)
        return std::realloc(p, size);
    if (p == nullptr)
        return makeAlignedBlock(size, alignment);

    const size_t request = size + alignment + 2 * sizeof(size_t) - 1;
    const size_t recorded = alignedBlockSize(p);
    // Reuse when the recorded size covers the whole request and is not more than four times too big.
    if (request <= recorded && recorded / 4 < request)
        return p;

    void* fresh = makeAlignedBlock(size, alignment);
    std::memcpy(fresh, p, recorded < size ? recorded : size);
    std::free(systemBlockOf(p));
    return fresh;
}

void alignedRelease(void* p, size_t alignment) noexcept
{
    if (p == nullptr)
        return;
    if (alignment == 1)
        std::free(p);
    else
        std::free(systemBlockOf(p));
}

} // namespace nemra
