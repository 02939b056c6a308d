// Transforming and analysing must not allocate. On glibc (without sanitizers, which own malloc) the
// test program takes over malloc, calloc and realloc and counts the calls made while a flag is up.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "nemra/dsp/spectrum.h"

#if defined(__GLIBC__) && !defined(NEMRA_SANITIZED) && !defined(_WIN32)
#define NEMRA_COUNT_ALLOCATIONS 1

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

extern "C" void* malloc(size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    if (counting)
        ++allocations;
    return __libc_realloc(p, size);
}
#endif

TEST(DspAllocations, TransformAndAnalysisAllocateNothing)
{
#ifndef NEMRA_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted on glibc builds without sanitizers";
#else
    nemra::FFTAnalyzer analyzer;
    analyzer.initialize(256, 512, 16, {nemra::hamming, nemra::periodic, 0.0f}, true);
    nemra::RFFT fft;
    fft.initialize(1024);
    std::vector<float> input(1024, 0.25f);
    std::vector<nemra::Complexf> bins(513);

    // The seam works: an allocation made here is seen.
    counting = true;
    void* volatile probe = malloc(16);
    counting = false;
    free(probe);
    ASSERT_EQ(allocations, 1);

    // The batched path: a window that fills the transform.
    nemra::FFTAnalyzer batched;
    batched.initialize(256, 256, 16, {nemra::hamming, nemra::periodic, 0.0f}, false);
    std::vector<float> weights(129, 1.0f);

    allocations = 0;
    counting = true;
    int spectra = 0;
    for (int i = 0; i < 2000; ++i)
        spectra += analyzer.feed(static_cast<float>(i % 7), bins.data()) ? 1 : 0;
    fft.forwardTransform(input.data(), bins.data());
    for (int i = 0; i < 2000; ++i)
        spectra += batched.feed(static_cast<float>(i % 7), bins.data()) ? 1 : 0;
    auto onGroup = [&](const float*, int, int, int spectraInGroup) { spectra += spectraInGroup; };
    for (int block = 0; block < 4; ++block)
    {
        for (float x : input)
            batched.feedBatched(x, weights.data(), onGroup);
        batched.finishBatch(weights.data(), onGroup);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(spectra, 300);
#endif
}
