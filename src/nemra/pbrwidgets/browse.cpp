/*
 * Holds the current opener in an atomic function pointer that setBrowseFunction swaps and
 * widgetBrowse calls.
 */
#include "nemra/pbrwidgets/browse.h"

#include <atomic>

#include "nemra/core/nogc.h"

namespace nemra {

namespace {

std::atomic<BrowseFunction> g_opener{&browseNoGC};

} // namespace

void widgetBrowse(const char* address) noexcept
{
    g_opener.load(std::memory_order_acquire)(address);
}

BrowseFunction setBrowseFunction(BrowseFunction opener) noexcept
{
    // Null restores browseNoGC, so widgetBrowse never calls null.
    return g_opener.exchange(opener != nullptr ? opener : &browseNoGC, std::memory_order_acq_rel);
}

} // namespace nemra
