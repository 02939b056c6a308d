#pragma once
// Test controls of the Mach clock stand-in (mach_absolute_time, mach_timebase_info).

#include <cstdint>

namespace standin::mach {

void setAbsoluteTime(uint64_t ticks);
// numer/denom as mach_timebase_info reports them; result is what the call returns (0 = success).
void setTimebase(uint32_t numer, uint32_t denom, int result = 0);

} // namespace standin::mach
