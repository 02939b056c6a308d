// The export of the Quiltra VST 2.4 library. Everything else in the library stays hidden (version
// script on Linux, .def file on Windows, where the 32-bit library also exports it as "main").

#include "gui.h"
#include "main.h"
#include "nemra/vst/client.h"

namespace {

nemra::Client* makeQuiltra()
{
    return nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI);
}

} // namespace

extern "C" __attribute__((visibility("default"))) nemra::vst::AEffect* NEMRA_VST2_API
VSTPluginMain(nemra::vst::audioMasterCallback host)
{
    return nemra::vst::createVSTEffect(makeQuiltra, host);
}
