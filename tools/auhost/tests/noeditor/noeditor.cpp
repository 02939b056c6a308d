// A test-only Audio Unit library: the framework's Audio Unit client around an effect that has no
// editor, exporting the same two entries as libquiltra.

#include <cstdint>

#include "nemra/au/client.h"
#include "nemra/au/viewfactory.h"
#include "nemra/client/test_client.h"

namespace {

nemra::Client* makeWithoutEditor()
{
    nemra_test::TestClient::Config config;
    config.info.hasEditor = false;
    config.layouts = {{2, 2}};
    return nemra::makeClient<nemra_test::TestClient>(config);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t nemraAUEntryPoint(const uint8_t* block, void* storage)
{
    return nemra::au::audioUnitEntryPoint(block, storage, makeWithoutEditor);
}

__attribute__((visibility("default"))) int32_t nemraAUCarbonViewEntryPoint(const uint8_t* block, void* storage)
{
    return nemra::au::audioUnitCarbonViewEntry(block, storage);
}
}
