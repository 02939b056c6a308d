// Proves that the audio path allocates nothing. The test program is linked with
// -Wl,--wrap=malloc,--wrap=realloc,--wrap=calloc,--wrap=free: every call of these from code linked
// statically into it (the engine, nemra, and on Windows the C++ runtime too) lands here first. Global
// operator new and delete are replaced to go through malloc and free, so that the C++ runtime's
// allocations are seen where it is a shared library.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "harness.h"
#include "planar.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

} // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_realloc(void* p, size_t size);
void* __real_calloc(size_t n, size_t size);
void __real_free(void* p);

void* __wrap_malloc(size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}

void* __wrap_realloc(void* p, size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_realloc(p, size);
}

void* __wrap_calloc(size_t n, size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(n, size);
}

void __wrap_free(void* p)
{
    if (gCounting.load(std::memory_order_relaxed) && p != nullptr)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    __real_free(p);
}
}

void* operator new(size_t size)
{
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace quiltra {
namespace {

struct Counting
{
    Counting()
    {
        gAllocations.store(0);
        gCounting.store(true);
    }
    ~Counting() { gCounting.store(false); }
    long count() const { return gAllocations.load(); }
};

TEST(QuiltraAllocation, TheCounterSeesEveryWay)
{
    // Through volatile pointers, so that the compiler cannot drop the pairs.
    void* (*volatile allocate)(size_t) = std::malloc;
    void* (*volatile reallocate)(void*, size_t) = std::realloc;
    void* (*volatile clear)(size_t, size_t) = std::calloc;
    void (*volatile release)(void*) = std::free;
    void* (*volatile makeObject)(size_t) = ::operator new;
    void (*volatile endObject)(void*) noexcept = ::operator delete;
    long seen = 0;
    {
        Counting c;
        void* a = allocate(16);
        a = reallocate(a, 64);
        release(a);
        void* b = clear(2, 8);
        release(b);
        void* d = makeObject(4);
        endObject(d);
        seen = c.count();
    }
    EXPECT_EQ(seen, 7);
}

TEST(QuiltraAllocation, ProcessingAllocatesNothing)
{
    const test::Channels in = test::drums(44100, 1.0);
    for (int channels : {1, 2})
    {
        test::Made<test::ClientWithEditor> c(44100, channels);
        c->installGraphics(c->createGraphics());
        test::Channels src(static_cast<size_t>(channels), in[0]);
        test::Channels out(static_cast<size_t>(channels), std::vector<float>(in[0].size()));
        const std::vector<float> zeros(512, 0.0f);
        long seen = 0;
        {
            Counting counting;
            size_t pos = 0;
            int round = 0;
            for (int block : {1, 7, 333, 512, 4096, 64, 1000})
            {
                // Parameter changes between blocks: a new weighting, clip, output and dry gains. Not
                // counted: the framework's parameters are not the processing.
                gCounting.store(false);
                c->param(paramWeighting)->setFromHost((round % 3) * 0.5);
                c->param(paramGainClip)->setFromHost(round % 2);
                c->param(paramOutput)->setFromHost(0.3 + 0.1 * round);
                c->param(paramDryMix)->setFromHost(0.1 * round);
                c->param(paramRelRatio)->setFromHost(0.1 * round);
                gCounting.store(true);
                ++round;
                for (int k = 0; k < 4 && pos < in[0].size(); ++k)
                {
                    const int m = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in[0].size() - pos));
                    float* ins[2] = {src[0].data() + pos, channels == 2 ? src[1].data() + pos : nullptr};
                    float* outs[2] = {out[0].data() + pos, channels == 2 ? out[1].data() + pos : nullptr};
                    c->processAudioFromHost(ins, outs, m, nemra::TimeInfo());
                    pos += static_cast<size_t>(m);
                }
            }
            // And through the silent path.
            for (int k = 0; k < 200; ++k)
            {
                float* ins[2] = {const_cast<float*>(zeros.data()), const_cast<float*>(zeros.data())};
                float* outs[2] = {out[0].data(), channels == 2 ? out[1].data() : nullptr};
                c->processAudioFromHost(ins, outs, 512, nemra::TimeInfo());
            }
            seen = counting.count();
        }
        EXPECT_EQ(seen, 0) << channels;
        EXPECT_GE(c->silentFrames(), c->silenceThreshold());
        EXPECT_GT(c->editor()->calls, 200);
    }
}

// Settings changed while only exact zeros came since the reset restart the processing's histories on
// the audio thread: before and after the processing switched itself off in the silence.
TEST(QuiltraAllocation, RestartingOnChangesInTheFirstSilenceAllocatesNothing)
{
    test::Made<> c(44100, 2);
    const std::vector<float> zeros(512, 0.0f);
    std::vector<float> l(512), r(512);
    auto block = [&] {
        float* ins[2] = {const_cast<float*>(zeros.data()), const_cast<float*>(zeros.data())};
        float* outs[2] = {l.data(), r.data()};
        c->processAudioFromHost(ins, outs, 512, nemra::TimeInfo());
    };
    long seen = 0;
    {
        Counting counting;
        for (int round = 0; round < 3; ++round)
        {
            // 20 blocks: still processing; 200: past the silence threshold.
            for (int blocks : {20, 200})
            {
                for (int k = 0; k < blocks; ++k)
                    block();
                EXPECT_EQ(c->silentFrames() >= c->silenceThreshold(), blocks == 200);
                gCounting.store(false);
                c->param(paramGain)->setFromHost(0.3 + 0.1 * round + (blocks == 200 ? 0.05 : 0.0));
                c->param(paramWeighting)->setFromHost(round * 0.5);
                gCounting.store(true);
                block();
                EXPECT_EQ(c->silentFrames(), 512); // started again
            }
        }
        seen = counting.count();
    }
    EXPECT_EQ(seen, 0);
}

} // namespace
} // namespace quiltra

namespace quiltra {
namespace {

// With the real editor installed, the audio path allocates only when a slice is longer than every
// slice before it (the gain display's staging buffer); the engine's slices are at most 512 frames.
TEST(QuiltraAllocation, ProcessingWithTheEditorAllocatesOnlyForALongerSlice)
{
    const test::Channels in = test::drums(44100, 1.0);
    test::Made<> c(44100, 2);
    c->installGraphics(c->createGraphics());
    std::vector<float> l(in[0].size()), r(in[0].size());
    auto run = [&](size_t pos, int frames) {
        float* outs[2] = {l.data() + pos, r.data() + pos};
        c->processAudioFromHost(testsupport::channelsAt(in, pos), outs, frames, nemra::TimeInfo());
    };
    long first = 0, later = 0;
    {
        Counting counting;
        run(0, 512); // the staging buffer grows once, to a full slice
        first = counting.count();
    }
    {
        Counting counting;
        size_t pos = 512;
        for (int block : {1, 7, 333, 512, 4096, 64, 1000})
        {
            const int m = static_cast<int>(std::min<size_t>(size_t(block), in[0].size() - pos));
            run(pos, m);
            pos += size_t(m);
        }
        later = counting.count();
    }
    EXPECT_LE(first, 1);
    EXPECT_EQ(later, 0);
}

} // namespace
} // namespace quiltra
