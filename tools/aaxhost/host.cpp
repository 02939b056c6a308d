/*
 * Implements the host side of the binary interface. Each host object is built on a pointer to a
 * static table of plain function addresses, so the plug-in calls into it by the same slot layout
 * that call() uses in the other direction. Session loads the library and hands its root object to
 * the startup and register exports. During registration the plug-in uses the factory to build the
 * collection, descriptors and property maps, and fills them in; the session then reads back the
 * first effect, its create procedures and its components. Instance creates the effect-parameters
 * object and gives it a per-instance host whose query answers come from the controller, transport,
 * delegate and factory. It then drives initialisation, field resets, chunks, parameters and
 * rendering, and render() runs a buffer block by block and checks that nothing an instance was
 * given is still held.
 */
#include "host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ah {

namespace {

// Indexes the table by channel count, so entry 0 is never read. Any count outside 1 to 8,
// including 0 and 9, gives the same fixed value.
int32_t stemFor(int channels)
{
    static const int32_t table[] = {0, 0x1, 0x10002, 0x20003, 0x40004, 0x50005, 0x60006, 0x80007, 0xC0008};
    return channels >= 1 && channels <= 8 ? table[channels] : int32_t(0xFF9C0000u);
}

// Slot tables: plain arrays of function addresses, every unused slot answering "unimplemented".
int32_t unimplementedSlot()
{
    // Every slot that is not set points here, so a call to an interface method this host leaves
    // out gets the unimplemented status rather than an empty address.
    return status::unimplemented;
}

// Backs each host interface: a fixed array whose address is the table pointer the plug-in
// dereferences.
template <size_t N>
struct SlotTable
{
    const void* slots[N];
    SlotTable()
    {
        for (auto& s : slots)
            s = reinterpret_cast<const void*>(&unimplementedSlot);
    }
    // The slot must be below N, which every use in this file keeps; the function's type is erased,
    // so its real signature must match what the plug-in calls at that slot.
    template <class F>
    void set(int slot, F* f)
    {
        slots[slot] = reinterpret_cast<const void*>(f);
    }
};

// The lookup order is: the base identifier gives the object itself, then the answers list in
// insertion order, where the first match wins, then forwarding. A null out or iid fails before
// anything is written; otherwise out is cleared first, so a failed query leaves it null.
int32_t hostQueryInterface(HostObject* self, const Guid* iid, void** out)
{
    if (out == nullptr || iid == nullptr)
        return status::noInterface;
    *out = nullptr;
    if (*iid == iid::Unknown)
    {
        // The reference is counted on the object actually returned, which for an answer can be a
        // different object than self.
        self->refs.fetch_add(1);
        *out = self;
        return status::ok;
    }
    for (auto& [id, target] : self->answers)
    {
        if (id == *iid)
        {
            target->refs.fetch_add(1);
            *out = target;
            return status::ok;
        }
    }
    // Only this one identifier is forwarded, and the plug-in's own object answers it and counts
    // its own reference.
    if (*iid == iid::EffectParametersV1 && self->forwardEffectParameters != nullptr)
        return call<int32_t>(self->forwardEffectParameters, ep::QueryInterface, iid, out);
    return status::noInterface;
}

// Both return the new count. Release never frees anything: the counts only record what the plug-in
// still holds, for heldReferences and instanceReferences to report.
uint32_t hostAddRef(HostObject* self)
{
    return uint32_t(self->refs.fetch_add(1) + 1);
}

uint32_t hostRelease(HostObject* self)
{
    return uint32_t(self->refs.fetch_sub(1) - 1);
}

// Slots 0 to 2 are the query, add-reference and release triple; every interface table except the
// text object's starts from this.
template <size_t N>
SlotTable<N> unknownTable()
{
    SlotTable<N> t;
    t.set(0, &hostQueryInterface);
    t.set(1, &hostAddRef);
    t.set(2, &hostRelease);
    return t;
}

const void* const* plainUnknownTable()
{
    // Built once and shared by every plain object, so the returned address stays valid for the
    // life of the program.
    static const auto t = unknownTable<3>();
    return t.slots;
}

// Property map
bool pmGetProperty(PropertyMap* self, int32_t id, int32_t* value)
{
    // Searches from the end, so among duplicate ids the most recently added value wins, the same
    // answer PropertyMap::value gives.
    for (auto it = self->properties.rbegin(); it != self->properties.rend(); ++it)
        if (it->first == id)
        {
            if (value != nullptr)
                *value = it->second;
            return true;
        }
    return false;
}
// Appends even when the id is already present, so duplicates pile up instead of being overwritten.
int32_t pmAddProperty(PropertyMap* self, int32_t id, int32_t value)
{
    self->properties.emplace_back(id, value);
    return status::ok;
}
int32_t pmRemoveProperty(PropertyMap* self, int32_t id)
{
    // Erases every entry with the id, not just the latest one.
    auto& p = self->properties;
    p.erase(std::remove_if(p.begin(), p.end(), [id](auto& e) { return e.first == id; }), p.end());
    return status::ok;
}
bool pmGetPointerProperty(PropertyMap* self, int32_t id, const void** pointer)
{
    // Pointer properties are kept in a map keyed by id, so adding one again overwrites it; a null
    // destination gets false even when the id exists.
    auto it = self->pointers.find(id);
    if (it == self->pointers.end() || pointer == nullptr)
        return false;
    *pointer = it->second;
    return true;
}
int32_t pmAddPointerProperty(PropertyMap* self, int32_t id, const void* pointer)
{
    self->pointers[id] = pointer;
    return status::ok;
}

const void* const* propertyMapTable()
{
    static const auto t = [] {
        // Slots 6 and 7 stay unimplemented.
        auto t = unknownTable<10>();
        t.set(3, &pmGetProperty);
        t.set(4, &pmAddProperty);
        t.set(5, &pmRemoveProperty);
        t.set(8, &pmGetPointerProperty);
        t.set(9, &pmAddPointerProperty);
        return t;
    }();
    return t.slots;
}

// Component descriptor
void field(ComponentDescriptor* self, const char* what, uint32_t index, int64_t a = 0, uint32_t b = 0, const char* name = nullptr)
{
    // Records each descriptor call in call order. a and b carry the call's numbers: for
    // privateData, the block size and options that resetFields later reads.
    self->fields.push_back({what, index, a, b, name != nullptr ? name : ""});
}
int32_t cdAudioIn(ComponentDescriptor* s, uint32_t i) { field(s, "audioIn", i); return status::ok; }
int32_t cdAudioOut(ComponentDescriptor* s, uint32_t i) { field(s, "audioOut", i); return status::ok; }
int32_t cdBufferLength(ComponentDescriptor* s, uint32_t i) { field(s, "bufferLength", i); return status::ok; }
int32_t cdPrivateData(ComponentDescriptor* s, uint32_t i, int32_t size, uint32_t options)
{
    field(s, "privateData", i, size, options);
    return status::ok;
}
int32_t cdMIDINode(ComponentDescriptor* s, uint32_t i, int32_t type, const char* name, uint32_t mask)
{
    field(s, "midiNode", i, type, mask, name);
    return status::ok;
}
// Native and non-native processes share one counter, so each process added to a descriptor gets
// the next id, and outID may be null.
int32_t cdProcessNative(ComponentDescriptor* s, void* proc, HostObject* map, void* init, void* background, uint32_t* outID)
{
    s->processes.push_back({proc, static_cast<PropertyMap*>(map), init, background});
    if (outID != nullptr)
        *outID = s->nextProcID;
    ++s->nextProcID;
    return status::ok;
}
int32_t cdProcessTI(ComponentDescriptor* s, const char*, const char*, HostObject* map, const char*, const char*, uint32_t* outID)
{
    // Recorded with no procedure, so it counts for componentFor's property match but has nothing
    // to run.
    s->processes.push_back({nullptr, static_cast<PropertyMap*>(map), nullptr, nullptr});
    if (outID != nullptr)
        *outID = s->nextProcID;
    ++s->nextProcID;
    return status::ok;
}

const void* const* componentDescriptorTable()
{
    static const auto t = [] {
        auto t = unknownTable<21>();
        t.set(5, &cdAudioIn);
        t.set(6, &cdAudioOut);
        t.set(7, &cdBufferLength);
        t.set(13, &cdPrivateData);
        t.set(15, &cdMIDINode);
        t.set(16, &cdProcessNative);
        t.set(17, &cdProcessTI);
        return t;
    }();
    return t.slots;
}

// Effect descriptor
int32_t edAddComponent(EffectDescriptor* s, HostObject* component)
{
    // A null component is refused with nullObject and nothing is recorded.
    if (component == nullptr)
        return status::nullObject;
    // The object is taken to be one the factory built as a component descriptor.
    s->components.push_back(static_cast<ComponentDescriptor*>(component));
    return status::ok;
}
int32_t edAddName(EffectDescriptor* s, const char* name) { s->names.emplace_back(name); return status::ok; }
int32_t edAddCategory(EffectDescriptor* s, uint32_t c) { s->categories.push_back(c); return status::ok; }
// Stored as (procedure, id) pairs; proc() returns the first pointer registered under an id, so a
// later duplicate is never seen.
int32_t edAddProcPtr(EffectDescriptor* s, void* p, int32_t id) { s->procs.emplace_back(p, id); return status::ok; }

const void* const* effectDescriptorTable()
{
    static const auto t = [] {
        auto t = unknownTable<12>();
        t.set(3, &edAddComponent);
        t.set(4, &edAddName);
        t.set(5, &edAddCategory);
        t.set(7, &edAddProcPtr);
        return t;
    }();
    return t.slots;
}

// Collection
int32_t coAddEffect(Collection* s, const char* id, HostObject* descriptor)
{
    if (descriptor == nullptr)
        return status::nullObject;
    // Effects keep their registration order, and Session::effect uses only the first.
    s->effects.emplace_back(id, static_cast<EffectDescriptor*>(descriptor));
    return status::ok;
}
// The manufacturer is overwritten on each call, while package names and versions accumulate.
int32_t coManufacturer(Collection* s, const char* name) { s->manufacturer = name; return status::ok; }
int32_t coPackageName(Collection* s, const char* name) { s->packageNames.emplace_back(name); return status::ok; }
int32_t coPackageVersion(Collection* s, uint32_t v) { s->packageVersions.push_back(v); return status::ok; }

const void* const* collectionTable()
{
    static const auto t = [] {
        auto t = unknownTable<12>();
        t.set(7, &coAddEffect);
        t.set(8, &coManufacturer);
        t.set(9, &coPackageName);
        t.set(10, &coPackageVersion);
        return t;
    }();
    return t.slots;
}

// Host services (records nothing: the plug-in never calls them)
const void* const* hostServicesTable()
{
    // Only the reference-counting triple is filled; the other three slots answer unimplemented.
    static const auto t = unknownTable<6>();
    return t.slots;
}

// Component factory: slot 3 creates host objects.
struct Factory : HostObject
{
    // Lets factoryCreate reach the session's versions and the objects it builds.
    Session* session;
    // Built with a null table; the Session constructor sets vtbl right after make.
    Factory(Session* s) : HostObject(nullptr, "factory"), session(s) {}
};

// A non-null outer, which would ask for aggregation, is refused along with null arguments, and out
// is left untouched in that case.
int32_t factoryCreate(Factory* self, const Guid* component, HostObject* outer, const Guid* iid, void** out)
{
    if (out == nullptr || component == nullptr || iid == nullptr || outer != nullptr)
        return status::noInterface;
    *out = nullptr;
    Session& s = *self->session;
    HostObject* made = nullptr;
    if (*component == iid::CompHostServices)
        made = s.make<HostObject>(hostServicesTable(), "host services");
    else if (*component == iid::CompCollection)
    {
        // The session keeps the latest collection made, and effect() reads it; a second collection
        // would replace the first.
        made = s.collection = s.make<Collection>(s.versions);
        // The plug-in definition is an object of its own, released by the host at shut-down.
        s.collection->definition = s.make<HostObject>(plainUnknownTable(), "plug-in definition");
        // The definition object always exists, but a query on the collection finds it only when
        // the versions allow it.
        if (s.versions.pluginDefinition)
            s.collection->answers.emplace_back(iid::PluginDefinition, s.collection->definition);
    }
    else if (*component == iid::CompEffectDescriptor)
        made = s.make<EffectDescriptor>(s.versions);
    else if (*component == iid::CompComponentDescriptor)
        made = s.make<ComponentDescriptor>(s.versions);
    else if (*component == iid::CompPropertyMap)
        made = s.make<PropertyMap>(s.versions);
    // An unknown component identifier reaches here with nothing made.
    if (made == nullptr)
        return status::noInterface;
    if (*component == iid::CompHostServices)
    {
        // V1 is always accepted, and V2 only when hostServices is at least 2. On refusal the
        // object is already made but has no reference counted.
        if (!(*iid == iid::HostServicesV1 || (*iid == iid::HostServicesV2 && s.versions.hostServices >= 2)))
            return status::noInterface;
        made->refs.fetch_add(1);
        *out = made;
        return status::ok;
    }
    // The object answers the asked version like any other query.
    return hostQueryInterface(made, iid, out);
}

const void* const* factoryTable()
{
    static const auto t = [] {
        auto t = unknownTable<4>();
        t.set(3, &factoryCreate);
        return t;
    }();
    return t.slots;
}

// Controller
int32_t ctFail(Controller* s) { return s->failQueries.load() ? status::nullObject : status::ok; }
// Accepts and ignores its argument.
int32_t ctEffectID(Controller*, void*) { return status::ok; }
// When failQueries is set, each of these three fails with nullObject and writes nothing, so the
// plug-in's handling of a failing host can be exercised.
int32_t ctSampleRate(Controller* s, float* rate)
{
    if (ctFail(s) != status::ok)
        return status::nullObject;
    *rate = s->sampleRate.load();
    return status::ok;
}
int32_t ctInputStem(Controller* s, int32_t* stem)
{
    if (ctFail(s) != status::ok)
        return status::nullObject;
    *stem = s->inputStem.load();
    return status::ok;
}
int32_t ctOutputStem(Controller* s, int32_t* stem)
{
    if (ctFail(s) != status::ok)
        return status::nullObject;
    *stem = s->outputStem.load();
    return status::ok;
}
// Taken under the lock because takeLatencies drains the same vector.
int32_t ctSetLatency(Controller* s, int32_t samples)
{
    std::lock_guard<std::mutex> g(s->lock);
    s->latencies.push_back(samples);
    return status::ok;
}
// Fixed answers, the same on every call, with no failure mode.
int32_t ctAutomationTimestamp(Controller*, uint32_t* t) { *t = 77; return status::ok; }
int32_t ctHostName(Controller*, void*) { return status::ok; }
int32_t ctTargetPlatform(Controller*, int32_t* p) { *p = 1; return status::ok; }

const void* const* controllerTable()
{
    static const auto t = [] {
        auto t = unknownTable<26>();
        t.set(3, &ctEffectID);
        t.set(4, &ctSampleRate);
        t.set(5, &ctInputStem);
        t.set(6, &ctOutputStem);
        t.set(10, &ctSetLatency);
        t.set(22, &ctAutomationTimestamp);
        t.set(23, &ctHostName);
        t.set(24, &ctTargetPlatform);
        return t;
    }();
    return t.slots;
}

// Transport
int32_t trTempo(Transport* s, double* bpm) { *bpm = s->tempo; return status::ok; }
int32_t trPlaying(Transport* s, bool* playing) { *playing = s->playing; return status::ok; }
// Set by render() to the frame index where each block starts.
int32_t trPosition(Transport* s, int64_t* position) { *position = s->position; return status::ok; }

const void* const* transportTable()
{
    static const auto t = [] {
        auto t = unknownTable<17>();
        t.set(3, &trTempo);
        t.set(5, &trPlaying);
        t.set(8, &trPosition);
        return t;
    }();
    return t.slots;
}

// Automation delegate
int32_t adRegister(AutomationDelegate* s, const char* id)
{
    // Registration is kept as a set, so registering an id twice leaves one entry, and
    // unregistering removes it whatever the count.
    std::lock_guard<std::mutex> g(s->lock);
    s->registered.insert(id);
    return status::ok;
}
int32_t adUnregister(AutomationDelegate* s, const char* id)
{
    std::lock_guard<std::mutex> g(s->lock);
    s->registered.erase(id);
    return status::ok;
}
int32_t adEvent(AutomationDelegate* s, char kind, const char* id, double value)
{
    // Events are kept in arrival order with a kind letter: 's' for a value, 't' for a touch and
    // 'r' for a release, the last two with value 0.
    std::lock_guard<std::mutex> g(s->lock);
    s->events.push_back({kind, id, value});
    return status::ok;
}
int32_t adSetValue(AutomationDelegate* s, const char* id, double v) { return adEvent(s, 's', id, v); }
int32_t adTouch(AutomationDelegate* s, const char* id) { return adEvent(s, 't', id, 0.0); }
int32_t adRelease(AutomationDelegate* s, const char* id) { return adEvent(s, 'r', id, 0.0); }

const void* const* automationDelegateTable()
{
    static const auto t = [] {
        auto t = unknownTable<10>();
        t.set(3, &adRegister);
        t.set(4, &adUnregister);
        // Slot 6 between them stays unimplemented.
        t.set(5, &adSetValue);
        t.set(7, &adTouch);
        t.set(8, &adRelease);
        return t;
    }();
    return t.slots;
}

// View container
int32_t vcType(ViewContainer*) { return 1; }
// Returns the native view passed to Editor::setViewContainer unchanged.
void* vcPtr(ViewContainer* s) { return s->nativeView; }

const void* const* viewContainerTable()
{
    static const auto t = [] {
        auto t = unknownTable<13>();
        t.set(3, &vcType);
        t.set(4, &vcPtr);
        return t;
    }();
    return t.slots;
}

// Text object: slot 0 is its destructor (never called by the plug-in).
void hsDestroy(HostString*) {}
uint32_t hsLength(const HostString* s) { return uint32_t(s->text.size()); }
// A fixed limit, whatever the text currently held.
uint32_t hsMaxLength(const HostString*) { return 1024; }
const char* hsGet(const HostString* s) { return s->text.c_str(); }
// A null text becomes an empty string.
void hsSet(HostString* s, const char* text) { s->text = text != nullptr ? text : ""; }

const void* const* hostStringTable()
{
    static const auto t = [] {
        // No reference-counting triple here: slot 0 is the destructor, so this table is not built
        // from unknownTable.
        SlotTable<5> t;
        t.set(0, &hsDestroy);
        t.set(1, &hsLength);
        t.set(2, &hsMaxLength);
        t.set(3, &hsGet);
        t.set(4, &hsSet);
        return t;
    }();
    return t.slots;
}

template <class T>
void answer(T* object, std::initializer_list<Guid> ids, int versions)
{
    // Adds the first `versions` ids, each answering with the object itself. For example, versions
    // 2 with three ids answers V1 and V2; 0 answers none; any count above the list answers them
    // all.
    int v = 0;
    for (const Guid& id : ids)
        if (++v <= versions)
            object->answers.emplace_back(id, object);
}

} // namespace

PropertyMap::PropertyMap(const Versions& v) : HostObject(propertyMapTable(), "property map")
{
    answer(this, {iid::PropertyMapV1, iid::PropertyMapV2, iid::PropertyMapV3}, v.propertyMap);
}

bool PropertyMap::has(int32_t id) const
{
    return std::any_of(properties.begin(), properties.end(), [id](auto& e) { return e.first == id; });
}

// The last matching entry wins, and an absent id gives 0, which cannot be told from a stored 0
// without has().
int32_t PropertyMap::value(int32_t id) const
{
    int32_t v = 0;
    for (auto& e : properties)
        if (e.first == id)
            v = e.second;
    return v;
}

ComponentDescriptor::ComponentDescriptor(const Versions& v) : HostObject(componentDescriptorTable(), "component descriptor")
{
    answer(this, {iid::ComponentDescriptorV1, iid::ComponentDescriptorV2, iid::ComponentDescriptorV3}, v.componentDescriptor);
}

EffectDescriptor::EffectDescriptor(const Versions& v) : HostObject(effectDescriptorTable(), "effect descriptor")
{
    answer(this, {iid::EffectDescriptorV1, iid::EffectDescriptorV2}, v.effectDescriptor);
}

void* EffectDescriptor::proc(int32_t id) const
{
    for (auto& [p, i] : procs)
        if (i == id)
            return p;
    return nullptr;
}

Collection::Collection(const Versions& v) : HostObject(collectionTable(), "collection")
{
    (void)v;
    // Answers V1 whatever the versions say.
    answer(this, {iid::CollectionV1}, 1);
}

Controller::Controller(const Versions& v) : HostObject(controllerTable(), "controller")
{
    answer(this, {iid::ControllerV1, iid::ControllerV2, iid::ControllerV3}, v.controller);
}

std::vector<int32_t> Controller::takeLatencies()
{
    std::lock_guard<std::mutex> g(lock);
    // Leaves the vector empty, so each call returns only the latencies reported since the previous
    // call.
    return std::exchange(latencies, {});
}

Transport::Transport(const Versions& v) : HostObject(transportTable(), "transport")
{
    answer(this, {iid::TransportV1, iid::TransportV2}, v.transport);
}

AutomationDelegate::AutomationDelegate() : HostObject(automationDelegateTable(), "automation delegate") {}

std::vector<AutomationDelegate::Event> AutomationDelegate::takeEvents()
{
    std::lock_guard<std::mutex> g(lock);
    return std::exchange(events, {});
}

ViewContainer::ViewContainer(const Versions& v, void* view) : HostObject(viewContainerTable(), "view container"), nativeView(view)
{
    answer(this, {iid::ViewContainerV1, iid::ViewContainerV2}, v.viewContainer);
}

// Not a HostObject: it has no reference count and no query, only the text slots, and lives on the
// caller's stack.
HostString::HostString(std::string t) : vtbl(hostStringTable()), text(std::move(t)) {}

// Library

Library::Library(const std::string& path)
{
    // An empty path sets the error without loading anything.
    if (path.empty())
    {
        error = "no library path";
        return;
    }
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    _handle = h;
    auto sym = [h](const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); };
#else
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here and not at
    // first use; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto sym = [this](const char* name) { return dlsym(_handle, name); };
#endif
    if (_handle == nullptr)
    {
        error = "cannot load " + path;
        return;
    }
    // Each missing export leaves its pointer null; the check below turns any missing one into the
    // error.
    startup = reinterpret_cast<StartupFn>(sym("ACFStartup"));
    shutdown = reinterpret_cast<ShutdownFn>(sym("ACFShutdown"));
    getSDKVersion = reinterpret_cast<GetSDKVersionFn>(sym("ACFGetSDKVersion"));
    canUnloadNow = reinterpret_cast<CanUnloadNowFn>(sym("ACFCanUnloadNow"));
    getClassFactory = reinterpret_cast<GetClassFactoryFn>(sym("ACFGetClassFactory"));
    registerComponent = reinterpret_cast<RegisterComponentFn>(sym("ACFRegisterComponent"));
    registerPlugin = reinterpret_cast<RegisterPluginFn>(sym("ACFRegisterPlugin"));
    enumerateTFX = reinterpret_cast<EnumerateTFXFn>(sym("NemraEnumerateTFX"));
    if (!startup || !shutdown || !getSDKVersion || !canUnloadNow || !getClassFactory || !registerComponent ||
        !registerPlugin || !enumerateTFX)
        error = path + " lacks one of the eight exports";
}

Library::~Library()
{
    if (_handle == nullptr)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(_handle));
#else
    dlclose(_handle);
#endif
}

std::string bundleBinaryPath(const std::string& bundle)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Anything that is not a directory, including a path that cannot be inspected since the error
    // code is swallowed, is taken as the binary itself; a directory gets the platform's fixed
    // binary path inside it.
    if (!fs::is_directory(bundle, ec))
        return bundle;
#if defined(_WIN32)
    return bundle + "/Contents/x64/quiltra.aaxplugin";
#else
    return bundle + "/Contents/x86_64-linux/quiltra.so";
#endif
}

// Session

Session::Session(const std::string& libraryPath, Versions v) : library(bundleBinaryPath(libraryPath)), versions(v)
{
    // The factory comes first, and its table is set here because Factory's constructor passes
    // none.
    factory = make<Factory>(this);
    factory->vtbl = factoryTable();
    hostUnknown = make<HostObject>(plainUnknownTable(), "host");
    // The root object offers the factory only when the versions allow it; otherwise the plug-in
    // cannot create any host objects through it.
    if (versions.componentFactory)
        hostUnknown->answers.emplace_back(iid::ComponentFactory, factory);
}

Session::~Session()
{
    shutdown();
}

bool Session::start()
{
    // Fails before any library call when loading or export lookup failed.
    if (!library.ok())
    {
        error = library.error;
        return false;
    }
    if (library.startup(hostUnknown) != status::ok)
    {
        error = "ACFStartup failed";
        return false;
    }
    // Set as soon as startup succeeds, so shutdown calls the library's shutdown even if
    // registration fails below.
    _started = true;
    // The plug-in builds its description through the factory during this call, which is how
    // collection gets set before effect() is checked.
    registerStatus = library.registerPlugin(hostUnknown, &definition);
    if (registerStatus != status::ok)
    {
        error = "ACFRegisterPlugin answered " + std::to_string(registerStatus);
        return false;
    }
    if (definition == nullptr || effect() == nullptr)
    {
        error = "ACFRegisterPlugin gave no plug-in definition or no effect";
        return false;
    }
    return true;
}

// The definition is released before the library shuts down. Both steps clear their state, so a
// second call, for instance from the destructor after an explicit one, does nothing.
void Session::shutdown()
{
    if (definition != nullptr)
    {
        // The pointer handed back is taken to be the host's own definition object, so its count is
        // dropped directly.
        hostRelease(static_cast<HostObject*>(definition));
        definition = nullptr;
    }
    if (_started)
    {
        library.shutdown();
        _started = false;
    }
}

HostObject* Session::makeUnknown(const std::string& kind)
{
    return make<HostObject>(plainUnknownTable(), kind);
}

// Null until registration has added at least one effect; otherwise the first effect registered.
EffectDescriptor* Session::effect() const
{
    if (collection == nullptr || collection->effects.empty())
        return nullptr;
    return collection->effects.front().second;
}

// Returns the first component, in registration order, that has a process whose property map holds
// stemFor(inputs) under id 51 and stemFor(outputs) under id 52. For example, 2 in and 2 out needs
// stemFor(2) under both ids. The result is null when nothing matches or there is no effect.
ComponentDescriptor* Session::componentFor(int inputs, int outputs) const
{
    auto stem = stemFor;
    EffectDescriptor* e = effect();
    if (e == nullptr)
        return nullptr;
    for (ComponentDescriptor* c : e->components)
        for (auto& p : c->processes)
            if (p.properties != nullptr && p.properties->value(51) == stem(inputs) && p.properties->value(52) == stem(outputs))
                return c;
    return nullptr;
}

// Lists every object the plug-in still holds, as "kind: count".
std::vector<std::string> Session::heldReferences() const
{
    std::vector<std::string> held;
    std::lock_guard<std::mutex> g(_objectsLock);
    for (auto& o : _objects)
        if (o->pluginRefs() != 0)
            held.push_back(o->kind + ": " + std::to_string(o->pluginRefs()));
    return held;
}

// Leaves out host services and the plug-in definition, so only objects still held outside those
// two kinds are reported after an instance is gone.
std::vector<std::string> Session::instanceReferences() const
{
    std::vector<std::string> held;
    std::lock_guard<std::mutex> g(_objectsLock);
    for (auto& o : _objects)
        if (o->pluginRefs() != 0 && o->kind != "host services" && o->kind != "plug-in definition")
            held.push_back(o->kind + ": " + std::to_string(o->pluginRefs()));
    return held;
}

std::vector<std::shared_ptr<HostObject>> Session::objects() const
{
    // Copied under the lock; the shared pointers keep the objects alive while the caller looks at
    // them.
    std::lock_guard<std::mutex> g(_objectsLock);
    return _objects;
}

// Instance

Instance::Instance(Session& s, int in, int out, float sampleRate)
    : Instance(s, s.effect() != nullptr ? reinterpret_cast<CreateProc>(s.effect()->proc(0)) : nullptr, in, out, sampleRate)
{
}

// The create procedure is the effect's proc with id 0 through the delegating constructor; Editor
// uses id 1.
Instance::Instance(Session& s, CreateProc create, int in, int out, float sampleRate) : session(s), inputs(in), outputs(out)
{
    EffectDescriptor* e = s.effect();
    // With no create procedure, or a failed query below, params stays null and no host objects are
    // made.
    if (create == nullptr)
        return;
    void* unknown = create();
    if (unknown == nullptr || call<int32_t>(unknown, ep::QueryInterface, &iid::EffectParametersV3, &params) != status::ok)
    {
        params = nullptr;
        return;
    }
    // Each instance gets its own controller, transport and delegate, with stems derived from the
    // channel counts as componentFor matches them.
    controller = s.make<Controller>(s.versions);
    controller->sampleRate = sampleRate;
    controller->inputStem = stemFor(in);
    controller->outputStem = stemFor(out);
    transport = s.make<Transport>(s.versions);
    delegate = s.make<AutomationDelegate>();
    host = s.make<HostObject>(plainUnknownTable(), "instance host");
    // The instance host mirrors the controller's and transport's answers, so their version limits
    // carry over, and points each one at the object that owns it.
    for (auto& a : controller->answers)
        host->answers.emplace_back(a.first, controller);
    for (auto& a : transport->answers)
        host->answers.emplace_back(a.first, transport);
    if (s.versions.automationDelegate >= 1)
        host->answers.emplace_back(iid::AutomationDelegateV1, delegate);
    if (s.versions.componentFactory)
        host->answers.emplace_back(iid::ComponentFactory, s.factory);
    // A query on the instance host for effect parameters V1 is passed to the plug-in's own object.
    host->forwardEffectParameters = params;
    // Without a stem match, the effect's first component is used, so rendering can still run.
    component = s.componentFor(in, out);
    if (component == nullptr && e != nullptr && !e->components.empty())
        component = e->components.front();
}

Instance::~Instance()
{
    if (params == nullptr)
        return;
    // Uninitialises first if needed, then drops the one reference taken by the query in the
    // constructor.
    if (_initialized)
        uninitialize();
    call<uint32_t>(params, ep::Release);
    params = nullptr;
}

int32_t Instance::initialize()
{
    // Marks the instance initialised and resets fields even when Initialize fails; the status is
    // only returned.
    int32_t r = call<int32_t>(params, ep::Initialize, static_cast<void*>(host));
    _initialized = true;
    resetFields();
    return r;
}

int32_t Instance::uninitialize()
{
    _initialized = false;
    return call<int32_t>(params, ep::Uninitialize);
}

void Instance::resetFields()
{
    // The field memory stays where it is once made: the audio thread may be rendering from it.
    if (_fieldData.size() != 8)
        _fieldData.resize(8);
    if (component == nullptr)
        return;
    for (const FieldCall& f : component->fields)
    {
        // Only privateData fields with an index below 8 get memory; other field kinds are skipped.
        if (f.what != "privateData" || f.field >= 8)
            continue;
        // Reallocated and zeroed only when the size changes. For example, a 128-byte block keeps
        // its address and contents on a second reset and is handed to the plug-in as it is.
        if (_fieldData[f.field].size() != size_t(f.a))
            _fieldData[f.field].assign(size_t(f.a), 0);
        call<int32_t>(params, ep::ResetFieldData, f.field, static_cast<void*>(_fieldData[f.field].data()), uint32_t(f.a));
    }
}

void Instance::render(float* const* in, float* const* out, int32_t frames)
{
    // Does nothing without a component that has at least one process.
    if (component == nullptr || component->processes.empty())
        return;
    if (_fieldData.size() != 8)
        return; // not initialised
    RenderContext context{};
    context.audioIn = in;
    context.audioOut = out;
    // Points at the parameter, so it is only valid during this call.
    context.bufferLength = &frames;
    context.field3 = _fieldData[3].data();
    context.field4 = _fieldData[4].data();
    // An empty privateData block is passed as null; the other fields pass their vectors' data() as
    // they stand.
    context.privateData = _fieldData[6].empty() ? nullptr : _fieldData[6].data();
    context.field7 = _fieldData[7].data();
    // The procedure gets a [first, end) range holding this one instance.
    RenderContext* instances[1] = {&context};
    // Only the component's first process is called.
    auto proc = reinterpret_cast<ProcessProc>(component->processes.front().procedure);
    proc(instances, instances + 1);
}

int32_t Instance::set(const std::string& id, double value)
{
    return call<int32_t>(params, ep::SetParameterNormalizedValue, id.c_str(), value);
}

// -1 comes back when the plug-in writes nothing; status may be null.
double Instance::get(const std::string& id, int32_t* status)
{
    double v = -1.0;
    int32_t r = call<int32_t>(params, ep::GetParameterNormalizedValue, id.c_str(), &v);
    if (status != nullptr)
        *status = r;
    return v;
}

std::string Instance::valueString(const std::string& id, int32_t maxLength, int32_t* status)
{
    // Starts as "?", so a call that writes no text returns "?".
    HostString s("?");
    int32_t r = call<int32_t>(params, ep::GetParameterValueString, id.c_str(), static_cast<void*>(&s), maxLength);
    if (status != nullptr)
        *status = r;
    return s.text;
}

std::string Instance::stringFromValue(const std::string& id, double value, int32_t* status)
{
    HostString s("?");
    // The plug-in is given a maximum length of 8 for the text.
    int32_t r = call<int32_t>(params, ep::GetParameterStringFromValue, id.c_str(), value, static_cast<void*>(&s), int32_t(8));
    if (status != nullptr)
        *status = r;
    return s.text;
}

double Instance::valueFromString(const std::string& id, const std::string& text, int32_t* status)
{
    HostString s(text);
    double v = -1.0;
    *status = call<int32_t>(params, ep::GetParameterValueFromString, id.c_str(), &v, static_cast<const void*>(&s));
    return v;
}

std::string Instance::idFromIndex(int32_t index, int32_t* status)
{
    HostString s("?");
    int32_t r = call<int32_t>(params, ep::GetParameterIDFromIndex, index, static_cast<void*>(&s));
    if (status != nullptr)
        *status = r;
    return s.text;
}

std::string Instance::name(const std::string& id, int32_t* status)
{
    HostString s("?");
    int32_t r = call<int32_t>(params, ep::GetParameterName, id.c_str(), static_cast<void*>(&s));
    if (status != nullptr)
        *status = r;
    return s.text;
}

int32_t Instance::steps(const std::string& id, int32_t* status)
{
    int32_t n = -1;
    int32_t r = call<int32_t>(params, ep::GetParameterNumberOfSteps, id.c_str(), &n);
    if (status != nullptr)
        *status = r;
    return n;
}

// Both return -1 when the plug-in does not write the count, and they ignore the status.
int32_t Instance::changes()
{
    int32_t n = -1;
    call<int32_t>(params, ep::GetNumberOfChanges, &n);
    return n;
}

int32_t Instance::parameterCount()
{
    int32_t n = -1;
    call<int32_t>(params, ep::GetNumberOfParameters, &n);
    return n;
}

std::vector<uint8_t> Instance::getChunk(int32_t* status)
{
    uint32_t size = 0;
    // The size reported for this chunk id decides the record length: for example, size 100 gives a
    // 156-byte record, and bytes 56 to 155 are returned.
    int32_t r = call<int32_t>(params, ep::GetChunkSize, uint32_t(0x4E656D72), &size);
    // Filled with 0xEE, so bytes the plug-in leaves unwritten are not zero.
    std::vector<uint8_t> record(sizeof(ChunkHeader) + size, 0xEE);
    if (r == status::ok)
        r = call<int32_t>(params, ep::GetChunk, uint32_t(0x4E656D72), static_cast<void*>(record.data()));
    if (status != nullptr)
        *status = r;
    int32_t written = 0;
    std::memcpy(&written, record.data(), 4);
    // Any failure status, negative size, or size field that differs from the reported size gives
    // an empty result.
    if (r != status::ok || written < 0 || uint32_t(written) != size)
        return {};
    return std::vector<uint8_t>(record.begin() + sizeof(ChunkHeader), record.end());
}

int32_t Instance::setChunk(const std::vector<uint8_t>& bytes, uint32_t id)
{
    // The header fields after the size stay zero; only the size and the data are filled.
    std::vector<uint8_t> record(sizeof(ChunkHeader) + bytes.size(), 0);
    const int32_t size = int32_t(bytes.size());
    std::memcpy(record.data(), &size, 4);
    std::copy(bytes.begin(), bytes.end(), record.begin() + sizeof(ChunkHeader));
    return call<int32_t>(params, ep::SetChunk, id, static_cast<const void*>(record.data()));
}

bool Instance::chunkEquals(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> record(sizeof(ChunkHeader) + bytes.size(), 0);
    const int32_t size = int32_t(bytes.size());
    std::memcpy(record.data(), &size, 4);
    std::copy(bytes.begin(), bytes.end(), record.begin() + sizeof(ChunkHeader));
    // Starts at 7, so only an explicit 1 from the plug-in counts as equal, and the call's status
    // is ignored.
    uint8_t equal = 7;
    call<int32_t>(params, ep::CompareActiveChunk, static_cast<const void*>(record.data()), &equal);
    return equal == 1;
}

// Editor

Editor::Editor(Instance& i)
    : Editor(i, i.session.effect() != nullptr ? reinterpret_cast<CreateProc>(i.session.effect()->proc(1)) : nullptr)
{
}

Editor::Editor(Instance& i, CreateProc create) : instance(i)
{
    if (create == nullptr)
        return;
    void* unknown = create();
    // On a failed create or query, gui stays null.
    if (unknown == nullptr || call<int32_t>(unknown, gui::QueryInterface, &iid::EffectGUIV1, &gui) != status::ok)
        gui = nullptr;
}

Editor::~Editor()
{
    if (gui != nullptr)
        call<uint32_t>(gui, gui::Release);
}

int32_t Editor::initialize(bool withHost)
{
    // Without the host, the editor is initialised with null.
    return call<int32_t>(gui, gui::Initialize, withHost ? static_cast<void*>(instance.host) : nullptr);
}

int32_t Editor::uninitialize()
{
    return call<int32_t>(gui, gui::Uninitialize);
}

int32_t Editor::setViewContainer(void* nativeView)
{
    // Null detaches; any other view makes a new container on each call, and the session makes it.
    if (nativeView == nullptr)
        return call<int32_t>(gui, gui::SetViewContainer, static_cast<void*>(nullptr));
    container = instance.session.make<ViewContainer>(instance.session.versions, nativeView);
    return call<int32_t>(gui, gui::SetViewContainer, static_cast<void*>(container));
}

int32_t Editor::viewSize(Point& size)
{
    return call<int32_t>(gui, gui::GetViewSize, &size);
}

// Render

RenderResult render(Session& session, const std::vector<std::vector<float>>& input, const RenderOptions& options)
{
    RenderResult out;
    if (input.empty())
    {
        out.error = "no input channels";
        return out;
    }
    // The frame count comes from the first channel, so every channel must be at least that long.
    const int channels = int(input.size());
    const size_t frames = input[0].size();
    {
        // Scoped so the instance is uninitialised and released before the reference check below.
        Instance plugin(session, channels, channels, options.sampleRate);
        if (!plugin.valid())
        {
            out.error = "the plug-in did not create its effect parameters";
            return out;
        }
        // Initialise, then chunk, then parameters, then bypass, so explicit parameters override
        // values from the chunk.
        if (plugin.initialize() != status::ok)
        {
            out.error = "Initialize failed";
            return out;
        }
        if (!options.chunk.empty() && plugin.setChunk(options.chunk) != status::ok)
        {
            out.error = "the plug-in refused the chunk";
            return out;
        }
        for (const auto& [id, value] : options.params)
            if (plugin.set(id, value) != status::ok)
            {
                out.error = "the plug-in refused parameter " + id;
                return out;
            }
        // The bypass call's status is not checked.
        if (options.bypass)
            plugin.set("MasterBypassID", 1.0);

        // At least 1. For example, 1000 frames with block 256 render as 256, 256, 256 and 232.
        const int block = std::max(1, options.blockSize);
        out.output.assign(static_cast<size_t>(channels), std::vector<float>(frames, 0.0f));
        // Input is copied into per-block buffers so the plug-in never gets pointers into the
        // caller's input, while output pointers go straight into out.output at the block's offset.
        std::vector<std::vector<float>> inBlock(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
        std::vector<float*> inPtrs(static_cast<size_t>(channels)), outPtrs(static_cast<size_t>(channels));
        for (size_t done = 0; done < frames;)
        {
            const int n = int(std::min<size_t>(size_t(block), frames - done));
            for (int c = 0; c < channels; ++c)
            {
                std::copy_n(input[size_t(c)].begin() + std::ptrdiff_t(done), n, inBlock[size_t(c)].begin());
                inPtrs[size_t(c)] = inBlock[size_t(c)].data();
                outPtrs[size_t(c)] = out.output[size_t(c)].data() + done;
            }
            plugin.transport->position = int64_t(done);
            plugin.render(inPtrs.data(), outPtrs.data(), n);
            done += size_t(n);
        }
        // Taken while the controller is still reachable through the instance.
        out.latencies = plugin.controller->takeLatencies();
    }
    // Any object still held once the instance is gone fails the render, and the first one is
    // reported.
    std::vector<std::string> held = session.instanceReferences();
    if (!held.empty())
    {
        out.error = "the plug-in kept references to host objects: " + held.front();
        return out;
    }
    out.ok = true;
    return out;
}

std::vector<PresetFile> enumeratePresets(Library& library)
{
    std::vector<PresetFile> files;
    // Each file's name and bytes are copied into the list given as user, and the callback answers
    // 0 for every file.
    library.enumerateTFX(
        [](const char* name, const void* data, uint64_t length, void* user) -> int32_t {
            auto* list = static_cast<std::vector<PresetFile>*>(user);
            const auto* bytes = static_cast<const uint8_t*>(data);
            list->push_back({name, std::vector<uint8_t>(bytes, bytes + length)});
            return 0;
        },
        &files);
    return files;
}

} // namespace ah
