/*
 * Defines the Core Graphics pointers as null, and the loader that opens the ApplicationServices
 * umbrella and binds every listed function.
 */
#include "dynbind/carbon/coregraphics.h"

#include "dynbind/frameworkroot.h"

namespace dynbind {

#define DYNBIND_DEFINE(name, ret, args) ret(*name) args = nullptr;
DYNBIND_COREGRAPHICS_SYMBOLS(DYNBIND_DEFINE)
#undef DYNBIND_DEFINE

std::atomic<DynCoreGraphicsLoader*> DynCoreGraphics{nullptr};

DynCoreGraphicsLoader::DynCoreGraphicsLoader() noexcept
    : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/ApplicationServices.framework/ApplicationServices"))
{
}

void DynCoreGraphicsLoader::loadSymbols() noexcept
{
// #name turns each entry's identifier into the string that is looked up, so the pointer and the
// symbol always share one name.
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_COREGRAPHICS_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
}

void acquireCoreGraphicsFunctions() noexcept { nemra::acquireLoader(DynCoreGraphics); }

} // namespace dynbind
