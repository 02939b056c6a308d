// The exports of the Quiltra VST 3 library. Everything else in the library stays hidden (version
// script on Linux, .def file on Windows).

#include "gui.h"
#include "main.h"
#include "nemra/vst3/ipluginbase.h"

namespace {

nemra::Client* makeQuiltra()
{
    return nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI);
}

// The module entries of every platform do nothing and report success.
bool moduleEntryBody()
{
    return true;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) nemra::vst3::IPluginFactory* NEMRA_VST3_API GetPluginFactory()
{
    return nemra::vst3::getPluginFactory(makeQuiltra);
}

#if defined(_WIN32)
__attribute__((visibility("default"))) bool InitDll() { return moduleEntryBody(); }
__attribute__((visibility("default"))) bool ExitDll() { return moduleEntryBody(); }
__attribute__((visibility("default"))) bool bundleEntry(void*) { return moduleEntryBody(); }
__attribute__((visibility("default"))) bool bundleExit() { return moduleEntryBody(); }
#else
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return moduleEntryBody(); }
__attribute__((visibility("default"))) bool ModuleExit() { return moduleEntryBody(); }
#endif
}
