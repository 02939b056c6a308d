// The host objects of the stand-in AAX host: their slot tables (plain arrays of function addresses)
// and what each records or answers.

#include "hostobjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>


namespace ah {

// Channel counts 1 to 8 index the table directly, so entry 0 is never reached; 0, negative counts
// and counts above 8 all get the single fallback constant. For example, stemFor(2) returns
// table[2] and stemFor(9) returns the fallback.
int32_t stemFor(int channels)
{
    static const int32_t table[] = {0, 0x1, 0x10002, 0x20003, 0x40004, 0x50005, 0x60006, 0x80007, 0xC0008};
    return channels >= 1 && channels <= 8 ? table[channels] : int32_t(0xFF9C0000u);
}

namespace {

// Slot tables: plain arrays of function addresses, every unused slot answering "unimplemented".
int32_t unimplementedSlot()
{
    return status::unimplemented;
}

// slots is the only member, so a pointer to it serves as the function table the plug-in indexes.
// Every slot starts out pointing at unimplementedSlot, so calling a slot the host never set
// returns a status instead of jumping through a null address.
template <size_t N>
struct SlotTable
{
    const void* slots[N];
    SlotTable()
    {
        for (auto& s : slots)
            s = reinterpret_cast<const void*>(&unimplementedSlot);
    }
    // Nothing checks that slot is in [0, N) or that f has the signature the plug-in expects for
    // that slot; both are up to the caller.
    template <class F>
    void set(int slot, F* f)
    {
        slots[slot] = reinterpret_cast<const void*>(f);
    }
};

// Lookup order is IUnknown first, then the object's answers in insertion order (first match wins),
// then EffectParametersV1 forwarded to another object's own QueryInterface slot. A success adds
// one reference to whatever object is handed out, and that can differ from self: the collection's
// answers entry for PluginDefinition points at its separate definition object. A null out or iid
// returns noInterface without touching *out.
int32_t hostQueryInterface(HostObject* self, const Guid* iid, void** out)
{
    if (out == nullptr || iid == nullptr)
        return status::noInterface;
    *out = nullptr;
    if (*iid == iid::Unknown)
    {
        // IUnknown always yields self, never an entry from answers.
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
    // Reached only when no answers entry matched; the forwarded object then sets *out and counts
    // its own reference.
    if (*iid == iid::EffectParametersV1 && self->forwardEffectParameters != nullptr)
        return call<int32_t>(self->forwardEffectParameters, ep::QueryInterface, iid, out);
    return status::noInterface;
}

// fetch_add returns the previous count, so one is added to report the new count: from 1 it returns
// 2.
uint32_t hostAddRef(HostObject* self)
{
    return uint32_t(self->refs.fetch_add(1) + 1);
}

} // namespace

// fetch_sub returns the previous count, so one is subtracted to report what is left: from 1 it
// returns 0. Nothing further happens when the count reaches zero.
uint32_t hostRelease(HostObject* self)
{
    return uint32_t(self->refs.fetch_sub(1) - 1);
}

namespace {

// Every host table except the text object's is built from this one: slots 0 to 2 are
// queryInterface, addRef and release, and the rest of the N slots stay unimplemented until the
// caller sets them.
template <size_t N>
SlotTable<N> unknownTable()
{
    SlotTable<N> t;
    t.set(0, &hostQueryInterface);
    t.set(1, &hostAddRef);
    t.set(2, &hostRelease);
    return t;
}

} // namespace

// The static is built once, on the first call, so the returned pointer stays valid for the whole
// run; objects keep it as their table.
const void* const* plainUnknownTable()
{
    static const auto t = unknownTable<3>();
    return t.slots;
}

namespace {

// Property map
bool pmGetProperty(PropertyMap* self, int32_t id, int32_t* value)
{
    // The search runs from the back, so the most recent addProperty for an id wins, which matches
    // PropertyMap::value. A null value pointer still reports whether the id is present.
    for (auto it = self->properties.rbegin(); it != self->properties.rend(); ++it)
        if (it->first == id)
        {
            if (value != nullptr)
                *value = it->second;
            return true;
        }
    return false;
}
int32_t pmAddProperty(PropertyMap* self, int32_t id, int32_t value)
{
    // A repeated id is appended, not replaced; info prints every entry, duplicates included.
    self->properties.emplace_back(id, value);
    return status::ok;
}
int32_t pmRemoveProperty(PropertyMap* self, int32_t id)
{
    auto& p = self->properties;
    // Erase-remove drops every entry with the id, duplicates included; removing an id that is
    // absent still returns ok.
    p.erase(std::remove_if(p.begin(), p.end(), [id](auto& e) { return e.first == id; }), p.end());
    return status::ok;
}
bool pmGetPointerProperty(PropertyMap* self, int32_t id, const void** pointer)
{
    // Pointer properties live in their own map, so a second add for an id replaces the first. A
    // null out pointer answers false even when the id is present.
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

// Slots 6 and 7 keep the unimplemented answer.
const void* const* propertyMapTable()
{
    static const auto t = [] {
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
    // A null name is stored as an empty string, so the printing in info never dereferences null.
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
// Native and TI processes share one id counter, in registration order: the first process gets
// whatever nextProcID starts at, and each later one gets one more. The map argument is cast to
// PropertyMap without a check, so it has to be an object this host's factory created as a property
// map.
int32_t cdProcessNative(ComponentDescriptor* s, void* proc, HostObject* map, void* init, void* background, uint32_t* outID)
{
    s->processes.push_back({proc, static_cast<PropertyMap*>(map), init, background});
    if (outID != nullptr)
        *outID = s->nextProcID;
    ++s->nextProcID;
    return status::ok;
}
// Only the property map is kept; the four strings are ignored, so info reports this process's
// procedure as null.
int32_t cdProcessTI(ComponentDescriptor* s, const char*, const char*, HostObject* map, const char*, const char*, uint32_t* outID)
{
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
    // A null component is refused before the unchecked cast, so components never holds null.
    if (component == nullptr)
        return status::nullObject;
    s->components.push_back(static_cast<ComponentDescriptor*>(component));
    return status::ok;
}
int32_t edAddName(EffectDescriptor* s, const char* name) { s->names.emplace_back(name); return status::ok; }
int32_t edAddCategory(EffectDescriptor* s, uint32_t c) { s->categories.push_back(c); return status::ok; }
// Pairs are kept in call order; EffectDescriptor::proc returns the first pointer registered under
// an id.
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
    // A null descriptor is refused; effects keep their registration order, which is the order info
    // prints them in.
    if (descriptor == nullptr)
        return status::nullObject;
    s->effects.emplace_back(id, static_cast<EffectDescriptor*>(descriptor));
    return status::ok;
}
// The manufacturer is overwritten on each call, while package names and versions accumulate; info
// prints the last version recorded.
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
    // Six slots, with only the three IUnknown slots set; every other call answers unimplemented.
    static const auto t = unknownTable<6>();
    return t.slots;
}

// Aggregation is refused: a non-null outer answers noInterface. An unrecognised component GUID
// leaves made null and also answers noInterface. Objects come from Session::make, and creating a
// collection also stores it in s.collection, where info later reads it.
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
        made = s.collection = s.make<Collection>(s.versions);
        // The plug-in definition is an object of its own, released by the host at shut-down.
        s.collection->definition = s.make<HostObject>(plainUnknownTable(), "plug-in definition");
        // The definition object is always created but can be reached by query only when the
        // versions enable it.
        if (s.versions.pluginDefinition)
            s.collection->answers.emplace_back(iid::PluginDefinition, s.collection->definition);
    }
    else if (*component == iid::CompEffectDescriptor)
        made = s.make<EffectDescriptor>(s.versions);
    else if (*component == iid::CompComponentDescriptor)
        made = s.make<ComponentDescriptor>(s.versions);
    else if (*component == iid::CompPropertyMap)
        made = s.make<PropertyMap>(s.versions);
    if (made == nullptr)
        return status::noInterface;
    if (*component == iid::CompHostServices)
    {
        // Host services have no answers list, so their versions are checked here: V1 is always
        // accepted, and V2 only when versions.hostServices is 2 or more.
        if (!(*iid == iid::HostServicesV1 || (*iid == iid::HostServicesV2 && s.versions.hostServices >= 2)))
            return status::noInterface;
        // The caller gets one reference, the same thing a successful query would add.
        made->refs.fetch_add(1);
        *out = made;
        return status::ok;
    }
    // The object answers the asked version like any other query.
    return hostQueryInterface(made, iid, out);
}

} // namespace

const void* const* factoryTable()
{
    static const auto t = [] {
        auto t = unknownTable<4>();
        t.set(3, &factoryCreate);
        return t;
    }();
    return t.slots;
}

namespace {

// Controller
int32_t ctFail(Controller* s) { return s->failQueries.load() ? status::nullObject : status::ok; }
int32_t ctEffectID(Controller*, void*) { return status::ok; }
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
// The lock is shared with takeLatencies, so a report never interleaves with draining the list.
// Every report is kept, and the render command uses the last one.
int32_t ctSetLatency(Controller* s, int32_t samples)
{
    std::lock_guard<std::mutex> g(s->lock);
    s->latencies.push_back(samples);
    return status::ok;
}
// Fixed answers, independent of any state of the controller.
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
    // registered is a set, so registering the same id twice keeps one entry, and unregistering an
    // unknown id changes nothing.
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
    // Every event is appended under the same lock takeEvents uses, with a kind letter: 's' set
    // value, 't' touch, 'r' release. Touch and release store 0.0 as their value.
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
        t.set(5, &adSetValue);
        t.set(7, &adTouch);
        t.set(8, &adRelease);
        return t;
    }();
    return t.slots;
}

// View container
int32_t vcType(ViewContainer*) { return 1; }
// Returns the view pointer given at construction, unchanged.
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
// Counts the bytes of the stored string; hsSet turns a null text into an empty one.
uint32_t hsLength(const HostString* s) { return uint32_t(s->text.size()); }
uint32_t hsMaxLength(const HostString*) { return 1024; }
const char* hsGet(const HostString* s) { return s->text.c_str(); }
void hsSet(HostString* s, const char* text) { s->text = text != nullptr ? text : ""; }

const void* const* hostStringTable()
{
    static const auto t = [] {
        // This table has no IUnknown slots, so it starts from a bare SlotTable rather than from
        // unknownTable.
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
    // Registers the first `versions` identifiers as answered by the object itself. For example,
    // versions 2 with three identifiers answers V1 and V2, so a query for V3 fails; versions 0 or
    // below answers none of them.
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
    // value returns 0 for an absent id, so has is the way to tell an absent id from a stored 0.
    return std::any_of(properties.begin(), properties.end(), [id](auto& e) { return e.first == id; });
}

int32_t PropertyMap::value(int32_t id) const
{
    // Keeps overwriting v, so the last entry for the id wins, the same rule pmGetProperty follows.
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
    // The collection answers only CollectionV1, whatever the versions hold.
    answer(this, {iid::CollectionV1}, 1);
}

Controller::Controller(const Versions& v) : HostObject(controllerTable(), "controller")
{
    answer(this, {iid::ControllerV1, iid::ControllerV2, iid::ControllerV3}, v.controller);
}

std::vector<int32_t> Controller::takeLatencies()
{
    std::lock_guard<std::mutex> g(lock);
    // Hands back every report since the last call and leaves the list empty, so an immediate
    // second call returns an empty vector.
    return std::exchange(latencies, {});
}

Transport::Transport(const Versions& v) : HostObject(transportTable(), "transport")
{
    answer(this, {iid::TransportV1, iid::TransportV2}, v.transport);
}

// No versioned identifiers are registered, so only IUnknown finds this object through a query.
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

HostString::HostString(std::string t) : vtbl(hostStringTable()), text(std::move(t)) {}

} // namespace ah
