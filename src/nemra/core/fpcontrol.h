#pragma once
// The floating-point environment of host and window-system entries: flush-to-zero and
// denormals-are-zero, all exceptions masked, rounding to nearest, extended x87 precision.

#include <cstdint>

namespace nemra {

// The words every guarded entry runs with.
constexpr uint32_t kGuardSSEControl = 0x9FFF; // FTZ, DAZ, nearest, masks and status bits all set
constexpr uint16_t kGuardFPUControl = 0x037F; // all masks, 64-bit mantissa, nearest

// SSE control and status register (MXCSR).
uint32_t getSSEControlState() noexcept;
void setSSEControlState(uint32_t state) noexcept;

// x87 control word: waits for pending x87 operations first; setting also clears pending exceptions.
uint16_t getFPUControlState() noexcept;
void setFPUControlState(uint16_t state) noexcept;

struct WithoutCpuid
{
};
inline constexpr WithoutCpuid withoutCpuid{};

// Guard around the body of a host or window-system entry: sets the two control words, makes sure the
// processor was identified, and gives the caller its own words back when the scope ends (by any exit).
// The words belong to the calling thread. The withoutCpuid form skips the identification, for the
// audio and parameter paths.
class HostEntryScope
{
public:
    HostEntryScope() noexcept;
    explicit HostEntryScope(WithoutCpuid) noexcept;
    ~HostEntryScope() noexcept;
    HostEntryScope(const HostEntryScope&) = delete;
    HostEntryScope& operator=(const HostEntryScope&) = delete;

private:
    uint32_t _savedSSE;
    uint16_t _savedFPU;
};

} // namespace nemra
