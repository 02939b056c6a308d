#pragma once
// CACFUnknown: the reference-counted base of the plug-in's host-visible objects (the effect parameters
// and the editor). Queries and references of every interface of such an object go to its controlling
// unknown, which is always the object's own PrivateUnknown. The process-wide count of live objects
// answers ACFCanUnloadNow.

#include <atomic>
#include <cstdint>

#include "nemra/aax/acf/acfbaseapi.h"

namespace nemra::aax {

class CACFUnknown;

// The controlling unknown: a host-visible object of its own whose three slots reach the owner's
// internal operations.
struct PrivateUnknown
{
    const IACFUnknownVtbl* vtbl;
    CACFUnknown* owner;

    explicit PrivateUnknown(CACFUnknown* o) noexcept;
    IACFUnknown* asUnknown() noexcept { return reinterpret_cast<IACFUnknown*>(this); }
};
static_assert(offsetof(PrivateUnknown, vtbl) == 0);

class CACFUnknown
{
public:
    CACFUnknown() noexcept;
    virtual ~CACFUnknown() noexcept;
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;

    // Nothing is stored: the controlling unknown stays the object's own.
    virtual ACFRESULT InitializeInstance(IACFUnknown* outer) noexcept;
    virtual void FinalRelease() noexcept;
    // Destroys and frees the object.
    virtual void ReclaimMemory() noexcept;
    // Answers IID_IACFUnknown; subclasses answer their own identifiers first.
    virtual ACFRESULT InternalQueryInterface(const acfIID& iid, void** out) noexcept;
    virtual uint32_t InternalAddRef() noexcept;
    virtual uint32_t InternalRelease() noexcept;

    // What every interface of the object does for its first three slots. Any thread.
    ACFRESULT QueryInterface(const acfIID& iid, void** out) noexcept;
    uint32_t AddRef() noexcept;
    uint32_t Release() noexcept;

    int32_t referenceCount() const noexcept { return m_cRef.load(std::memory_order_acquire); }

    // Live CACFUnknown objects in the process.
    static std::atomic<int32_t> m_ActiveObjects;

protected:
    // Writes the interface after adding a reference through it; for subclasses' own answers.
    static ACFRESULT answer(void* interfacePointer, void** out) noexcept;

private:
    std::atomic<int32_t> m_cRef{0};
    IACFUnknown* m_pUnkOuter;     // the controlling unknown
    PrivateUnknown* m_pPrivate;   // owned
};

} // namespace nemra::aax
