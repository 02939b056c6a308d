/*
 * Declares the three Component Manager functions a component uses to keep its per-instance Handle
 * and to read its own description, as pointers bound by DynCoreServicesLoader.
 */
#pragma once
// CoreServices (Component Manager), bound at run time: the instance storage of a component and its
// description. Declared from Apple's published signatures (LP64).

#include <atomic>
#include <cstdint>

#include "nemra/core/sharedlib.h"

namespace dynbind {

using ComponentInstance = struct ComponentInstanceRecord*;
using Component = struct ComponentRecord*;
using Handle = char**;
using OSErr = int16_t;
using OSType = uint32_t;

// Five 4-byte fields with no padding, 20 bytes in all, filled in by GetComponentInfo through its
// pointer argument.
struct ComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};
static_assert(sizeof(ComponentDescription) == 20);

#define DYNBIND_CORESERVICES_SYMBOLS(X)                                              \
    X(SetComponentInstanceStorage, void, (ComponentInstance, Handle))               \
    X(GetComponentInstanceStorage, Handle, (ComponentInstance))                     \
    X(GetComponentInfo, OSErr, (Component, ComponentDescription*, Handle, Handle, Handle))

#define DYNBIND_DECLARE(name, ret, args) extern ret(*name) args;
DYNBIND_CORESERVICES_SYMBOLS(DYNBIND_DECLARE)
#undef DYNBIND_DECLARE

class DynCoreServicesLoader final : public nemra::SharedLibLoader
{
public:
    DynCoreServicesLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

extern std::atomic<DynCoreServicesLoader*> DynCoreServices;
void acquireCoreServicesFunctions() noexcept;

} // namespace dynbind
