// The exports of the Quiltra Audio Unit library: the component entry and the Carbon view entry.

#include <cstdint>

#include "main.h"
#include "nemra/au/client.h"

namespace {

nemra::Client* makeQuiltra()
{
    return nemra::makeClient<quiltra::QuiltraClient>();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t nemraAUEntryPoint(const uint8_t* block, void* storage)
{
    return nemra::au::audioUnitEntryPoint(block, storage, makeQuiltra);
}

// The Carbon view component: no view is served yet.
__attribute__((visibility("default"))) int32_t nemraAUCarbonViewEntryPoint(const uint8_t*, void*)
{
    return static_cast<int32_t>(0x80008002u);
}
}
