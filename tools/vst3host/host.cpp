/*
 * Builds the host side of the plug-in interfaces and drives one plug-in instance through them. The
 * host application, component handler, run loop, memory stream, parameter changes with their
 * queues, and event list each carry a pointer to a static table of free functions that receive the
 * object back as self. addRef and release only count, because the host owns these objects;
 * teardown expects each count back at 1. Instance creates the factory's first class, queries its
 * interfaces and wraps the call order initialize, optional loadState, prepare, process, saveState,
 * teardown. render runs that whole sequence over planar input.
 */
#include "host.h"

#include "hosttool.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vh {

// Copying stops at a zero or after maxUnits units, so an unterminated 128-unit buffer is still
// read within bounds. Units outside ASCII become '?', e.g. u"Gain é" gives "Gain ?".
std::string narrow(const u16char* text, size_t maxUnits)
{
    std::string s;
    for (size_t i = 0; i < maxUnits && text[i] != 0; ++i)
        s.push_back(text[i] < 128 ? char(text[i]) : '?');
    return s;
}

// Each byte becomes one unit on its own, so a multi-byte UTF-8 character turns into several units
// rather than being decoded.
std::u16string widen(const std::string& text)
{
    std::u16string s;
    for (unsigned char c : text)
        s.push_back(u16char(c));
    return s;
}

namespace {

template <class T>
T* as(void* self)
{
    return static_cast<T*>(self);
}

// The pre-increment means the new count is returned, as the reference-counting convention expects.
template <class T>
uint32_t VH_CALL addRefOf(void* self)
{
    return uint32_t(++as<T>(self)->refs);
}

// Host objects live as long as the host wants; the count only shows what the plug-in holds.
template <class T>
uint32_t VH_CALL releaseOf(void* self)
{
    return uint32_t(--as<T>(self)->refs);
}

// Answers for the object's own interface and for FUnknown, bumping the count because the caller
// now holds a reference. For any other interface, *obj is set to null and noInterface is returned.
template <class T>
tresult queryOf(void* self, const char* iid, void** obj, const Iid& own)
{
    if (obj == nullptr)
        return result::invalidArgument;
    if (sameIid(iid, own) || sameIid(iid, iid::FUnknown))
    {
        ++as<T>(self)->refs;
        *obj = self;
        return result::ok;
    }
    *obj = nullptr;
    return result::noInterface;
}

// Host application
// A run loop is lent by whichever host object has one.
bool lendRunLoop(RunLoop* loop, const char* iid, void** obj)
{
    // Lends the run loop only when one is attached and only for IRunLoop. It is the loop's count
    // that grows, not the lender's.
    if (loop == nullptr || obj == nullptr || !sameIid(iid, iid::IRunLoop))
        return false;
    ++loop->refs;
    *obj = loop;
    return true;
}

tresult VH_CALL appQuery(void* self, const char* iid, void** obj)
{
    if (lendRunLoop(as<HostApplication>(self)->runLoop, iid, obj))
        return result::ok;
    // The run loop is tried first, so a lender never answers IRunLoop for itself.
    return queryOf<HostApplication>(self, iid, obj, iid::IHostApplication);
}

tresult VH_CALL appGetName(void* self, u16char* name)
{
    if (name == nullptr)
        return result::invalidArgument;
    const std::u16string& n = as<HostApplication>(self)->name;
    // Capping the copy at 127 units keeps the last unit zero: a 5-unit name gives 5 units followed
    // by 123 zeros.
    size_t count = std::min<size_t>(n.size(), 127);
    std::memset(name, 0, 128 * sizeof(u16char));
    std::memcpy(name, n.data(), count * sizeof(u16char));
    // A host whose name fills the whole field leaves no terminator; the plug-in must cope.
    if (n.size() >= 128)
        std::memcpy(name, n.data(), 128 * sizeof(u16char));
    return result::ok;
}

// The host never creates objects for the plug-in; the out pointer is cleared so the caller never
// reads a stale value.
tresult VH_CALL appCreateInstance(void*, char*, char*, void** obj)
{
    if (obj != nullptr)
        *obj = nullptr;
    return result::noInterface;
}

const HostApplicationVtbl appVtbl = {appQuery, addRefOf<HostApplication>, releaseOf<HostApplication>, appGetName,
                                     appCreateInstance};

// Component handler
tresult VH_CALL handlerQuery(void* self, const char* iid, void** obj)
{
    if (lendRunLoop(as<ComponentHandler>(self)->runLoop, iid, obj))
        return result::ok;
    return queryOf<ComponentHandler>(self, iid, obj, iid::IComponentHandler);
}

// Every callback is appended under the lock that takeEdits and restartCount also take. The kinds
// are 'b' for begin, 'p' for perform, 'e' for end and 'r' for restart.
tresult record(void* self, char kind, ParamID id, double value)
{
    auto* h = as<ComponentHandler>(self);
    std::lock_guard<std::mutex> g(h->lock);
    h->edits.push_back({kind, id, value});
    return result::ok;
}

tresult VH_CALL handlerBegin(void* self, ParamID id) { return record(self, 'b', id, 0.0); }
tresult VH_CALL handlerPerform(void* self, ParamID id, double v) { return record(self, 'p', id, v); }
tresult VH_CALL handlerEnd(void* self, ParamID id) { return record(self, 'e', id, 0.0); }
// For restart, the flags are stored in the id field and the value is left at 0; restartCount reads
// them back from there.
tresult VH_CALL handlerRestart(void* self, int32_t flags) { return record(self, 'r', ParamID(flags), 0.0); }

const ComponentHandlerVtbl handlerVtbl = {handlerQuery, addRefOf<ComponentHandler>, releaseOf<ComponentHandler>,
                                          handlerBegin, handlerPerform, handlerEnd, handlerRestart};

// Run loop
tresult VH_CALL loopQuery(void* self, const char* iid, void** obj)
{
    return queryOf<RunLoop>(self, iid, obj, iid::IRunLoop);
}

tresult VH_CALL loopRegisterEvents(void*, void*, int) { return result::notImplemented; }
tresult VH_CALL loopUnregisterEvents(void*, void*) { return result::notImplemented; }

// Reads the first pointer-sized word of the handler as its function table, the layout every object
// of this interface family starts with.
const TimerHandlerVtbl* timerTable(void* handler) { return *static_cast<const TimerHandlerVtbl* const*>(handler); }

// The requested interval is ignored: timers fire only when runTimers is called. A null or
// already-registered handler is refused. Otherwise the loop takes a reference, which it keeps
// until the handler is unregistered or the loop is destroyed. registrations counts each successful
// call and never goes down.
tresult VH_CALL loopRegisterTimer(void* self, void* handler, uint64_t)
{
    auto* loop = as<RunLoop>(self);
    if (handler == nullptr || std::find(loop->timers.begin(), loop->timers.end(), handler) != loop->timers.end())
        return result::invalidArgument;
    timerTable(handler)->addRef(handler);
    loop->timers.push_back(handler);
    ++loop->registrations;
    return result::ok;
}

// The entry is erased before the release, so a release that destroys the handler leaves no pointer
// to it in the list.
tresult VH_CALL loopUnregisterTimer(void* self, void* handler)
{
    auto* loop = as<RunLoop>(self);
    auto it = std::find(loop->timers.begin(), loop->timers.end(), handler);
    if (it == loop->timers.end())
        return result::invalidArgument;
    loop->timers.erase(it);
    timerTable(handler)->release(handler);
    return result::ok;
}

const RunLoopVtbl loopVtbl = {loopQuery, addRefOf<RunLoop>, releaseOf<RunLoop>, loopRegisterEvents,
                              loopUnregisterEvents, loopRegisterTimer, loopUnregisterTimer};

// Memory stream
tresult VH_CALL streamQuery(void* self, const char* iid, void** obj)
{
    return queryOf<MemoryStream>(self, iid, obj, iid::IBStream);
}

// A read is clamped to the bytes left after position. A position past the end, which seek allows,
// leaves nothing to read. Example: with 10 bytes and position 8, asking for 4 reads 2 and returns
// ok; the next request reads 0 and returns isFalse.
tresult VH_CALL streamRead(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead)
{
    auto* s = as<MemoryStream>(self);
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return result::invalidArgument;
    int64_t available = std::max<int64_t>(0, int64_t(s->bytes.size()) - s->position);
    int32_t n = int32_t(std::min<int64_t>(numBytes, available));
    if (n > 0)
        std::memcpy(buffer, s->bytes.data() + s->position, size_t(n));
    s->position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = n;
    return n == 0 && numBytes > 0 ? result::isFalse : result::ok;
}

tresult VH_CALL streamWrite(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten)
{
    auto* s = as<MemoryStream>(self);
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return result::invalidArgument;
    int64_t n = numBytes;
    // A non-negative writeLimit caps the stream's total size. With a limit of 16 and position 12,
    // a 10-byte write stores 4, reports 4 written and still returns ok.
    if (s->writeLimit >= 0)
        n = std::max<int64_t>(0, std::min<int64_t>(n, s->writeLimit - s->position));
    // A write that starts past the end grows the buffer, and resize zero-fills the gap between the
    // old end and position.
    if (size_t(s->position + n) > s->bytes.size())
        s->bytes.resize(size_t(s->position + n));
    if (n > 0)
        std::memcpy(s->bytes.data() + s->position, buffer, size_t(n));
    s->position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = int32_t(n);
    return result::ok;
}

tresult VH_CALL streamSeek(void* self, int64_t pos, int32_t mode, int64_t* out)
{
    auto* s = as<MemoryStream>(self);
    // Mode 0 counts from the start, 1 from the current position and 2 from the end. The end adds
    // claimedExtra, so the stream can report itself as larger than the bytes it holds.
    int64_t base = mode == 0 ? 0 : mode == 1 ? s->position : int64_t(s->bytes.size()) + s->claimedExtra;
    if (mode < 0 || mode > 2 || base + pos < 0)
        return result::invalidArgument;
    s->position = base + pos;
    if (out != nullptr)
        *out = s->position;
    return result::ok;
}

tresult VH_CALL streamTell(void* self, int64_t* pos)
{
    auto* s = as<MemoryStream>(self);
    // failTell makes tell fail on purpose, whatever the position.
    if (pos == nullptr || s->failTell)
        return result::invalidArgument;
    *pos = s->position;
    return result::ok;
}

const StreamVtbl streamVtbl = {streamQuery, addRefOf<MemoryStream>, releaseOf<MemoryStream>, streamRead, streamWrite,
                               streamSeek, streamTell};

// Parameter changes
tresult VH_CALL queueQuery(void* self, const char* iid, void** obj)
{
    return queryOf<ParamValueQueue>(self, iid, obj, iid::IParamValueQueue);
}

ParamID VH_CALL queueId(void* self) { return as<ParamValueQueue>(self)->id; }
int32_t VH_CALL queueCount(void* self) { return int32_t(as<ParamValueQueue>(self)->points.size()); }

tresult VH_CALL queueGetPoint(void* self, int32_t index, int32_t* offset, double* value)
{
    auto* q = as<ParamValueQueue>(self);
    if (index < 0 || size_t(index) >= q->points.size() || offset == nullptr || value == nullptr)
        return result::invalidArgument;
    *offset = q->points[size_t(index)].first;
    *value = q->points[size_t(index)].second;
    return result::ok;
}

tresult VH_CALL queueAddPoint(void* self, int32_t offset, double value, int32_t* index)
{
    auto* q = as<ParamValueQueue>(self);
    // Points are appended as given; neither their order nor duplicate offsets are checked.
    q->points.emplace_back(offset, value);
    if (index != nullptr)
        *index = int32_t(q->points.size() - 1);
    return result::ok;
}

const ParamValueQueueVtbl queueVtbl = {queueQuery, addRefOf<ParamValueQueue>, releaseOf<ParamValueQueue>, queueId,
                                       queueCount, queueGetPoint, queueAddPoint};

tresult VH_CALL changesQuery(void* self, const char* iid, void** obj)
{
    return queryOf<ParameterChanges>(self, iid, obj, iid::IParameterChanges);
}

int32_t VH_CALL changesCount(void* self) { return int32_t(as<ParameterChanges>(self)->queues.size()); }

void* VH_CALL changesData(void* self, int32_t index)
{
    auto* c = as<ParameterChanges>(self);
    if (index < 0 || size_t(index) >= c->queues.size())
        return nullptr;
    return c->queues[size_t(index)].get();
}

// Adding an id that already has a queue returns that queue and its index, so each id gets at most
// one queue; only a new id appends one.
void* VH_CALL changesAdd(void* self, const ParamID* id, int32_t* index)
{
    auto* c = as<ParameterChanges>(self);
    if (id == nullptr)
        return nullptr;
    for (size_t i = 0; i < c->queues.size(); ++i)
        if (c->queues[i]->id == *id)
        {
            if (index != nullptr)
                *index = int32_t(i);
            return c->queues[i].get();
        }
    c->queues.push_back(std::make_unique<ParamValueQueue>());
    c->queues.back()->id = *id;
    if (index != nullptr)
        *index = int32_t(c->queues.size() - 1);
    return c->queues.back().get();
}

const ParameterChangesVtbl changesVtbl = {changesQuery, addRefOf<ParameterChanges>, releaseOf<ParameterChanges>,
                                          changesCount, changesData, changesAdd};

// Event list (always empty: the effect takes no notes)
tresult VH_CALL eventsQuery(void* self, const char* iid, void** obj)
{
    return queryOf<EventList>(self, iid, obj, iid::IEventList);
}
// The list is always empty: it has no events to hand out, and additions are turned away with
// isFalse.
int32_t VH_CALL eventsCount(void*) { return 0; }
tresult VH_CALL eventsGet(void*, int32_t, void*) { return result::invalidArgument; }
tresult VH_CALL eventsAdd(void*, void*) { return result::isFalse; }

const EventListVtbl eventsVtbl = {eventsQuery, addRefOf<EventList>, releaseOf<EventList>, eventsCount, eventsGet,
                                  eventsAdd};

} // namespace

RunLoop::RunLoop() : vtbl(&loopVtbl) {}

// Drops the references taken at registration for every timer still registered.
RunLoop::~RunLoop()
{
    for (void* t : timers)
        timerTable(t)->release(t);
}

// The loop runs over a copy of the list and skips any timer removed earlier in the same round. A
// timer registered during a round first runs on the next call.
void RunLoop::runTimers()
{
    // A timer may unregister itself or another while it runs.
    std::vector<void*> due = timers;
    for (void* t : due)
        if (std::find(timers.begin(), timers.end(), t) != timers.end())
            timerTable(t)->onTimer(t);
}

HostApplication::HostApplication(std::u16string hostName) : vtbl(&appVtbl), name(std::move(hostName)) {}
ComponentHandler::ComponentHandler() : vtbl(&handlerVtbl) {}
MemoryStream::MemoryStream() : vtbl(&streamVtbl) {}
MemoryStream::MemoryStream(std::vector<uint8_t> content) : vtbl(&streamVtbl), bytes(std::move(content)) {}
ParamValueQueue::ParamValueQueue() : vtbl(&queueVtbl) {}
ParameterChanges::ParameterChanges() : vtbl(&changesVtbl) {}
EventList::EventList() : vtbl(&eventsVtbl) {}

// The swap empties the list under the lock, so each edit is returned by exactly one call.
std::vector<ComponentHandler::Edit> ComponentHandler::takeEdits()
{
    std::lock_guard<std::mutex> g(lock);
    std::vector<Edit> out;
    out.swap(edits);
    return out;
}

// Counts 'r' records whose flags share any bit with the given mask, without removing them.
int ComponentHandler::restartCount(int32_t flags)
{
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (const Edit& e : edits)
        if (e.kind == 'r' && (int32_t(e.id) & flags) != 0)
            ++n;
    return n;
}

// Goes through the same path as the plug-in's own addParameterData, so adding one id twice gives
// one queue holding two points.
void ParameterChanges::add(ParamID id, double value, int32_t offset)
{
    int32_t index = 0;
    auto* q = static_cast<ParamValueQueue*>(changesAdd(this, &id, &index));
    q->points.emplace_back(offset, value);
}

// Instance

namespace {

// Returns null for a null object or a refused query, so a missing interface just leaves its member
// null.
template <class T>
T* query(void* object, const Iid& which)
{
    if (object == nullptr)
        return nullptr;
    void* out = nullptr;
    auto* unknown = static_cast<Unknown*>(object);
    if (unknown->vtbl->queryInterface(object, iidPtr(which), &out) != result::ok)
        return nullptr;
    return static_cast<T*>(out);
}

// The pointer is nulled after release, so a later call on the same member does nothing; this is
// what lets the destructor run safely after teardown.
template <class T>
void releaseView(T*& view)
{
    if (view != nullptr)
        view->vtbl->release(view);
    view = nullptr;
}

} // namespace

// Only the factory's class 0 is created. Each interface query holds its own reference, so the
// creation reference is dropped at the end; the interfaces stay alive through those references.
// The run loop is linked to the handler even if creation fails.
Instance::Instance(Factory* factory, const Iid& askFor)
{
    handler.runLoop = &runLoop;
    if (factory == nullptr)
        return;
    ClassInfo2 info{};
    if (factory->vtbl->getClassInfo2(factory, 0, &info) != result::ok)
        return;
    void* object = nullptr;
    if (factory->vtbl->createInstance(factory, reinterpret_cast<const char*>(info.cid), iidPtr(askFor), &object)
            != result::ok
        || object == nullptr)
        return;
    component = query<Component>(object, iid::IComponent);
    processor = query<Processor>(object, iid::IAudioProcessor);
    controller = query<Controller>(object, iid::IEditController);
    controller2 = query<Controller2>(object, iid::IEditController2);
    units = query<Units>(object, iid::IUnitInfo);
    static_cast<Unknown*>(object)->vtbl->release(object);
}

// Releases the interfaces in the reverse of the order they were queried; after teardown every
// member is already null.
Instance::~Instance()
{
    releaseView(units);
    releaseView(controller2);
    releaseView(controller);
    releaseView(processor);
    releaseView(component);
}

tresult Instance::initialize(bool withHandler)
{
    // The host application is handed over at initialize, and the plug-in may keep it or query the
    // run loop through it.
    tresult r = component->vtbl->initialize(component, &hostApp);
    if (r != result::ok)
        return r;
    // The flag is set before the handler is passed, so teardown still calls terminate even if
    // setComponentHandler fails.
    _initialized = true;
    return withHandler ? controller->vtbl->setComponentHandler(controller, &handler) : r;
}

tresult Instance::prepare(int channels, double sampleRate, int maxBlock, int32_t mode)
{
    // Mono and stereo take fixed arrangement values. Any other count sets that many low bits, e.g.
    // 4 channels give 0xF.
    uint64_t arrangement = channels == 1 ? 0x80000 : channels == 2 ? 3 : (uint64_t(1) << channels) - 1;
    uint64_t ins = arrangement, outs = arrangement;
    tresult r = processor->vtbl->setBusArrangements(processor, &ins, 1, &outs, 1);
    if (r != result::ok)
        return r;
    ProcessSetup setup{mode, kSample32, maxBlock, 0, sampleRate};
    r = processor->vtbl->setupProcessing(processor, &setup);
    if (r != result::ok)
        return r;
    // Only bus 0 in each direction is activated, and the results of these calls are not checked.
    component->vtbl->activateBus(component, kAudio, kInput, 0, 1);
    component->vtbl->activateBus(component, kAudio, kOutput, 0, 1);
    r = component->vtbl->setActive(component, 1);
    if (r != result::ok)
        return r;
    // _active is set once setActive succeeds, so stop undoes the activation even if setProcessing
    // then fails.
    _active = true;
    return processor->vtbl->setProcessing(processor, 1);
}

void Instance::stop()
{
    if (!_active)
        return;
    processor->vtbl->setProcessing(processor, 0);
    component->vtbl->setActive(component, 0);
    _active = false;
}

// Tears down in the reverse order of set-up: stop processing, detach the handler, terminate, then
// release every interface. The result is true only when each host object's count is back at 1 and
// no timer is still registered.
bool Instance::teardown()
{
    stop();
    if (_initialized)
    {
        controller->vtbl->setComponentHandler(controller, nullptr);
        component->vtbl->terminate(component);
        _initialized = false;
    }
    releaseView(units);
    releaseView(controller2);
    releaseView(controller);
    releaseView(processor);
    releaseView(component);
    return hostApp.refs == 1 && handler.refs == 1 && runLoop.refs == 1 && runLoop.timers.empty();
}

// The plug-in gets one input bus and one output bus, and a side with zero channels gets no bus at
// all. outputChanges is cleared on each call, so after a call it holds only that block's outgoing
// changes.
tresult Instance::process(float* const* in, int inChannels, float* const* out, int outChannels, int frames,
                          ParameterChanges* changes, ProcessContext* context)
{
    AudioBusBuffers inBus{};
    inBus.numChannels = inChannels;
    inBus.channelBuffers32 = const_cast<float**>(in);
    AudioBusBuffers outBus{};
    outBus.numChannels = outChannels;
    outBus.channelBuffers32 = const_cast<float**>(out);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = inChannels > 0 ? 1 : 0;
    data.numOutputs = outChannels > 0 ? 1 : 0;
    data.inputs = inChannels > 0 ? &inBus : nullptr;
    data.outputs = outChannels > 0 ? &outBus : nullptr;
    data.inputParameterChanges = changes;
    outputChanges.clear();
    data.outputParameterChanges = &outputChanges;
    data.processContext = context;
    return processor->vtbl->process(processor, &data);
}

// The bytes written are returned even when getState fails; the result code reaches the caller only
// through the optional pointer.
std::vector<uint8_t> Instance::saveState(tresult* result)
{
    MemoryStream stream;
    tresult r = component->vtbl->getState(component, &stream);
    if (result != nullptr)
        *result = r;
    return stream.bytes;
}

tresult Instance::loadState(const std::vector<uint8_t>& state)
{
    // The state is copied into a fresh stream that starts at position 0.
    MemoryStream stream(state);
    return component->vtbl->setState(component, &stream);
}

int Instance::parameterCount() { return controller->vtbl->getParameterCount(controller); }

// The result of getParameterInfo is ignored, so a refused index comes back as a zero-filled
// record.
ParameterInfo Instance::parameterInfo(int index)
{
    ParameterInfo info{};
    controller->vtbl->getParameterInfo(controller, index, &info);
    return info;
}

// Only the first program list is read, and reading stops at the first name the plug-in refuses.
std::vector<std::string> Instance::programNames()
{
    std::vector<std::string> names;
    if (units == nullptr || units->vtbl->getProgramListCount(units) < 1)
        return names;
    ProgramListInfo list{};
    if (units->vtbl->getProgramListInfo(units, 0, &list) != result::ok)
        return names;
    for (int i = 0; i < list.programCount; ++i)
    {
        u16char name[128] = {};
        if (units->vtbl->getProgramName(units, list.id, i, name) != result::ok)
            break;
        names.push_back(narrow(name, 128));
    }
    return names;
}

// Names are matched first, so a program literally named "1" wins over index 1. Otherwise the whole
// string must be a decimal index below the name count: with names {"A","B"}, "1" gives 1, while
// "2" and "1x" give -1.
int Instance::findProgram(const std::string& nameOrIndex)
{
    std::vector<std::string> names = programNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == nameOrIndex)
            return int(i);
    size_t i = 0;
    auto r = std::from_chars(nameOrIndex.data(), nameOrIndex.data() + nameOrIndex.size(), i);
    if (!nameOrIndex.empty() && r.ec == std::errc() && r.ptr == nameOrIndex.data() + nameOrIndex.size()
        && i < names.size())
        return int(i);
    return -1;
}

// Example: with 4 presets, index 1 gives (1 + 0.5) / 4 = 0.375, the centre of the range 0.25 to
// 0.5. A count of 0 or 1 gives 0.
double Instance::presetNormalized(int index)
{
    size_t count = programNames().size();
    if (count <= 1)
        return 0.0;
    // The middle of the preset's step, safe from rounding at either edge.
    return (double(index) + 0.5) / double(count);
}

// Runs the full life cycle of one plug-in over the given planar channels. Any step that fails sets
// out.error, leaves ok false, and tears down whatever was already set up.
RenderResult render(Factory* factory, const std::vector<std::vector<float>>& input, const RenderOptions& options)
{
    RenderResult out;
    if (input.empty())
    {
        out.error = "no input channels";
        return out;
    }
    int channels = int(input.size());
    // The announced maximum block is options.maxBlock when it is set, otherwise blockSize, and
    // never less than 1.
    int maxBlock = std::max(1, options.maxBlock > 0 ? options.maxBlock : options.blockSize);
    Instance plugin(factory);
    if (!plugin.valid())
    {
        out.error = "the plug-in did not create its component, processor and controller";
        return out;
    }
    if (plugin.initialize() != result::ok)
    {
        out.error = "initialize failed";
        return out;
    }
    if (!options.state.empty() && plugin.loadState(options.state) != result::ok)
    {
        out.error = "the plug-in refused the state";
        plugin.teardown();
        return out;
    }
    if (plugin.prepare(channels, options.sampleRate, maxBlock) != result::ok)
    {
        out.error = "the plug-in refused the set-up (channel count or sample rate)";
        plugin.teardown();
        return out;
    }
    // Latency is read after prepare, once the plug-in knows the rate and the bus layout.
    out.latency = plugin.processor->vtbl->getLatencySamples(plugin.processor);

    ParameterChanges changes;
    if (options.preset >= 0)
        changes.add(999, plugin.presetNormalized(options.preset));
    for (const auto& [id, value] : options.params)
        changes.add(id, value);

    ProcessContext context{};
    context.state = kTempoValid | kPlaying;
    context.sampleRate = options.sampleRate;
    context.tempo = 120.0;
    // A block longer than the announced maximum is split, as hosts do; the changes go with the first
    // call, made even for an empty input.
    const int block = std::clamp(options.blockSize, 1, maxBlock);
    hosttool::renderPlanar(input, out.output, block, false, true,
                           [&](float* const* ins, float* const* outs, int n, size_t from) {
                               // The project time is the input frame at which the block starts, so
                               // it advances with each split block.
                               context.projectTimeSamples = int64_t(from);
                               plugin.process(ins, channels, outs, channels, n, from == 0 ? &changes : nullptr,
                                              options.withContext ? &context : nullptr);
                           });
    // The state is saved before teardown, while the component is still alive; if teardown then
    // fails, the output and this state remain set but ok stays false.
    out.stateAfter = plugin.saveState();
    if (!plugin.teardown())
    {
        out.error = "the plug-in kept a reference to a host object after terminate";
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace vh
