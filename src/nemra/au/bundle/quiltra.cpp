// The exports of the Quiltra Audio Unit library: the component entry and the Carbon view entry.

#include <cstdint>

#include "gui.h"
#include "main.h"
#include "nemra/au/client.h"
#include "nemra/au/viewfactory.h"

namespace {

nemra::Client* makeQuiltra()
{
    return nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t nemraAUEntryPoint(const uint8_t* block, void* storage)
{
    return nemra::au::audioUnitEntryPoint(block, storage, makeQuiltra);
}

// The Carbon view component of the editor.
__attribute__((visibility("default"))) int32_t nemraAUCarbonViewEntryPoint(const uint8_t* block, void* storage)
{
    return nemra::au::audioUnitCarbonViewEntry(block, storage);
}
}
