/*
 * Tests two containers. RingBufferNoGC is a fixed-capacity ring that discards its oldest element
 * when pushed while full; it is checked against a std::deque model, with capacity zero, and with
 * allocations too large to exist. TimedFIFO keeps every subsample-th pushed value. Each read
 * copies the oldest values out and then drops a number of them derived from elapsed time times
 * sample rate, carrying fractions and time debt from one read to the next. ramp builds inputs and
 * peekAll inspects contents without dropping. whileLockedElsewhere holds the FIFO's lock on a
 * second thread, so the tests can show that push and read give up rather than wait.
 */
#include "nemra/core/ringbuf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace nemra {
namespace {

TEST(RingBufferNoGC, FullRingDropsTheOldest)
{
    // Capacity 3: pushing 'd' onto a full a, b, c discards 'a'.
    RingBufferNoGC<char> ring(3);
    for (char c : {'a', 'b', 'c', 'd'})
        ring.pushBack(c);
    ASSERT_EQ(ring.length(), 3u);
    EXPECT_TRUE(ring.isFull());
    EXPECT_EQ(ring[0], 'b');
    EXPECT_EQ(ring[2], 'd');
    EXPECT_EQ(ring.popFront(), 'b');
    // popBack removes the newest element and returns nothing.
    ring.popBack(); // drops d
    ASSERT_EQ(ring.length(), 1u);
    EXPECT_EQ(ring.popFront(), 'c');
    EXPECT_TRUE(ring.isEmpty());
}

TEST(RingBufferNoGC, AgreesWithADequeAcrossWrapAround)
{
    std::mt19937 rng(17);
    RingBufferNoGC<int> ring(5);
    std::deque<int> ref;
    for (int op = 0; op < 2000; ++op)
    {
        const unsigned what = rng() % 3;
        // Pushing whenever the model is empty ensures neither container is ever popped while
        // empty.
        if (what == 0 || ref.empty())
        {
            ring.pushBack(op);
            ref.push_back(op);
            // The model mirrors the ring, which discards its oldest element once it holds 5.
            if (ref.size() > 5)
                ref.pop_front();
        }
        else if (what == 1)
        {
            ASSERT_EQ(ring.popFront(), ref.front());
            ref.pop_front();
        }
        else
        {
            ring.popBack();
            ref.pop_back();
        }
        ASSERT_EQ(ring.length(), ref.size());
        // Index 0 is the oldest element, so every position is compared in order after each
        // operation.
        for (size_t k = 0; k < ref.size(); ++k)
            ASSERT_EQ(ring[k], ref[k]);
    }
}

// A ring without storage (capacity 0) keeps nothing and never divides by its capacity.
TEST(RingBufferNoGC, CapacityZeroHoldsNothing)
{
    RingBufferNoGC<int> ring(0);
    EXPECT_EQ(ring.capacity(), 0u);
    ring.pushBack(1);
    ring.pushBack(2);
    EXPECT_EQ(ring.length(), 0u);
    // Popping an empty ring gives a value-initialised int, 0.
    EXPECT_EQ(ring.popFront(), 0);
    ring.popBack();
    EXPECT_EQ(ring.length(), 0u);

    // A default-constructed ring behaves like capacity zero, and destroy may be called twice.
    RingBufferNoGC<int> defaulted;
    defaulted.pushBack(3);
    EXPECT_EQ(defaulted.length(), 0u);
    defaulted.destroy();
    defaulted.destroy();
}

TEST(RingBufferNoGCDeathTest, StorageThatCannotExistIsTheOutOfMemoryStop)
{
    // The threadsafe style runs the death statement in a freshly started process, which gtest
    // advises when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // For doubles, max / 4 elements is a byte count that does not fit in size_t, and construction
    // must stop with "out of memory".
    EXPECT_DEATH({ RingBufferNoGC<double> ring(std::numeric_limits<size_t>::max() / 4); }, "out of memory");
#if !defined(NEMRA_SANITIZED) // the sanitizers report a huge malloc themselves
    // For chars, max / 4 bytes fits in size_t but cannot be allocated.
    EXPECT_DEATH({ RingBufferNoGC<char> ring(std::numeric_limits<size_t>::max() / 4); }, "out of memory");
#endif
}

std::vector<float> ramp(int from, int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(from + i);
    return v;
}

// Reads everything buffered without dropping (no time passes).
std::vector<float> peekAll(TimedFIFO<float>& fifo)
{
    std::vector<float> out(fifo.capacity());
    // Zero elapsed time and a keep count equal to the buffer size mean this read drops nothing.
    const int n = fifo.readOldestDataAndDropSome(out.data(), int(out.size()), 0.0, int(out.size()));
    out.resize(size_t(n));
    return out;
}

TEST(TimedFIFO, KeepsEverySthValueAcrossBlocks)
{
    TimedFIFO<float> fifo;
    // Capacity 16, keeping every 4th value.
    fifo.initialize(16, 4);
    auto first = ramp(1, 10); // values 1..10
    fifo.push(first.data(), 10, 48000.0f);
    // From 1..10 the 4th and 8th values are kept; 9 and 10 still count towards the next group.
    EXPECT_EQ(peekAll(fifo), (std::vector<float>{4, 8}));
    auto next = ramp(11, 2); // 11, 12
    fifo.push(next.data(), 2, 48000.0f);
    // 11 completes the pending group and 12 is kept, so the subsample counter carries across
    // pushes.
    EXPECT_EQ(peekAll(fifo), (std::vector<float>{4, 8, 12}));
    EXPECT_EQ(fifo.sampleRate(), 48000.0f);
}

TEST(TimedFIFO, OverflowOverwritesTheOldest)
{
    TimedFIFO<float> fifo;
    fifo.initialize(8, 1);
    auto values = ramp(1, 8 + 3);
    fifo.push(values.data(), int(values.size()), 44100.0f);
    EXPECT_EQ(fifo.count(), 8);
    // Capacity 8 with every value kept: 11 pushes overwrite 1, 2 and 3.
    EXPECT_EQ(peekAll(fifo), (std::vector<float>{4, 5, 6, 7, 8, 9, 10, 11}));
}

// Fills a FIFO of size 1024, subsampling 256, with `count` kept values 0, 1, 2, ...
void fillWaveformFifo(TimedFIFO<float>& fifo, int count)
{
    fifo.initialize(1024, 256);
    std::vector<float> block(256, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        // With subsample 256, only the last value of each block is kept, so the kept values are 0,
        // 1, 2 and so on.
        block[255] = float(i);
        fifo.push(block.data(), 256, 44100.0f);
    }
    ASSERT_EQ(fifo.count(), count);
}

TEST(TimedFIFO, WaveformTickDropsWhatTheElapsedTimeCorrespondsTo)
{
    TimedFIFO<float> fifo;
    fillWaveformFifo(fifo, 300);
    std::vector<float> out(139);
    // The read copies the 139 oldest values and then drops for 1/60 s.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 139, 1.0 / 60.0, 139), 139);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[138], 138.0f);

    // The test recomputes the drop: 1/60 s times 1.01 at 44100 Hz, over 256 per kept value, is
    // 2.8998. Two whole values go (300 to 298, read position 2), 0.8998 is carried, and the time
    // debt is cleared.
    const float debt = float(0.0 + (1.0 / 60.0) * 1.01);
    const float x = 44100.0f * debt * (1.0f / 256.0f);
    EXPECT_NEAR(x, 2.8998, 1e-4);
    EXPECT_EQ(fifo.count(), 298);
    EXPECT_EQ(fifo.readPosition(), 2u);
    EXPECT_EQ(fifo.fractionalDrop(), x - 2.0f);
    EXPECT_EQ(fifo.timeDebt(), 0.0f);

    // The carried fraction joins the next tick: 0.8998 + 2.8998 drops 3.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 139, 1.0 / 60.0, 139), 139);
    // The first read dropped 0 and 1, so 2 is now oldest; 0.8998 + 2.8998 drops three, leaving
    // 295.
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(fifo.count(), 295);
}

TEST(TimedFIFO, ShortFifoLosesAtMostOneValuePerRead)
{
    TimedFIFO<float> fifo;
    fillWaveformFifo(fifo, 100);
    std::vector<float> out(139);
    // Only 100 of the 139 requested exist; a read that finds too few drops just one and clears the
    // fraction.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 139, 1.0 / 60.0, 139), 100);
    EXPECT_EQ(fifo.count(), 99);
    EXPECT_EQ(fifo.fractionalDrop(), 0.0f);
    // Even 10 s of elapsed time drops only one value from a short FIFO.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 139, 10.0, 139), 99);
    EXPECT_EQ(fifo.count(), 98);
}

TEST(TimedFIFO, EmptyReadsKeepAccumulatingTimeDebt)
{
    TimedFIFO<float> fifo;
    fifo.initialize(1024, 1);
    std::vector<float> out(16);
    // With nothing stored, each read returns 0 but adds 0.01 times 1.01 = 0.0101 s of time debt,
    // 0.0202 after two.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 16, 0.01, 4), 0);
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 16, 0.01, 4), 0);
    EXPECT_NEAR(fifo.timeDebt(), 0.0202f, 1e-6f);

    auto values = ramp(0, 100);
    fifo.push(values.data(), 100, 1000.0f);
    // 1000 Hz over 0.03 s (x 1.01) is 30.3 values; four are kept of the 16 read.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 16, 0.01, 4), 16);
    // 100 minus 30 whole values leaves 70, and the 0.3 remainder is carried.
    EXPECT_EQ(fifo.count(), 70);
    EXPECT_NEAR(fifo.fractionalDrop(), 0.3f, 1e-3f);
}

TEST(TimedFIFO, DropsNeverExceedTheCount)
{
    struct Case
    {
        float sampleRate;
        double elapsed;
        int keepAtLeast;
        int countAfter;
    };
    const Case cases[] = {
        {1000.0f, 1e9, 5, 5},                                  // huge elapsed time: all but the kept ones
        {1000.0f, 1.0, -7, 0},                                 // a negative keep counts as none
        {std::numeric_limits<float>::quiet_NaN(), 1.0, 0, 40}, // a bad rate drops nothing
        {std::numeric_limits<float>::infinity(), 1.0, 2, 2},
    };
    for (const Case& c : cases)
    {
        TimedFIFO<float> fifo;
        fifo.initialize(64, 1);
        auto values = ramp(0, 40);
        fifo.push(values.data(), 40, c.sampleRate);
        std::vector<float> out(64);
        // Every case copies all 40 values out before any drop is applied.
        EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 64, c.elapsed, c.keepAtLeast), 40);
        EXPECT_EQ(fifo.count(), c.countAfter) << c.sampleRate << " " << c.keepAtLeast;
    }
}

TEST(TimedFIFO, PairsOfFloats)
{
    struct Pair
    {
        float level, gain;
    };
    TimedFIFO<Pair> fifo;
    // Subsample 32 keeps input indices 31 and 63, so the first pair has gain 31 and the second has
    // level -63.
    fifo.initialize(8192, 32);
    std::vector<Pair> block(64);
    for (int i = 0; i < 64; ++i)
        block[size_t(i)] = {float(-i), float(i)};
    fifo.push(block.data(), 64, 44100.0f);
    Pair out[4];
    ASSERT_EQ(fifo.readOldestDataAndDropSome(out, 4, 0.0, 4), 2);
    EXPECT_EQ(out[0].gain, 31.0f);
    EXPECT_EQ(out[1].level, -63.0f);
}

TEST(TimedFIFO, UninitialisedFifoIgnoresPushAndRead)
{
    TimedFIFO<float> fifo;
    float v[2] = {1, 2};
    fifo.push(v, 2, 44100.0f);
    // Before initialize, a read returns 0, and destroy is accepted on the never-initialised FIFO.
    EXPECT_EQ(fifo.readOldestDataAndDropSome(v, 2, 0.1, 1), 0);
    EXPECT_EQ(fifo.count(), 0);
    fifo.destroy();
}

// Holds the FIFO's lock on another thread for the duration of a callback.
template <class F>
void whileLockedElsewhere(TimedFIFO<float>& fifo, F&& f)
{
    // Handshake: 1 means the holder has the lock, 2 means the callback is done. f runs only while
    // the lock is held.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        fifo.lockForTesting().lock();
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        fifo.lockForTesting().unlock();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    f();
    stage = 2;
    holder.join();
}

TEST(TimedFIFO, BusyLockDropsThePushAndEmptiesTheRead)
{
    TimedFIFO<float> fifo;
    fifo.initialize(64, 1);
    auto values = ramp(0, 20);
    fifo.push(values.data(), 20, 1000.0f);

    whileLockedElsewhere(fifo, [&] {
        fifo.push(values.data(), 20, 2000.0f); // lost for the display, but the rate is stored
        std::vector<float> out(64, -1.0f);
        // The read finds the lock busy, returns 0 and leaves out untouched, but 0.005 times 1.01 =
        // 0.00505 s is added to the time debt.
        EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 64, 0.005, 4), 0);
        EXPECT_EQ(out[0], -1.0f);
    });
    EXPECT_EQ(fifo.sampleRate(), 2000.0f);
    EXPECT_EQ(fifo.count(), 20);
    EXPECT_EQ(fifo.readPosition(), 0u);
    EXPECT_EQ(fifo.fractionalDrop(), 0.0f);
    EXPECT_NEAR(fifo.timeDebt(), 0.00505f, 1e-7f);

    // The next read drops for the accumulated time: 2000 x 0.0101 = 20.2, limited to 20 - 4.
    std::vector<float> out(64);
    EXPECT_EQ(fifo.readOldestDataAndDropSome(out.data(), 64, 0.005, 4), 20);
    EXPECT_EQ(fifo.count(), 4);
    // The drop leaves only the newest four values.
    EXPECT_EQ(peekAll(fifo), (std::vector<float>{16, 17, 18, 19}));
}

// The audio thread pushes while the editor reads; neither waits and what is read stays in order.
TEST(TimedFIFO, ConcurrentPushAndRead)
{
    TimedFIFO<float> fifo;
    fifo.initialize(256, 1);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> block(32);
        float next = 0.0f;
        for (int b = 0; b < 2000; ++b)
        {
            for (float& v : block)
                v = next++;
            fifo.push(block.data(), 32, 48000.0f);
        }
        done = true;
    });
    std::vector<float> out(64);
    float last = -1.0f;
    bool ordered = true;
    while (!done.load())
    {
        // Each read keeps at least 8 values and drops for 1 ms at 48000 Hz.
        const int n = fifo.readOldestDataAndDropSome(out.data(), 64, 0.001, 8);
        for (int i = 1; i < n; ++i)
            ordered = ordered && out[size_t(i)] > out[size_t(i) - 1];
        if (n > 0)
        {
            // Kept values remain for the next read, so its first value may equal the previous
            // first; hence >= rather than >.
            ordered = ordered && out[0] >= last;
            last = out[0];
        }
    }
    audio.join();
    EXPECT_TRUE(ordered);
}

} // namespace
} // namespace nemra
