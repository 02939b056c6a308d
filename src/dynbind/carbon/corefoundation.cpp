/*
 * Binds CoreFoundation by name and builds the three standard callback tables locally, because the
 * tables hold bound pointers that exist only after binding.
 */
#include "dynbind/carbon/corefoundation.h"

#include "dynbind/frameworkroot.h"

namespace dynbind {

#define DYNBIND_DEFINE(name, ret, args) ret(*name) args = nullptr;
DYNBIND_COREFOUNDATION_SYMBOLS(DYNBIND_DEFINE)
DYNBIND_COREFOUNDATION_TYPE_SYMBOLS(DYNBIND_DEFINE)
#undef DYNBIND_DEFINE

CFArrayCallBacks kCFTypeArrayCallBacks{};
// These tables stay zero until loadSymbols fills them, after binding, because they copy the
// current values of CFCopyDescription, CFEqual and CFHash.
CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{};
CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{};

std::atomic<DynCoreFoundationLoader*> DynCoreFoundation{nullptr};

// Adapts CFRetain to the callback signature by ignoring the allocator. It calls through the bound
// pointer at call time.
const void* myRetainCallBack(CFAllocatorRef, const void* value) noexcept { return CFRetain(value); }

void myReleaseCallBack(CFAllocatorRef, const void* value) noexcept { CFRelease(value); }

DynCoreFoundationLoader::DynCoreFoundationLoader() noexcept
    : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation"))
{
}

void DynCoreFoundationLoader::loadSymbols() noexcept
{
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_COREFOUNDATION_SYMBOLS(DYNBIND_BIND)
    DYNBIND_COREFOUNDATION_TYPE_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
    kCFTypeArrayCallBacks = {0, &myRetainCallBack, &myReleaseCallBack, CFCopyDescription, CFEqual};
    kCFTypeDictionaryKeyCallBacks = {0, &myRetainCallBack, &myReleaseCallBack, CFCopyDescription, CFEqual, CFHash};
    kCFTypeDictionaryValueCallBacks = {0, &myRetainCallBack, &myReleaseCallBack, CFCopyDescription, CFEqual};
}

void acquireCoreFoundationFunctions() noexcept { nemra::acquireLoader(DynCoreFoundation); }

} // namespace dynbind
