/*
 * Reads and writes the SSE and x87 control words, and guards host entries with a scope that saves
 * both words, sets the guard words and restores the saved ones in its destructor.
 */
#include "nemra/core/fpcontrol.h"

#include <xmmintrin.h>

#include "nemra/core/cpuid.h"

namespace nemra {

uint32_t getSSEControlState() noexcept
{
    return _mm_getcsr();
}

void setSSEControlState(uint32_t state) noexcept
{
    _mm_setcsr(state);
}

uint16_t getFPUControlState() noexcept
{
    uint16_t word;
    __asm__ __volatile__("fstcw %0" : "=m"(word) : : "memory");
    return word;
}

void setFPUControlState(uint16_t state) noexcept
{
    __asm__ __volatile__("fclex\n\tfldcw %0" : : "m"(state) : "memory");
}

// Saving and setting happen in the delegated constructor first, so identification runs under the
// guard words.
HostEntryScope::HostEntryScope() noexcept : HostEntryScope(withoutCpuid)
{
    initializeCpuid();
}

HostEntryScope::HostEntryScope(WithoutCpuid) noexcept
{
    _savedSSE = getSSEControlState();
    setSSEControlState(kGuardSSEControl);
    _savedFPU = getFPUControlState();
    setFPUControlState(kGuardFPUControl);
}

HostEntryScope::~HostEntryScope() noexcept
{
    setSSEControlState(_savedSSE);
    setFPUControlState(_savedFPU);
}

} // namespace nemra
