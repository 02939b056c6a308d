/*
 * Builds and serves the one plug-in factory a VST 3 host receives. getPluginFactory makes a
 * temporary client only to fill the factory and class descriptions, stores the new factory in a
 * global atomic, and registers one class whose create callback reads its maker from a shared
 * context. A later call returns the same factory with one more reference. The destructor clears
 * the global only if it still names this factory. createInstance finds the entry by class
 * identifier, calls its create callback and asks the new object for the requested interface.
 */
#include "nemra/vst3/ipluginbase.h"

#include <cstdio>
#include <cstring>

#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/vst3/client.h"
#include "nemra/vst3/helpers.h"

namespace nemra::vst3 {

namespace {

// Used when the description has no homepage or support address at all.
constexpr const char* kDefaultHomepage = "https://orvale.audio/";
constexpr const char* kDefaultSupportEmail = "support@orvale.audio";

// The first eight bytes of every class identifier that makeClassId builds.
constexpr uint8_t kClassIdPrefix[8] = {0x92, 0xBA, 0x20, 0x0B, 0xE0, 0x0C, 0x45, 0xB1};

// Read and written atomically, so a factory request and a factory's destruction on different
// threads see either the live factory or null.
std::atomic<CPluginFactory*> gFactory{nullptr};

// The create callback's context: which client the class makes.
struct ClassContext
{
    ClientMaker maker;
};
// Shared by the single registered class; getPluginFactory stores the maker here before it
// registers the class.
ClassContext gClassContext{nullptr};

// A missing context or maker makes it return null, which createInstance reports to the host as
// kNoInterface.
FUnknown* createFromContext(void* context) noexcept
{
    auto* c = static_cast<ClassContext*>(context);
    if (c == nullptr || c->maker == nullptr)
        return nullptr;
    return createVST3Client(c->maker);
}

// The class-info fields are zero-filled, as the host reads them whole.
void copyField(char* field, size_t size, const TextRef& text) noexcept
{
    copyText(field, size, text, TextFill::zeroFilled);
}

} // namespace

// Zeroing the whole structure first leaves every unused tail of the texts zero-filled.
void classInfoWFromAscii(PClassInfoW& out, const PClassInfo2& in) noexcept
{
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.cid, in.cid, sizeof out.cid);
    out.cardinality = in.cardinality;
    out.classFlags = in.classFlags;
    copyField(out.category, sizeof out.category, TextRef(in.category, sizeof in.category));
    copyField(out.subCategories, sizeof out.subCategories, TextRef(in.subCategories, sizeof in.subCategories));
    widenField(out.name, sizeof out.name / sizeof(TChar), in.name, sizeof in.name);
    widenField(out.vendor, sizeof out.vendor / sizeof(TChar), in.vendor, sizeof in.vendor);
    widenField(out.version, sizeof out.version / sizeof(TChar), in.version, sizeof in.version);
    widenField(out.sdkVersion, sizeof out.sdkVersion / sizeof(TChar), in.sdkVersion, sizeof in.sdkVersion);
}

// The codes are read from last character to first. For a vendor code "ABCD" and a product code
// "WXYZ", bytes 8 to 11 become 'D','C','B','A' and bytes 12 to 15 become 'Z','Y','X','W'.
void makeClassId(TUID out, const char vendorCode[4], const char productCode[4]) noexcept
{
    std::memcpy(out, kClassIdPrefix, 8);
    for (int i = 0; i < 4; ++i)
    {
        out[8 + i] = vendorCode[3 - i];
        out[12 + i] = productCode[3 - i];
    }
}

const char* subCategoriesFor(int32_t categoryCode) noexcept
{
    static const char* const names[] = {
        "Fx|Analyzer", "Fx|Delay",   "Fx|Distortion",     "Fx|Dynamics",        "Fx|EQ",
        "Fx|Spatial",  "Fx|Modulation", "Fx|Pitch Shift", "Fx|Reverb",          "Fx",
        "Instrument|Drum", "Instrument|Sampler", "Instrument|Synth", "Instrument|Synth",
    };
    // The table has fourteen entries. A negative code or one of 14 or more gives the empty text;
    // code 9, for example, gives "Fx".
    if (categoryCode < 0 || categoryCode >= int32_t(sizeof names / sizeof names[0]))
        return "";
    return names[categoryCode];
}

void makeFactoryInfo(PFactoryInfo& out, const PluginInfo& info) noexcept
{
    std::memset(&out, 0, sizeof out);
    copyField(out.vendor, sizeof out.vendor, info.vendor);
    // An empty homepage or support address in the description falls back to the built-in default.
    copyField(out.url, sizeof out.url, info.homepageAddress.length > 0 ? info.homepageAddress : TextRef(kDefaultHomepage));
    copyField(out.email, sizeof out.email, info.supportEmail.length > 0 ? info.supportEmail : TextRef(kDefaultSupportEmail));
    // Tells the host that this factory also answers in wide texts through getClassInfoUnicode.
    out.flags = kUnicode;
}

void makeClassInfo(PClassInfo2& out, const PluginInfo& info) noexcept
{
    std::memset(&out, 0, sizeof out);
    makeClassId(out.cid, info.vendorCode, info.productCode);
    out.cardinality = kManyInstances;
    copyField(out.category, sizeof out.category, TextRef("Audio Module Class"));
    copyField(out.name, sizeof out.name, info.productName);
    out.classFlags = kSimpleModeSupported;
    const char* sub = subCategoriesFor(info.categoryCode);
    copyField(out.subCategories, sizeof out.subCategories, TextRef(sub));
    copyField(out.vendor, sizeof out.vendor, info.vendor);
    // Version 1.2.3 becomes the text "1.2.3". snprintf cuts a longer text to the field's size, and
    // the last byte is set to zero in any case.
    char version[sizeof out.version];
    std::snprintf(version, sizeof version, "%d.%d.%d", info.releaseVersion.major, info.releaseVersion.minor,
                  info.releaseVersion.patch);
    version[sizeof version - 1] = 0;
    copyField(out.version, sizeof out.version, TextRef(version, sizeof version));
    copyField(out.sdkVersion, sizeof out.sdkVersion, TextRef("VST 3.6.11"));
}

CPluginFactory::CPluginFactory(const PFactoryInfo& info) noexcept : _factoryInfo(info) {}

CPluginFactory::~CPluginFactory() noexcept
{
    CPluginFactory* self = this;
    // Clears the global only while it still names this factory; a newer factory stored there
    // meanwhile is left in place.
    gFactory.compare_exchange_strong(self, nullptr);
}

bool CPluginFactory::growClasses() noexcept
{
    size_t length = _classes.length();
    _classes.resize(length + 10);
    _classes.resize(length);
    return true;
}

bool CPluginFactory::registerClass2(const PClassInfo2* info, CreateFunction create, void* context) noexcept
{
    if (info == nullptr || create == nullptr)
        return false;
    if (_classes.length() == _classes.capacity() && !growClasses())
        return false;
    ClassEntry e;
    // Zeroing the whole entry means that the half not filled in stays all zero, such as info2 for
    // a class registered through registerClassW.
    std::memset(&e, 0, sizeof e);
    e.info2 = *info;
    classInfoWFromAscii(e.infoW, *info);
    e.create = create;
    e.context = context;
    e.unicodeOnly = false;
    _classes.pushBack(e);
    return true;
}

// Fills a PClassInfo2 from the old layout and leaves the other fields zero. registerClass2 then
// refuses a null callback.
bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction create, void* context) noexcept
{
    if (info == nullptr)
        return false;
    PClassInfo2 info2;
    std::memset(&info2, 0, sizeof info2);
    std::memcpy(info2.cid, info->cid, sizeof info2.cid);
    info2.cardinality = info->cardinality;
    std::memcpy(info2.category, info->category, sizeof info2.category);
    std::memcpy(info2.name, info->name, sizeof info2.name);
    return registerClass2(&info2, create, context);
}

bool CPluginFactory::registerClassW(const PClassInfoW* info, CreateFunction create, void* context) noexcept
{
    if (info == nullptr || create == nullptr)
        return false;
    if (_classes.length() == _classes.capacity() && !growClasses())
        return false;
    ClassEntry e;
    std::memset(&e, 0, sizeof e);
    e.infoW = *info;
    e.create = create;
    e.context = context;
    e.unicodeOnly = true;
    _classes.pushBack(e);
    return true;
}

tresult NEMRA_VST3_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // Every accepted interface is answered with the same IPluginFactory3 pointer, after one more
    // reference is added.
    if (iidIPluginFactory.matches(iid) || iidIPluginFactory2.matches(iid) || iidIPluginFactory3.matches(iid)
        || iidFUnknown.matches(iid))
    {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 NEMRA_VST3_API CPluginFactory::addRef()
{
    return uint32(_refCount.fetch_add(1) + 1);
}

uint32 NEMRA_VST3_API CPluginFactory::release()
{
    // When the last reference is released the factory frees itself, and 0 is returned.
    int32_t count = _refCount.fetch_sub(1) - 1;
    if (count == 0)
        destroyAndFree(this);
    return uint32(count);
}

tresult NEMRA_VST3_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    // A null pointer is ignored and still reports success.
    if (info != nullptr)
        *info = _factoryInfo;
    return kResultOk;
}

int32 NEMRA_VST3_API CPluginFactory::countClasses()
{
    return int32(_classes.length());
}

tresult NEMRA_VST3_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!validIndex(index) || info == nullptr)
        return kInvalidArgument;
    const ClassEntry& e = _classes[size_t(index)];
    // A class registered only in wide form has no single-byte description: the output is zeroed
    // and kResultFalse is returned.
    if (e.unicodeOnly)
    {
        std::memset(info, 0, sizeof *info);
        return kResultFalse;
    }
    std::memcpy(info->cid, e.info2.cid, sizeof info->cid);
    info->cardinality = e.info2.cardinality;
    std::memcpy(info->category, e.info2.category, sizeof info->category);
    std::memcpy(info->name, e.info2.name, sizeof info->name);
    return kResultOk;
}

tresult NEMRA_VST3_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!validIndex(index) || info == nullptr)
        return kInvalidArgument;
    const ClassEntry& e = _classes[size_t(index)];
    if (e.unicodeOnly)
    {
        std::memset(info, 0, sizeof *info);
        return kResultFalse;
    }
    *info = e.info2;
    return kResultOk;
}

tresult NEMRA_VST3_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!validIndex(index) || info == nullptr)
        return kInvalidArgument;
    *info = _classes[size_t(index)].infoW;
    return kResultOk;
}

tresult NEMRA_VST3_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return kNoInterface;
    for (const ClassEntry& e : _classes)
    {
        // Entries are matched on info2's identifier. Entries registered only in wide form have an
        // all-zero info2, so they are also matched on infoW's identifier.
        if (std::memcmp(e.info2.cid, cid, 16) != 0 && !(e.unicodeOnly && std::memcmp(e.infoW.cid, cid, 16) == 0))
            continue;
        // The first matching entry decides the result: a null object or a refused interface ends
        // the search without trying later entries.
        FUnknown* object = e.create(e.context);
        if (object == nullptr)
            break;
        tresult r = object->queryInterface(iid, obj);
        // Drops the create callback's own reference. On success only the reference that
        // queryInterface added is left, and it goes to the host.
        object->release();
        if (r == kResultOk)
            return kResultOk;
        break;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult NEMRA_VST3_API CPluginFactory::setHostContext(FUnknown*)
{
    return kNotImplemented;
}

IPluginFactory* getPluginFactory(ClientMaker maker) noexcept
{
    HostEntryScope guard;
    // While a factory is alive, `maker` is not used at all, and each call hands out one more
    // reference to the same factory.
    if (CPluginFactory* live = gFactory.load())
    {
        live->addRef();
        return live;
    }
    if (maker == nullptr)
        return nullptr;
    // This client only supplies the descriptions and is freed before the factory is made.
    Client* description = maker();
    PFactoryInfo factoryInfo;
    makeFactoryInfo(factoryInfo, description->description());
    PClassInfo2 classInfo;
    makeClassInfo(classInfo, description->description());
    destroyAndFree(description);

    auto* factory = mallocNew<CPluginFactory>(factoryInfo);
    // Stored before the class is registered, so liveFactory already sees the new factory at that
    // point.
    gFactory.store(factory);
    gClassContext.maker = maker;
    factory->registerClass2(&classInfo, createFromContext, &gClassContext);
    return factory;
}

CPluginFactory* liveFactory() noexcept
{
    return gFactory.load();
}

FUnknown* createVST3Client(ClientMaker maker) noexcept
{
    HostEntryScope guard;
    // A maker that yields no client makes the host receive null.
    Client* client = maker();
    if (client == nullptr)
        return nullptr;
    VST3Client* object = mallocNew<VST3Client>(client);
    return object->processorView();
}

} // namespace nemra::vst3
