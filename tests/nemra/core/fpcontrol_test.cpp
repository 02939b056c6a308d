/*
 * Checks HostEntryScope, a guard that installs its own SSE and x87 control words on the current
 * thread when constructed and puts back exactly the words it found when destroyed. A fixture gives
 * every test caller words unlike the guard's and restores the thread's real words afterwards.
 * observe() reads the words and runs arithmetic whose results reveal flush-to-zero,
 * denormals-are-zero and x87 precision. The tests compare those results inside and outside a
 * guard, with nested guards, across an exception and across threads.
 */
#include "nemra/core/fpcontrol.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "nemra/core/cpuid.h"

namespace {

using nemra::getFPUControlState;
using nemra::getSSEControlState;
using nemra::HostEntryScope;
using nemra::setFPUControlState;
using nemra::setSSEControlState;

// A caller's environment unlike the guard's: flush-to-zero and denormals-are-zero off, rounding
// toward zero, exceptions masked; x87 at 53-bit precision.
constexpr uint32_t kCallerSSE = 0x7F80;
// Precision-control bits 8–9 are 10, a 53-bit mantissa, unlike the guard's 0x037F with 11 (64
// bits).
constexpr uint16_t kCallerFPU = 0x027F;

// Saves and restores the test thread's own words around each test.
class FPControlTest : public ::testing::Test
{
protected:
    // Installs the caller words, so a guard that failed to restore would be caught against values
    // distinct from its own.
    void SetUp() override
    {
        savedSSE = getSSEControlState();
        savedFPU = getFPUControlState();
        setSSEControlState(kCallerSSE);
        setFPUControlState(kCallerFPU);
    }
    // Restores the thread's original words, so later tests on the same thread start from them.
    void TearDown() override
    {
        setSSEControlState(savedSSE);
        setFPUControlState(savedFPU);
    }

    uint32_t savedSSE = 0;
    uint16_t savedFPU = 0;
};

// memcpy reinterprets the bits without the strict-aliasing issues of a pointer cast.
float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct Observed
{
    uint32_t sse;
    uint16_t fpu;
    float underflowProduct;
    float denormalTimesTwo;
    double underflowProductDouble;
    long double extendedStep; // (1 + 2^-60) - 1 on the x87 unit
};

// Out of line and reading through volatiles, so that no arithmetic moves across the guard.
__attribute__((noinline)) Observed observe()
{
    // 1e-30 × 1e-10 = 1e-40 lies below the smallest normal float (about 1.18e-38), so it is a
    // denormal unless flush-to-zero turns it into zero.
    volatile float a = 1e-30f, b = 1e-10f;
    // Exponent field zero with a nonzero mantissa makes a denormal input, which denormals-are-zero
    // reads as zero.
    volatile float denormal = fromBits(0x00000400u);
    // 1e-200 × 1e-120 = 1e-320 is below the smallest normal double (about 2.2e-308).
    volatile double c = 1e-200, d = 1e-120;
    // 2^-60 survives in 1 + 2^-60 only with a 64-bit mantissa; at 53 bits the sum rounds to 1.
    volatile long double one = 1.0L, tiny = 0x1p-60L;
    Observed o;
    o.sse = getSSEControlState();
    o.fpu = getFPUControlState();
    o.underflowProduct = a * b;
    o.denormalTimesTwo = denormal * 2.0f;
    o.underflowProductDouble = c * d;
    o.extendedStep = (one + tiny) - one;
    return o;
}

__attribute__((noinline)) Observed observeGuarded()
{
    HostEntryScope guard;
    return observe();
}

__attribute__((noinline)) Observed observeGuardedWithoutCpuid()
{
    HostEntryScope guard(nemra::withoutCpuid);
    return observe();
}

void expectGuardEnvironment(const Observed& o)
{
    // 0x9FFF has flush-to-zero (bit 15) and denormals-are-zero (bit 6) set, the six exception
    // masks set, and round-to-nearest (bits 13–14 clear).
    EXPECT_EQ(o.sse, 0x9FFFu);
    EXPECT_EQ(o.fpu, 0x037Fu);
    EXPECT_EQ(o.underflowProduct, 0.0f);
    EXPECT_EQ(o.denormalTimesTwo, 0.0f);
    EXPECT_EQ(o.underflowProductDouble, 0.0);
    EXPECT_EQ(o.extendedStep, 0x1p-60L); // 64-bit mantissa
}

TEST_F(FPControlTest, AccessorsReadBackWhatWasSet)
{
    EXPECT_EQ(getSSEControlState() & 0xFFC0u, kCallerSSE); // status bits may have been raised since
    EXPECT_EQ(getFPUControlState(), kCallerFPU);
    setFPUControlState(0x037F);
    EXPECT_EQ(getFPUControlState(), 0x037F);
}

TEST_F(FPControlTest, CallerEnvironmentKeepsDenormals)
{
    const Observed o = observe();
    EXPECT_NE(o.underflowProduct, 0.0f);
    EXPECT_NE(o.denormalTimesTwo, 0.0f);
    EXPECT_NE(o.underflowProductDouble, 0.0);
    EXPECT_EQ(o.extendedStep, 0.0L); // 53-bit mantissa loses 2^-60
}

TEST_F(FPControlTest, GuardSetsItsWordsAndRestoresTheCallersExactly)
{
    // Both constructor forms are checked, and the caller's SSE word is reinstalled so each pass
    // starts from the same value.
    for (int form = 0; form < 2; ++form)
    {
        setSSEControlState(kCallerSSE);
        const Observed o = form == 0 ? observeGuarded() : observeGuardedWithoutCpuid();
        expectGuardEnvironment(o);
        // Compared without masking the status bits, so flags raised by the arithmetic inside the
        // guard must not survive it.
        EXPECT_EQ(getSSEControlState(), kCallerSSE) << "form " << form;
        EXPECT_EQ(getFPUControlState(), kCallerFPU) << "form " << form;
    }
    EXPECT_NE(nemra::processorDescription(), nullptr); // the full form identified the processor
}

TEST_F(FPControlTest, NestedGuardsRestoreLevelByLevel)
{
    {
        HostEntryScope outer(nemra::withoutCpuid);
        // Changed inside the outer guard, so the inner guard must save and restore this value
        // rather than the caller's.
        setSSEControlState(0x1F80);
        {
            HostEntryScope inner(nemra::withoutCpuid);
            EXPECT_EQ(getSSEControlState(), 0x9FFFu);
        }
        EXPECT_EQ(getSSEControlState(), 0x1F80u);
        // The x87 word is still the one the outer guard installed.
        EXPECT_EQ(getFPUControlState(), 0x037F);
    }
    EXPECT_EQ(getSSEControlState(), kCallerSSE);
    EXPECT_EQ(getFPUControlState(), kCallerFPU);
}

TEST_F(FPControlTest, GuardRestoresWhenTheBodyThrows)
{
    try
    {
        HostEntryScope guard;
        // Unwinding runs the guard's destructor, which is what restores the words checked below.
        throw std::runtime_error("body failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(getSSEControlState(), kCallerSSE);
    EXPECT_EQ(getFPUControlState(), kCallerFPU);
}

TEST_F(FPControlTest, GuardLeavesOtherThreadsAlone)
{
    // The other thread exists before the guard is entered (a new thread may inherit its creator's words).
    std::atomic<int> phase{0};
    uint32_t otherSSE = 0;
    uint16_t otherFPU = 0;
    // The other thread installs its own words and signals phase 1; it reads them back only once
    // the main thread is inside the guard (phase 2).
    std::thread t([&] {
        setSSEControlState(0x1F80);
        setFPUControlState(0x027F);
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        otherSSE = getSSEControlState();
        otherFPU = getFPUControlState();
    });
    while (phase != 1)
        std::this_thread::yield();
    {
        HostEntryScope guard(nemra::withoutCpuid);
        phase = 2;
        // Joined inside the guard, so the other thread's reads happen while the guard is active.
        t.join();
    }
    // Status bits 0–5 are masked off, as in the accessor test.
    EXPECT_EQ(otherSSE & 0xFFC0u, 0x1F80u);
    EXPECT_EQ(otherFPU, 0x027F);
}

} // namespace
