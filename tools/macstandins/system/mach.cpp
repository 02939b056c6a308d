// Mach clock stand-in: the clock reads what the test set; the time base is 1 ns per tick unless the
// test says otherwise.

#include "system/machstandin.h"

#include <atomic>

namespace {
std::atomic<uint64_t> ticks{1000000000ull * 3600 * 24 * 40}; // forty days of uptime
std::atomic<uint32_t> numer{1}, denom{1};
std::atomic<int> result{0};
} // namespace

namespace standin::mach {
void setAbsoluteTime(uint64_t t) { ticks = t; }
void setTimebase(uint32_t n, uint32_t d, int r)
{
    numer = n;
    denom = d;
    result = r;
}
} // namespace standin::mach

extern "C" {

struct mach_timebase_info_standin
{
    uint32_t numer, denom;
};

int mach_timebase_info(mach_timebase_info_standin* info)
{
    info->numer = numer;
    info->denom = denom;
    return result;
}

uint64_t mach_absolute_time() { return ticks; }

} // extern "C"
