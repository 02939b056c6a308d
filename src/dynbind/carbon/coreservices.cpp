/*
 * Defines the CoreServices pointers as null, and the loader that opens the CoreServices framework
 * and binds each listed function under its own name.
 */
#include "dynbind/carbon/coreservices.h"

#include "dynbind/frameworkroot.h"

namespace dynbind {

#define DYNBIND_DEFINE(name, ret, args) ret(*name) args = nullptr;
DYNBIND_CORESERVICES_SYMBOLS(DYNBIND_DEFINE)
#undef DYNBIND_DEFINE

std::atomic<DynCoreServicesLoader*> DynCoreServices{nullptr};

DynCoreServicesLoader::DynCoreServicesLoader() noexcept
    : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/CoreServices.framework/CoreServices"))
{
}

void DynCoreServicesLoader::loadSymbols() noexcept
{
// Issues one bindSymbol call for each of the three Component Manager functions.
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_CORESERVICES_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
}

void acquireCoreServicesFunctions() noexcept { nemra::acquireLoader(DynCoreServices); }

} // namespace dynbind
