/*
 * Implements the reference-counted base of host-visible plug-in objects. Each object allocates a
 * PrivateUnknown whose slot table of three free functions forwards to the owner's Internal
 * operations. The public QueryInterface, AddRef and Release call through that controlling
 * unknown's table. When the count reaches zero, FinalRelease and then ReclaimMemory run. A
 * process-wide counter rises with each construction and falls with each destruction.
 */
#include "nemra/aax/acf/acfunknown.h"

#include "nemra/core/nogc.h"

namespace nemra::aax {

namespace {

// self is the PrivateUnknown the host called, whose vtbl sits at offset 0, so the cast recovers
// its owner.
ACFRESULT privateQueryInterface(IACFUnknown* self, const acfIID& iid, void** out) noexcept
{
    return reinterpret_cast<PrivateUnknown*>(self)->owner->InternalQueryInterface(iid, out);
}

uint32_t privateAddRef(IACFUnknown* self) noexcept
{
    return reinterpret_cast<PrivateUnknown*>(self)->owner->InternalAddRef();
}

uint32_t privateRelease(IACFUnknown* self) noexcept
{
    return reinterpret_cast<PrivateUnknown*>(self)->owner->InternalRelease();
}

// One table is shared by every PrivateUnknown, and its order must match IACFUnknownVtbl: query,
// add, release.
constexpr IACFUnknownVtbl kPrivateUnknownVtbl = {privateQueryInterface, privateAddRef, privateRelease};

} // namespace

std::atomic<int32_t> CACFUnknown::m_ActiveObjects{0};

PrivateUnknown::PrivateUnknown(CACFUnknown* o) noexcept : vtbl(&kPrivateUnknownVtbl), owner(o) {}

CACFUnknown::CACFUnknown() noexcept
{
    // The count starts at 0. The first reference comes from the first AddRef or a successful
    // query.
    m_pPrivate = mallocNew<PrivateUnknown>(this);
    m_pUnkOuter = m_pPrivate->asUnknown();
    m_ActiveObjects.fetch_add(1, std::memory_order_acq_rel);
}

CACFUnknown::~CACFUnknown() noexcept
{
    destroyAndFree(m_pPrivate);
    m_pPrivate = nullptr;
    m_ActiveObjects.fetch_sub(1, std::memory_order_acq_rel);
}

ACFRESULT CACFUnknown::InitializeInstance(IACFUnknown*) noexcept
{
    return ACF_OK;
}

void CACFUnknown::FinalRelease() noexcept {}

void CACFUnknown::ReclaimMemory() noexcept
{
    destroyAndFree(this);
}

ACFRESULT CACFUnknown::InternalQueryInterface(const acfIID& iid, void** out) noexcept
{
    if (out == nullptr)
        return ACF_E_NOINTERFACE;
    *out = nullptr;
    if (iid == IID_IACFUnknown)
        return answer(m_pPrivate, out);
    return ACF_E_NOINTERFACE;
}

uint32_t CACFUnknown::InternalAddRef() noexcept
{
    return static_cast<uint32_t>(m_cRef.fetch_add(1, std::memory_order_acq_rel) + 1);
}

uint32_t CACFUnknown::InternalRelease() noexcept
{
    // fetch_sub returns the old value. For example, an old count of 1 gives 0, so ReclaimMemory
    // destroys this, and only the local count may be used afterwards.
    const int32_t count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
    {
        FinalRelease();
        ReclaimMemory();
    }
    return static_cast<uint32_t>(count);
}

ACFRESULT CACFUnknown::QueryInterface(const acfIID& iid, void** out) noexcept
{
    // Routing through the controlling unknown gives every interface one identity and one count.
    return queryHost(m_pUnkOuter, iid, out);
}

uint32_t CACFUnknown::AddRef() noexcept
{
    return addRefHost(m_pUnkOuter);
}

uint32_t CACFUnknown::Release() noexcept
{
    return releaseHost(m_pUnkOuter);
}

ACFRESULT CACFUnknown::answer(void* interfacePointer, void** out) noexcept
{
    addRefHost(static_cast<IACFUnknown*>(interfacePointer));
    *out = interfacePointer;
    return ACF_OK;
}

} // namespace nemra::aax
