/*
 * Wraps host objects reached through the host's unknown. getComponentFactory asks it for the
 * component factory, and createHostObject has that factory build a component. AAX_VHostServices
 * and AAX_VController keep the interface pointers they receive, one reference each, until
 * destruction. A field stays null whenever the host refuses.
 */
#include "nemra/aax/aax_hostservices.h"

#include "nemra/aax/aax_controller.h"

namespace nemra::aax {

IACFUnknown* getComponentFactory(IACFUnknown* host) noexcept
{
    if (host == nullptr)
        return nullptr;
    void* out = nullptr;
    // A negative result is failure. On success, the reference the query added belongs to the
    // caller.
    if (queryHost(host, IID_IACFComponentFactory, &out) < 0)
    {
        // A failed answer that wrote something gives it back.
        if (out != nullptr)
            releaseHost(static_cast<IACFUnknown*>(out));
        return nullptr;
    }
    return static_cast<IACFUnknown*>(out);
}

ACFRESULT createHostObject(IACFUnknown* factory, const acfUID& component, const acfIID& iid, IACFUnknown*& field) noexcept
{
    releaseAndClear(field);
    if (factory == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    void* out = nullptr;
    // (component, outer object, interface, out)
    const ACFRESULT r = callSlot<ACFRESULT>(factory, 3, &component, static_cast<IACFUnknown*>(nullptr), &iid, &out);
    field = r >= 0 ? static_cast<IACFUnknown*>(out) : nullptr;
    return r;
}

AAX_VHostServices::AAX_VHostServices(IACFUnknown* host) noexcept
{
    if (IACFUnknown* factory = getComponentFactory(host))
    {
        createHostObject(factory, AAXCompID_AAXHostServices, IID_IAAXHostServicesV1, _v1);
        createHostObject(factory, AAXCompID_AAXHostServices, IID_IAAXHostServicesV2, _v2);
        // The factory is only needed while creating, so its reference is dropped at once.
        releaseHost(factory);
    }
}

AAX_VHostServices::~AAX_VHostServices() noexcept
{
    releaseAndClear(_v2);
    releaseAndClear(_v1);
}

AAX_VController::AAX_VController(IACFUnknown* host) noexcept
{
    if (host == nullptr)
        return;
    queryInto(host, IID_IAAXControllerV1, _v1);
    queryInto(host, IID_IAAXControllerV2, _v2);
    queryInto(host, IID_IAAXControllerV3, _v3);
    // Unlike the host services, the controller keeps its factory reference until destruction.
    _factory = getComponentFactory(host);
}

AAX_VController::~AAX_VController() noexcept
{
    releaseAndClear(_factory);
    releaseAndClear(_v3);
    releaseAndClear(_v2);
    releaseAndClear(_v1);
}

} // namespace nemra::aax
