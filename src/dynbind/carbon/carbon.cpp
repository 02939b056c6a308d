/*
 * Defines each HIToolbox pointer as null and a loader that binds the whole list by name from the
 * Carbon framework once acquireCarbonFunctions passes DynCarbon to nemra::acquireLoader.
 */
#include "dynbind/carbon/carbon.h"

#include "dynbind/frameworkroot.h"

namespace dynbind {

#define DYNBIND_DEFINE(name, ret, args) ret(*name) args = nullptr;
DYNBIND_CARBON_SYMBOLS(DYNBIND_DEFINE)
#undef DYNBIND_DEFINE

std::atomic<DynCarbonLoader*> DynCarbon{nullptr};

DynCarbonLoader::DynCarbonLoader() noexcept : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/Carbon.framework/Carbon")) {}

void DynCarbonLoader::loadSymbols() noexcept
{
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_CARBON_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
}

void acquireCarbonFunctions() noexcept { nemra::acquireLoader(DynCarbon); }

} // namespace dynbind
