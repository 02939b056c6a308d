// The exports of the Quiltra AAX library: the eight component-framework entries and the preset
// export. Everything else in the library stays hidden (version script on Linux, .def file on Windows).

#include "gui.h"
#include "main.h"
#include "nemra/aax/entry.h"

namespace {

nemra::Client* makeQuiltra()
{
    return nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI);
}

} // namespace

using namespace nemra::aax;

#define NEMRA_AAX_EXPORT extern "C" __attribute__((visibility("default")))

NEMRA_AAX_EXPORT ACFRESULT ACFStartup(IACFUnknown* host) { return acfStartup(host); }
NEMRA_AAX_EXPORT ACFRESULT ACFShutdown() { return acfShutdown(); }
NEMRA_AAX_EXPORT ACFRESULT ACFGetSDKVersion(uint64_t* version) { return acfGetSDKVersion(version); }
NEMRA_AAX_EXPORT ACFRESULT ACFCanUnloadNow() { return acfCanUnloadNow(); }

NEMRA_AAX_EXPORT ACFRESULT ACFGetClassFactory(IACFUnknown* host, const acfCLSID* classID, const acfIID* iid, void** out)
{
    return acfGetClassFactory(host, classID, iid, out);
}

NEMRA_AAX_EXPORT ACFRESULT ACFRegisterComponent(IACFUnknown* host, const acfCLSID* componentID, void** out)
{
    return acfRegisterComponent(host, componentID, out);
}

NEMRA_AAX_EXPORT ACFRESULT ACFRegisterPlugin(IACFUnknown* host, IACFUnknown** definition)
{
    return acfRegisterPlugin(host, definition, makeQuiltra);
}

NEMRA_AAX_EXPORT void NemraEnumerateTFX(EnumerateTFXCallback callback, void* userData)
{
    enumerateTFX(callback, userData, makeQuiltra);
}
