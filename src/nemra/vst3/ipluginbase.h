#pragma once
// The plug-in factory that a VST 3 host receives from GetPluginFactory: one registered class, its
// description, and the create callback that builds one plug-in instance.

#include <atomic>

#include "nemra/client/client.h"
#include "nemra/core/vec.h"
#include "nemra/vst3/abi.h"

namespace nemra::vst3 {

// Makes a new effect client with its build hooks run (makeClient<TheEffect>).
using ClientMaker = Client* (*)();

// The create callback of a registered class: returns a new object holding one reference, or null.
using CreateFunction = FUnknown* (*)(void* context);

// PClassInfoW from a PClassInfo2: identifier, cardinality and flags copied, category and
// sub-categories as single-byte text, the other texts widened one byte to one code unit.
void classInfoWFromAscii(PClassInfoW& out, const PClassInfo2& in) noexcept;

// The class identifier of a plug-in: a fixed prefix, then the vendor code and the product code, each
// with its four characters in reverse order.
void makeClassId(TUID out, const char vendorCode[4], const char productCode[4]) noexcept;

// The sub-category text that a description's category code announces; empty for an unknown code.
const char* subCategoriesFor(int32_t categoryCode) noexcept;

// The factory information and class description of a plug-in, as GetPluginFactory fills them.
void makeFactoryInfo(PFactoryInfo& out, const PluginInfo& info) noexcept;
void makeClassInfo(PClassInfo2& out, const PluginInfo& info) noexcept;

class CPluginFactory final : public IPluginFactory3
{
public:
    explicit CPluginFactory(const PFactoryInfo& info) noexcept;
    ~CPluginFactory() noexcept;
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // The factory's own registration (never called by hosts). False for a null description or
    // callback.
    bool registerClass(const PClassInfo* info, CreateFunction create, void* context) noexcept;
    bool registerClass2(const PClassInfo2* info, CreateFunction create, void* context) noexcept;
    bool registerClassW(const PClassInfoW* info, CreateFunction create, void* context) noexcept;

    // Any thread.
    tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
    uint32 NEMRA_VST3_API addRef() override;
    uint32 NEMRA_VST3_API release() override;

    tresult NEMRA_VST3_API getFactoryInfo(PFactoryInfo* info) override;
    int32 NEMRA_VST3_API countClasses() override;
    tresult NEMRA_VST3_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult NEMRA_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult NEMRA_VST3_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult NEMRA_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult NEMRA_VST3_API setHostContext(FUnknown* context) override;

    int32 referenceCount() const noexcept { return _refCount.load(); }

private:
    struct ClassEntry
    {
        PClassInfo2 info2;
        PClassInfoW infoW;
        CreateFunction create;
        void* context;
        bool unicodeOnly;
    };

    bool growClasses() noexcept;
    bool validIndex(int32 index) const noexcept { return index >= 0 && size_t(index) < _classes.length(); }

    std::atomic<int32_t> _refCount{1};
    PFactoryInfo _factoryInfo;
    Vec<ClassEntry> _classes;
};

// The body of the GetPluginFactory export: the live factory with one more reference, or a new one
// described by a temporary client of `maker`, whose one class makes `maker`'s client wrapped in a
// VST3Client. Runs under the floating-point guard.
IPluginFactory* getPluginFactory(ClientMaker maker) noexcept;

// The live factory, null while none exists.
CPluginFactory* liveFactory() noexcept;

// Builds one instance: a new client of `maker` in a new VST3Client; returns its IAudioProcessor view
// with the object's one reference.
FUnknown* createVST3Client(ClientMaker maker) noexcept;

} // namespace nemra::vst3
