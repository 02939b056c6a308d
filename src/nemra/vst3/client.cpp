/*
 * Puts one plug-in object behind the host's five interfaces (audio processor, component, edit
 * controller, controller 2 and unit info): each view holds a `self` pointer and forwards to
 * VST3Client, and all of them share one reference count. The host calls initialize to get the
 * buses and host name, setupProcessing and setProcessing to set the rate and request a reset, then
 * process for each block. In process, parameter changes and MIDI reach the client, inputs are
 * copied to scratch, and the bypass line keeps a delayed copy of the input. Calls into the host's
 * component handler go through HandlerCall, which counts borrowers under `_handlerLock`, so that a
 * replaced handler is released only once the last call using it has ended. Client parameters use
 * IDs 0 to n-1, next to the separate bypass and preset IDs, and changes reach the host either as
 * restarts through `_restarts` or as values reported from process.
 */
#include "nemra/vst3/client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "nemra/client/chunk.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"
#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/vst3/helpers.h"
#include "nemra/vst3/view.h"

namespace nemra::vst3 {

// Host command

void VST3HostCommand::beginParamEdit(int paramIndex) noexcept
{
    // HandlerCall keeps this object alive and borrows the handler for the length of the scope;
    // when no handler is set, or terminate has removed it, handler() is null and the gesture is
    // dropped.
    VST3Client::HandlerCall call(*_owner);
    if (IComponentHandler* h = call.handler())
        h->beginEdit(ParamID(paramIndex));
}

// The client's parameter index is the VST3 ParamID, and the normalized value is widened to double;
// begin, perform and end together bracket one edit gesture for the host.
void VST3HostCommand::paramAutomate(int paramIndex, float normalizedValue) noexcept
{
    VST3Client::HandlerCall call(*_owner);
    if (IComponentHandler* h = call.handler())
        h->performEdit(ParamID(paramIndex), double(normalizedValue));
}

// Ends the gesture that beginParamEdit opened, on the handler borrowed for this call, which may
// differ from the one that began it if the host swapped handlers in between.
void VST3HostCommand::endParamEdit(int paramIndex) noexcept
{
    VST3Client::HandlerCall call(*_owner);
    if (IComponentHandler* h = call.handler())
        h->endEdit(ParamID(paramIndex));
}

// Every resize request is refused, whatever size is asked for.
bool VST3HostCommand::requestResize(int, int) noexcept
{
    return false;
}

// Returns the DAW that initialize worked out from the host's name, read from the atomic `_daw`.
DAW VST3HostCommand::getDAW() noexcept
{
    return _owner->daw();
}

// Construction and lifetime

VST3Client::VST3Client(Client* client) noexcept
    : _client(client), _presets(*client->bank()), _rateSeenBySetup(std::numeric_limits<float>::quiet_NaN()),
      _inputScratch(client->widestInputCount(), 0)
{
    // Every view needs its back pointer before queryInterface can hand it out, because each view
    // method forwards through `self`.
    _processor.self = this;
    _component.self = this;
    _controller.self = this;
    _controller2.self = this;
    _unitInfo.self = this;
    // Zeroed so the name reads as a terminated string until initialize fills it.
    std::memset(_hostName, 0, sizeof _hostName);

    // The lock guards `_handler` swaps, the `_handlerCalls` count and the `_retiredHandlers` list
    // together.
    _handlerLock.create();
    // Owned here and freed last in the destructor, after the client, so that the client's own
    // teardown can still reach it.
    _hostCommand = mallocNew<VST3HostCommand>(this);
    _client->setHostCommands(_hostCommand);
    // The highest preset index, used as the divisor between normalized and plain preset values:
    // with 5 presets it is 4, so preset 2 maps to 0.5; an empty bank gives 0.
    _lastPresetIndex = std::max(0, _client->bank()->presetCount() - 1);

    int32_t ins = _client->widestInputCount();
    // At least one slot even for a client with no channels, so that the pointer arrays always
    // exist and the check below catches only a failed allocation.
    resizeBuffer(_inputPointers, size_t(std::max(1, ins)));
    resizeBuffer(_outputPointers, size_t(std::max(1, _client->widestOutputCount())));
    if (_inputPointers.ptr == nullptr || _outputPointers.ptr == nullptr)
        onOutOfMemory();
}

// The order matters: deliveries stop first, the client goes next (its teardown may still make
// handler calls), then the references are returned, and the host command goes last.
VST3Client::~VST3Client() noexcept
{
    // Stopped first so that no restart delivery reaches the handler or this object while it is
    // being torn down.
    _restarts.stop();
    // Handler calls made while the client is being destroyed find a reference count of zero, so
    // tryAddRef fails and they do not try to destroy this object a second time.
    destroyAndFree(_client);
    resizeBuffer(_inputPointers, 0);
    resizeBuffer(_outputPointers, 0);
    // No call into the handler runs any more: the deliveries have stopped, and every other call holds
    // the instance until it has given the handler back.
    if (IComponentHandler* h = swapComponentHandler(nullptr))
        h->release();
    // Handlers parked while calls still held them; with no call left running, each of them is
    // released here.
    for (IComponentHandler* h : _retiredHandlers)
        h->release();
    if (_hostApplication != nullptr)
        _hostApplication->release();
    destroyAndFree(_hostCommand);
}

// FUnknown maps to the processor view and IPluginBase to the component view; since every view
// shares one count, a successful query takes one reference on the whole object.
tresult VST3Client::queryInterface(const TUID iid, void** obj) noexcept
{
    if (obj == nullptr)
        return kInvalidArgument;
    void* view = nullptr;
    if (iidIAudioProcessor.matches(iid) || iidFUnknown.matches(iid))
        view = static_cast<IAudioProcessor*>(&_processor);
    else if (iidIComponent.matches(iid) || iidIPluginBase.matches(iid))
        view = static_cast<IComponent*>(&_component);
    else if (iidIEditController.matches(iid))
        view = static_cast<IEditController*>(&_controller);
    else if (iidIEditController2.matches(iid))
        view = static_cast<IEditController2*>(&_controller2);
    else if (iidIUnitInfo.matches(iid))
        view = static_cast<IUnitInfo*>(&_unitInfo);
    // An unknown IID clears the output and takes no reference, so the caller has nothing to
    // release.
    if (view == nullptr)
    {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = view;
    return kResultOk;
}

uint32 VST3Client::addRef() noexcept
{
    // fetch_add returns the previous count, so adding one gives the new count that the host
    // expects back.
    return uint32(_refCount.fetch_add(1) + 1);
}

// Takes a reference only while at least one is still held, so an object whose last reference is
// already gone is never brought back; compare_exchange_weak reloads `count` when it fails, so the
// loop ends either on success or once the count reaches zero.
bool VST3Client::tryAddRef() noexcept
{
    int32_t count = _refCount.load();
    while (count > 0)
        if (_refCount.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

// True when this drop took the count from 1 to 0; the caller then destroys the object, at a moment
// it chooses.
bool VST3Client::dropReference() noexcept
{
    return _refCount.fetch_sub(1) == 1;
}

// When the count reaches zero the object frees itself: a host holding one reference calls release,
// gets 0 back, and the object is gone.
uint32 VST3Client::release() noexcept
{
    int32_t count = _refCount.fetch_sub(1) - 1;
    if (count == 0)
        destroyAndFree(this);
    return uint32(count);
}

// Each non-null handler returned here raises `_handlerCalls` and must be given back through
// giveBackComponentHandler, which is how swapComponentHandler knows that a release has to wait.
IComponentHandler* VST3Client::borrowComponentHandler() noexcept
{
    MutexLocker g(_handlerLock);
    IComponentHandler* h = _handler.load(std::memory_order_acquire);
    if (h != nullptr)
        ++_handlerCalls;
    return h;
}

// The call registers as running before it borrows: terminate swaps the handler out and then waits,
// so any call that could still have got the old handler is among those it waits for.
VST3Client::HandlerCall::HandlerCall(VST3Client& owner) noexcept : _owner(owner)
{
    _owner._runningHandlerCalls.enter(_call);
    // Once the last reference has gone the instance is being destroyed, and a call made from its
    // destruction (the editor ending with the client) holds nothing.
    _held = _owner.tryAddRef();
    // May be null when no handler is set or terminate has swapped it out.
    _handler = _owner.borrowComponentHandler();
}

// The handler goes back before the call leaves the running set, so once terminate's wait returns,
// no call still holds the handler.
VST3Client::HandlerCall::~HandlerCall() noexcept
{
    if (_handler != nullptr)
        _owner.giveBackComponentHandler();
    // As a restart delivery does: the reference goes back before the call ends, so that a terminate
    // waiting for it returns with the host holding the last one, unless the host let go inside.
    const bool last = _held && _owner.dropReference();
    // Leaves before any destruction, because `_runningHandlerCalls` is a member and must not be
    // freed while this call is still using it.
    _owner._runningHandlerCalls.leave(_call);
    if (last)
        destroyAndFree(&_owner);
}

// The retired handlers are taken out under the lock but released after it is dropped, so that no
// handler's release runs while `_handlerLock` is held.
void VST3Client::giveBackComponentHandler() noexcept
{
    Vec<IComponentHandler*> released;
    {
        MutexLocker g(_handlerLock);
        // The count covers the borrowed calls of every handler together: a handler retired while
        // calls on both the old and the new handler are running is released only when all of those
        // calls have ended.
        if (--_handlerCalls == 0)
            released = std::move(_retiredHandlers);
    }
    for (IComponentHandler* h : released)
        h->release();
}

// The reference passed in moves into `_handler`. The old handler goes back to the caller to
// release only when no call is borrowing; otherwise it is parked and the caller gets null, and
// giveBackComponentHandler releases it later.
IComponentHandler* VST3Client::swapComponentHandler(IComponentHandler* handler) noexcept
{
    MutexLocker g(_handlerLock);
    IComponentHandler* old = _handler.exchange(handler);
    if (old != nullptr && _handlerCalls > 0)
    {
        _retiredHandlers.pushBack(old);
        return nullptr;
    }
    return old;
}

// Component

tresult VST3Client::initialize(FUnknown* context) noexcept
{
    // A successful queryInterface adds a reference, which `_hostApplication` owns until terminate,
    // the destructor or the next initialize releases it.
    IHostApplication* app = nullptr;
    if (context != nullptr)
    {
        void* obj = nullptr;
        if (context->queryInterface(iidIHostApplication.data(), &obj) == kResultOk)
            app = static_cast<IHostApplication*>(obj);
    }
    // A repeated initialize drops the earlier host application, so only one reference is ever
    // held.
    if (_hostApplication != nullptr)
        _hostApplication->release();
    _hostApplication = app;
    // Handing the context to `_restarts` re-arms the restart deliveries that terminate stopped.
    _restarts.offerRunLoop(context);
    if (app != nullptr)
    {
        String128 name;
        // Cleared so the name stays terminated even when the host writes less than all 128 units.
        std::memset(name, 0, sizeof name);
        if (app->getName(name) == kResultOk)
        {
            hostNameFromUtf16(_hostName, sizeof _hostName, name, kString128Units);
            // The DAW changes only when the name is read; if getName fails, the earlier value
            // stays.
            _daw.store(int32_t(identifyDAW(_hostName)));
        }
    }

    // The buses are rebuilt on every initialize, so arrangements set before, and activation flags,
    // go back to their defaults.
    _audioInputs.clear();
    _audioOutputs.clear();
    _eventInputs.clear();
    _eventOutputs.clear();
    // A negative rate that setupProcessing never stores, since it refuses rates that are not above
    // zero, so no accepted rate can match it on the first set-up after an initialize.
    _rateSeenBySetup = -42.0f;
    // At most one main audio bus per direction, sized to the client's widest layout; a direction
    // with zero channels gets no bus.
    if (_client->widestInputCount() > 0)
        addBus(_audioInputs, kAudio, kInput, _client->widestInputCount(), "Audio Input");
    if (_client->widestOutputCount() > 0)
        addBus(_audioOutputs, kAudio, kOutput, _client->widestOutputCount(), "Audio Output");
    // An event input exists only for a client that takes MIDI; no event output is ever added, so
    // the count of event outputs stays zero.
    if (_client->description().takesMidi)
        addBus(_eventInputs, kEvent, kInput, 1, "MIDI Input");
    return kResultOk;
}

void VST3Client::addBus(Vec<BusRecord>& buses, MediaType type, BusDirection dir, int32 channels,
                        const char* name) noexcept
{
    BusRecord b;
    // Zeroed so that every field not set below is 0 and the name is padded with terminators.
    std::memset(&b, 0, sizeof b);
    b.active = true;
    // Only audio buses carry a speaker arrangement; event buses get 0.
    b.arrangement = type == kAudio ? defaultArrangement(channels) : 0;
    b.info.mediaType = type;
    b.info.direction = dir;
    b.info.channelCount = channels;
    widenText(b.info.name, kString128Units, name, std::strlen(name));
    b.info.busType = kMain;
    b.info.flags = kDefaultActive;
    buses.pushBack(b);
}

tresult VST3Client::terminate() noexcept
{
    // First, as a delivery may be running on the host's timer thread: once stopped, no restart goes
    // out until the host offers a context or a handler again.
    _restarts.stop();
    // The host application is let go before the handler, and terminate leaves `_hostApplication`
    // null so that a later initialize or the destructor does not release it again.
    if (_hostApplication != nullptr)
        _hostApplication->release();
    _hostApplication = nullptr;
    // The handler belongs to the host: hand its reference back, and wait for the calls into it that
    // other threads are making (an edit in the editor), which give back the reference themselves.
    // Once terminate has returned nothing reaches the handler, nor is it held, except by a call of
    // this very thread (a host that terminates from inside the handler), which ends after it. Calls
    // that begin from here on find no handler: they are not waited for, so that steady edits on other
    // threads do not hold terminate up.
    if (IComponentHandler* h = swapComponentHandler(nullptr))
        h->release();
    _runningHandlerCalls.waitForRunningCalls();
    return kResultOk;
}

// Unknown media types or directions give null, which becomes kInvalidArgument in getBusInfo and
// activateBus and a count of 0 in getBusCount.
Vec<VST3Client::BusRecord>* VST3Client::busArray(MediaType type, BusDirection dir) noexcept
{
    if (type == kAudio && dir == kInput)
        return &_audioInputs;
    if (type == kAudio && dir == kOutput)
        return &_audioOutputs;
    if (type == kEvent && dir == kInput)
        return &_eventInputs;
    if (type == kEvent && dir == kOutput)
        return &_eventOutputs;
    return nullptr;
}

int32 VST3Client::getBusCount(MediaType type, BusDirection dir) noexcept
{
    Vec<BusRecord>* buses = busArray(type, dir);
    return buses != nullptr ? int32(buses->length()) : 0;
}

// Null output or an index out of range gives kResultFalse, while a media type or direction that
// does not exist gives kInvalidArgument.
tresult VST3Client::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) noexcept
{
    Vec<BusRecord>* buses = busArray(type, dir);
    if (buses == nullptr)
        return kInvalidArgument;
    if (index < 0 || size_t(index) >= buses->length() || bus == nullptr)
        return kResultFalse;
    *bus = (*buses)[size_t(index)].info;
    return kResultOk;
}

// Only the flag in the bus record changes; the bus list and channel counts stay as they are.
tresult VST3Client::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept
{
    Vec<BusRecord>* buses = busArray(type, dir);
    if (buses == nullptr)
        return kInvalidArgument;
    if (index < 0 || size_t(index) >= buses->length())
        return kResultFalse;
    (*buses)[size_t(index)].active = state != 0;
    return kResultOk;
}

// Accepts either state and changes nothing; client resets come instead from setProcessing and
// process.
tresult VST3Client::setActive(TBool) noexcept
{
    return kResultOk;
}

// The host gets the client's state chunk together with the current bypass flag, both written by
// writeStateStream.
tresult VST3Client::getState(IBStream* stream) noexcept
{
    const StateChunk chunk = saveStateChunk(*_client);
    return writeStateStream(stream, _bypass.load() != 0, chunk.data(), chunk.size());
}

// `bypass` starts at -1 and is overwritten by readStateStream; a stream that cannot be read gives
// kResultFalse before anything is applied.
tresult VST3Client::setState(IBStream* stream) noexcept
{
    Buffer<uint8_t> chunk;
    int bypass = -1;
    tresult r = readStateStream(stream, &bypass, chunk);
    if (r != kResultOk)
        return kResultFalse;
    // A refused state changes nothing, bypass included.
    if (_presets.loadState(chunk.ptr, chunk.length))
        _bypass.exchange(uint8_t(bypass));
    else
        r = kResultFalse;
    // The chunk's memory is freed explicitly once the state has been loaded.
    resizeBuffer(chunk, 0);
    // Every parameter may have moved: a host that keeps its own copy of the values must re-read them,
    // or it writes its stale copy back over the state it has just loaded.
    if (r == kResultOk)
        notifyParamValuesChanged();
    return r;
}

// Audio processor

tresult VST3Client::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) noexcept
{
    // Checks run from cheap to costly: negative counts or null arrays are invalid, more buses than
    // exist is refused, and then the channel counts must form one of the client's legal layouts.
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    if (size_t(numIns) > _audioInputs.length() || size_t(numOuts) > _audioOutputs.length())
        return kResultFalse;
    // Only one bus per direction can exist, so a count of 1 means bus 0; with no bus the side
    // counts as 0 channels, so an offer of stereo in and out looks for the layout (2, 2).
    int32 i = numIns == 1 ? channelCountOf(inputs[0]) : 0;
    int32 o = numOuts == 1 ? channelCountOf(outputs[0]) : 0;
    const Buffer<LegalIO>& layouts = _client->layouts();
    if (findLayout(layouts.ptr, layouts.length, i, o) < 0)
        return kResultFalse;
    // The arrangements are stored only after a layout was found, so a refused offer leaves the
    // buses as they were.
    if (numIns == 1)
    {
        _audioInputs[0].arrangement = inputs[0];
        _audioInputs[0].info.channelCount = i;
    }
    if (numOuts == 1)
    {
        _audioOutputs[0].arrangement = outputs[0];
        _audioOutputs[0].info.channelCount = o;
    }
    return kResultOk;
}

tresult VST3Client::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) noexcept
{
    // Only audio buses have arrangements; any other direction value is an invalid argument.
    Vec<BusRecord>* buses = dir == kInput ? &_audioInputs : dir == kOutput ? &_audioOutputs : nullptr;
    if (buses == nullptr || index < 0 || size_t(index) >= buses->length() || arr == nullptr)
        return kInvalidArgument;
    *arr = (*buses)[size_t(index)].arrangement;
    return kResultOk;
}

tresult VST3Client::canProcessSampleSize(int32 symbolicSampleSize) noexcept
{
    // Only 32-bit float processing is accepted; process silences 64-bit blocks.
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

uint32 VST3Client::getLatencySamples() noexcept
{
    HostEntryScope guard;
    // The latency depends on the current rate; a value of zero or below is reported as 0.
    int latency = _client->latencySamples(double(_sampleRate.load()));
    return latency > 0 ? uint32(latency) : 0;
}

tresult VST3Client::setupProcessing(ProcessSetup* setup) noexcept
{
    HostEntryScope guard;
    // The rate must also stay finite as a float, since it is stored as one: a double such as 1e300
    // passes the first check but becomes infinite as a float, and is refused.
    if (setup == nullptr || !(setup->sampleRate > 0.0) || !std::isfinite(setup->sampleRate)
        || !std::isfinite(float(setup->sampleRate)))
        return kInvalidArgument;
    // A latency restart is queued when latencyRestartNeeded compares the new rate with the one
    // seen at the last set-up.
    bool changed = latencyRestartNeeded(setup->sampleRate, _rateSeenBySetup);
    _rateSeenBySetup = float(setup->sampleRate);
    if (changed)
        _restarts.request(kLatencyChanged);
    // Stored atomically for process to read at its next block; rate and block size are stored even
    // when the sample size is then refused.
    _sampleRate.exchange(float(setup->sampleRate));
    _maxBlock.exchange(setup->maxSamplesPerBlock);
    return setup->symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

// Starting raises the reset request, which the next process claims; stopping is passed on to the
// preset state.
tresult VST3Client::setProcessing(TBool state) noexcept
{
    if (state != 0)
        _resetRequest.exchange(1);
    else
        _presets.processingStopped();
    return kResultOk;
}

uint32 VST3Client::getTailSamples() noexcept
{
    // The tail depends on the current rate and the client's tail length in seconds.
    return tailSamplesFor(_sampleRate.load(), _client->tailSizeInSeconds());
}

void VST3Client::growScratch(int32 frames) noexcept
{
    // The frame count of `_zeros` stands for all four scratch buffers, which always grow together.
    if (frames <= _zeros.frames())
        return;
    _inputScratch.reserve(frames);
    _discard.reserve(frames);
    _zeros.reserve(frames);
    _bypassLine.reserve(frames);
}

void VST3Client::resetClient(float rate, int32 maxFrames, int32 ins, int32 outs) noexcept
{
    _client->resetFromHost(double(rate), maxFrames, ins, outs);
    // `_clientFrames` is the block length the client was last reset for; process compares longer
    // blocks with it.
    _clientFrames = maxFrames;
    // Scratch for the announced maximum, within reason: a host that announces 2^31 frames and sends
    // 512 must not wait for gigabytes to be made and cleared. Longer blocks grow it when they come.
    constexpr int32 kScratchAhead = 1 << 16;
    // A host announcing 4096 frames gets 4096 at once; one announcing 2^31 gets 65536, and
    // anything longer grows only when a block that long arrives.
    growScratch(maxFrames < kScratchAhead ? maxFrames : kScratchAhead);
    // Reset after the scratch has grown, so the bypass line takes the new frame count, and its
    // delay matches the latency at this rate.
    _bypassLine.reset(ins, _client->latencySamples(double(rate)), _zeros.frames());
}

int32 VST3Client::presetIndexOf(ParamValue value) const noexcept
{
    // An empty bank has no preset to pick, so -1 is returned.
    const int32 count = _client->bank()->presetCount();
    if (count < 1)
        return -1;
    // The last index is clamped to the current count, so the result stays inside the bank as it is
    // now.
    return presetIndexFromNormalized(value, std::min(_lastPresetIndex, count - 1));
}

void VST3Client::notifyParamValuesChanged() noexcept
{
    // The release store pairs with the acquire load in reportValuesToHost, so the values changed
    // before the flag was raised are seen when it is read.
    _valuesToReport.store(1, std::memory_order_release);
    _restarts.request(kParamValuesChanged);
}

void VST3Client::reportValuesToHost(IParameterChanges* outputs) noexcept
{
    // A plain load first, so that a block with nothing to report writes nothing; a request that comes
    // while this one is reported is kept for the next block. While the restart waits for the host's
    // next read, the report waits too, for kReportWaitCalls calls at most: a host re-reads on
    // restartComponent only the values that differ from its copy, and a copy the report had already
    // brought up to date would leave its controls where they were (Ardour 7 does so). The thread that
    // asked may never read again (it has ended, or the host has no handler to hear the restart), so
    // the wait is counted in these calls, which go on whatever the host's other threads do.
    if (_valuesToReport.load(std::memory_order_acquire) == 0)
        return;
    // `_reportWaits` counts the blocks already held back; once it reaches kReportWaitCalls, the
    // report goes out even if the restart is still waiting.
    if (_reportWaits < kReportWaitCalls && _restarts.awaitsHostCall())
    {
        ++_reportWaits;
        return;
    }
    // Without an output list the flag stays raised for a later block; the exchange claims the
    // flag, so a report goes out once for each request.
    if (outputs == nullptr || _valuesToReport.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    _reportWaits = 0;
    // Each value goes in as a single point at sample offset 0 in the queue that the host gives for
    // its ID.
    auto report = [outputs](ParamID id, ParamValue value) {
        int32 index = 0;
        if (IParamValueQueue* q = outputs->addParameterData(&id, &index))
            q->addPoint(0, value, &index);
    };
    // Every client parameter and the bypass flag are reported; the preset parameter is not.
    for (int i = 0; i < _client->paramCount(); ++i)
        report(ParamID(i), _client->param(i)->getNormalizedUnlocked());
    report(kBypassId, _bypass.load() != 0 ? 1.0 : 0.0);
}

void VST3Client::applyParameterChanges(IParameterChanges* changes) noexcept
{
    // When beginCall returns true, the values are flagged for the next report.
    if (_presets.beginCall())
        _valuesToReport.store(1, std::memory_order_release);
    const int32 count = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < count; ++i)
    {
        ParamID id = 0;
        ParamValue value = 0.0;
        // Only the last point of each queue counts, so values automated earlier within the block
        // are skipped, as are values that are not finite.
        if (!readLastPoint(changes->getParameterData(i), &id, &value) || !std::isfinite(value))
            continue;
        if (id == kPresetId)
        {
            // A value that maps to no preset gives -1, which fromQueue receives as it is; the
            // values are flagged only when it returns true.
            if (_presets.fromQueue(presetIndexOf(value)))
                _valuesToReport.store(1, std::memory_order_release);
        }
        else if (id == kBypassId)
            _bypass.exchange(value >= 0.5 ? 1 : 0);
        else if (effectParamId(id))
            _client->setParameterFromHost(int(id), float(value));
    }
}

void VST3Client::readEvents(IEventList* events) noexcept
{
    // Nothing is read for a client that takes no MIDI, even when the host sends events.
    if (events == nullptr || !_client->description().takesMidi)
        return;
    int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i)
    {
        Event e;
        std::memset(&e, 0, sizeof e);
        if (events->getEvent(i, &e) != kResultOk)
            continue;
        MidiMessage m;
        m.frameOffset = e.sampleOffset;
        // Only note-on and note-off events become MIDI messages; every other event type is
        // skipped.
        if (e.type == kNoteOnEvent)
        {
            m.statusByte = uint8_t(0x90 | (e.noteOn.channel & 0xFF));
            m.firstData = uint8_t(e.noteOn.pitch & 0xFF);
            // Velocity runs from 0 to 1 and is rounded to 0 to 127: 0.5 gives 63.5 + 0.5 = 64.
            m.secondData = uint8_t(int32(e.noteOn.velocity * 127.0f + 0.5f) & 0xFF);
        }
        else if (e.type == kNoteOffEvent)
        {
            m.statusByte = uint8_t(0x80 | (e.noteOff.channel & 0xFF));
            m.firstData = uint8_t(e.noteOff.pitch & 0xFF);
            // The release velocity of a note-off is not passed on; it is sent as 0.
            m.secondData = 0;
        }
        else
            continue;
        _client->enqueueMIDIFromHost(m);
    }
}

// Tempo changes only when the host marks it as valid, so otherwise the last tempo stays; with no
// context at all the position advances by the block length.
void VST3Client::updateTimeInfo(const ProcessContext* context, int32 frames) noexcept
{
    if (context != nullptr)
    {
        if ((context->state & kTempoValid) != 0)
            _transport.bpm = context->tempo;
        _transport.positionInSamples = context->projectTimeSamples;
        _transport.playing = (context->state & kPlaying) != 0;
    }
    else
        _transport.positionInSamples += frames;
}

tresult VST3Client::process(ProcessData* data) noexcept
{
    AudioEntryScope guard;
    if (data == nullptr)
        return kResultOk;
    // From here on every path returns kResultOk, for blocks that do nothing too.
    const int32 frames = data->numSamples;

    // A block without frames only flushes parameter changes: no reset, no audio.
    if (frames <= 0)
    {
        applyParameterChanges(data->inputParameterChanges);
        reportValuesToHost(data->outputParameterChanges);
        return kResultOk;
    }

    // 64-bit buffers were refused at set-up; a host that sends them anyway gets silence.
    if (data->symbolicSampleSize != kSample32)
    {
        applyParameterChanges(data->inputParameterChanges);
        reportValuesToHost(data->outputParameterChanges);
        if (data->outputs != nullptr && data->numOutputs > 0 && data->outputs[0].channelBuffers64 != nullptr)
            for (int32 c = 0; c < data->outputs[0].numChannels; ++c)
                if (double* out = data->outputs[0].channelBuffers64[c])
                    std::memset(out, 0, size_t(frames) * sizeof(double));
        return kResultOk;
    }

    // Read once per block, so that a set-up made during the block cannot mix old and new values.
    const float rate = _sampleRate.load();
    const int32 maxBlock = _maxBlock.load();
    // Only the first bus in each direction carries audio to the client.
    const int32 hostIns = firstBusChannelCount(data->inputs, data->numInputs);
    const int32 hostOuts = firstBusChannelCount(data->outputs, data->numOutputs);
    // The client never sees more channels than its widest layout.
    const int32 ins = std::min(hostIns, _client->widestInputCount());
    const int32 outs = std::min(hostOuts, _client->widestOutputCount());

    uint8_t expected = 1;
    // The compare-exchange takes the request from 1 to 0, so each setProcessing(true) causes at
    // most one claimed reset.
    bool claimed = _resetRequest.compare_exchange_strong(expected, 0);
    // A reset uses the larger of the announced maximum and this block, so a block longer than
    // announced fits the client at once.
    if (_applied.update({rate, maxBlock, ins, outs}, claimed))
        resetClient(rate, std::max(maxBlock, frames), ins, outs);
    else if (frames > _clientFrames)
    {
        // Longer than the host announced. A client whose slices stay within what it was reset for
        // only needs bigger copies; any other is reset for the longer block.
        int32 limit = _client->frameLimit();
        // Example: a client reset for 512 with a limit of 256 gets a 1024-frame block by growing
        // the copies only, while a limit of 0 means a reset for 1024.
        if (limit != 0 && limit <= _clientFrames)
            growScratch(frames);
        else
            resetClient(rate, frames, ins, outs);
    }
    // A reset caps its scratch at 65536 frames, so a block longer than that still grows the copies
    // here.
    if (frames > _zeros.frames())
        growScratch(frames);

    // Channel pointers for this call.
    const size_t inSlots = _inputPointers.length;
    const size_t outSlots = _outputPointers.length;
    for (size_t c = 0; c < inSlots; ++c)
    {
        float* p = int32(c) < ins ? firstBusChannel(data->inputs, data->numInputs, int32(c)) : nullptr;
        _inputPointers[c] = p != nullptr ? p : _zeros.channel(0);
    }
    for (size_t c = 0; c < outSlots; ++c)
    {
        float* p = int32(c) < outs ? firstBusChannel(data->outputs, data->numOutputs, int32(c)) : nullptr;
        _outputPointers[c] = p != nullptr ? p : _discard.channel(0);
    }

    // Parameter changes are applied before the audio so this block already uses them, and the
    // report follows so it carries the values just applied.
    applyParameterChanges(data->inputParameterChanges);
    reportValuesToHost(data->outputParameterChanges);
    readEvents(data->inputEvents);
    updateTimeInfo(data->processContext, frames);

    // Every block goes into the bypass line before anything is written (hosts may process in place),
    // and the engine runs bypassed or not, so that either switch keeps the audio in time and seamless.
    _bypassLine.write(_inputPointers.ptr, ins, frames);
    // Read once, so the whole block is treated as either bypassed or not.
    const bool bypassed = _bypass.load() != 0;

    // The client never receives the host's input buffers (hosts may process in place).
    for (size_t c = 0; c < size_t(_inputScratch.channels()) && c < inSlots; ++c)
    {
        // After the copy the slot points at scratch, so the client reads its own copy while it
        // writes the outputs.
        std::memcpy(_inputScratch.channel(int(c)), _inputPointers[c], size_t(frames) * sizeof(float));
        _inputPointers[c] = _inputScratch.channel(int(c));
    }
    // The client writes into the host's output buffers or into the discard buffer, so a bypassed
    // block is overwritten afterwards.
    _client->processAudioFromHost(_inputPointers.ptr, _outputPointers.ptr, frames, _transport);

    if (bypassed)
    {
        // The inputs one latency ago, on the host's own buffers; extra outputs are silent.
        for (size_t c = 0; c < outSlots; ++c)
            _outputPointers[c] = int32(c) < outs ? firstBusChannel(data->outputs, data->numOutputs, int32(c)) : nullptr;
        _bypassLine.read(_outputPointers.ptr, int32(outSlots), frames);
        // Host channels beyond the client's widest layout were never written, so they are zeroed.
        for (int32 c = outs; c < hostOuts; ++c)
            if (float* out = firstBusChannel(data->outputs, data->numOutputs, c))
                std::memset(out, 0, size_t(frames) * sizeof(float));
    }
    return kResultOk;
}

// Edit controller

int32 VST3Client::getParameterCount() noexcept
{
    // The client's parameters plus bypass and preset.
    return _client->paramCount() + 2;
}

tresult VST3Client::getParameterInfo(int32 index, ParameterInfo* info) noexcept
{
    // Index 0 is bypass, index 1 is the preset, and index 2 onward is the client's parameter at
    // index - 2 under the same ID, so index 2 has ID 0.
    if (index < 0 || index >= getParameterCount() || info == nullptr)
        return kResultFalse;
    std::memset(info, 0, sizeof *info);
    info->unitId = kRootUnitId;
    if (index == 0)
    {
        info->id = kBypassId;
        widenText(info->title, kString128Units, "Bypass", 6);
        widenText(info->shortTitle, kString128Units, "Byp", 3);
        // One step gives two states, off and on.
        info->stepCount = 1;
        info->defaultNormalizedValue = 0.0;
        info->flags = kCanAutomate | kIsList | kIsBypass;
    }
    else if (index == 1)
    {
        info->id = kPresetId;
        widenText(info->title, kString128Units, "Preset", 6);
        widenText(info->shortTitle, kString128Units, "Pre", 3);
        // The step count equals the last preset index: 5 presets give 4 steps, so 5 values; an
        // empty bank gives 0.
        info->stepCount = _client->bank()->presetCount() > 0 ? _lastPresetIndex : 0;
        info->defaultNormalizedValue = 0.0;
        // Hosts show a program-change parameter as the list of its programs.
        info->flags = kIsProgramChange | kIsList;
    }
    else
    {
        Parameter* p = _client->param(index - 2);
        info->id = ParamID(index - 2);
        TextRef name = p->name();
        TextRef label = p->label();
        widenText(info->title, kString128Units, name.ptr, name.length);
        widenText(info->shortTitle, kString128Units, name.ptr, name.length);
        widenText(info->units, kString128Units, label.ptr, label.length);
        info->stepCount = 0;
        info->defaultNormalizedValue = p->getNormalizedDefault();
        info->flags = kCanAutomate;
    }
    return kResultOk;
}

tresult VST3Client::getParamStringByValue(ParamID id, ParamValue value, TChar* text) noexcept
{
    // Any pending restart is delivered first, on this host call.
    _restarts.deliverAtHostCall();
    if (text == nullptr)
        return kResultFalse;
    if (id == kPresetId)
    {
        const char* name = "None";
        // A value that maps to no preset shows "None".
        if (Preset* p = _client->bank()->presetAt(presetIndexOf(value)))
            name = p->name();
        widenText(text, kString128Units, name, std::strlen(name));
        return kResultOk;
    }
    if (id == kBypassId)
    {
        const char* s = value < 0.5 ? "No" : "Yes";
        widenText(text, kString128Units, s, std::strlen(s));
        return kResultOk;
    }
    if (!effectParamId(id))
        return kResultFalse;
    char buffer[kString128Units];
    buffer[0] = 0;
    _client->param(int(id))->stringFromNormalizedValue(value, buffer, sizeof buffer);
    // Terminated at the last byte in case the parameter filled the whole buffer.
    buffer[sizeof buffer - 1] = 0;
    widenText(text, kString128Units, buffer, std::strlen(buffer));
    return kResultOk;
}

tresult VST3Client::getParamValueByString(ParamID id, TChar* text, ParamValue* value) noexcept
{
    // Only client parameters parse text; bypass and preset return kResultFalse.
    if (!effectParamId(id) || text == nullptr || value == nullptr)
        return kResultFalse;
    // One spare byte for the terminator after 128 converted units.
    char buffer[kString128Units + 1];
    narrowText(buffer, sizeof buffer, text, kString128Units);
    double v = 0.0;
    bool ok = _client->param(int(id))->normalizedValueFromString(buffer, v);
    *value = v;
    return ok ? kResultOk : kResultFalse;
}

ParamValue VST3Client::normalizedParamToPlain(ParamID id, ParamValue value) noexcept
{
    _restarts.deliverAtHostCall();
    // The preset's plain value is its index; bypass is 0 or 1; a client parameter's plain value
    // equals its normalized value.
    if (id == kPresetId)
        return double(presetIndexFromNormalized(value, _lastPresetIndex));
    if (id == kBypassId)
        return value >= 0.5 ? 1.0 : 0.0;
    if (!effectParamId(id))
        return 0.0;
    return value;
}

ParamValue VST3Client::plainParamToNormalized(ParamID id, ParamValue plain) noexcept
{
    if (id == kPresetId)
        return _lastPresetIndex != 0 ? plain / double(_lastPresetIndex) : 0.0;
    if (id == kBypassId)
        return plain;
    if (!effectParamId(id))
        return 0.0;
    return plain;
}

ParamValue VST3Client::getParamNormalized(ParamID id) noexcept
{
    _restarts.deliverAtHostCall();
    if (id == kPresetId)
        return _lastPresetIndex != 0 ? double(_client->bank()->currentPresetIndex()) / double(_lastPresetIndex) : 0.0;
    if (id == kBypassId)
        return _bypass.load() != 0 ? 1.0 : 0.0;
    if (!effectParamId(id))
        return 0.0;
    // Client parameters answer with their value for the host.
    return _client->param(int(id))->getForHost();
}

tresult VST3Client::setParamNormalized(ParamID id, ParamValue value) noexcept
{
    if (!std::isfinite(value))
        return kResultFalse; // no parameter takes it: nothing changes
    if (id == kBypassId)
    {
        _bypass.exchange(value >= 0.5 ? 1 : 0);
        return kResultOk;
    }
    if (id == kPresetId)
    {
        const int32 index = presetIndexOf(value);
        // An empty bank ignores the preset request but still returns kResultOk.
        if (index < 0)
            return kResultOk;
        _presets.pick(index);
        // Picking a preset moves many parameters, so the host is told to re-read all of them.
        notifyParamValuesChanged();
        return kResultOk;
    }
    if (!effectParamId(id))
        return kResultFalse;
    _client->param(int(id))->setFromHost(value);
    return kResultOk;
}

tresult VST3Client::setComponentHandler(IComponentHandler* handler) noexcept
{
    // Setting the same handler again takes no extra reference.
    if (handler == componentHandler())
        return kResultOk;
    // The new handler's reference is taken before the swap, so `_handler` always owns one; the old
    // handler is released now, or later by the last call borrowing it.
    if (handler != nullptr)
        handler->addRef();
    if (IComponentHandler* old = swapComponentHandler(handler))
        old->release();
    // A new handler re-arms restart deliveries, as a new context does in initialize.
    _restarts.offerRunLoop(handler);
    return kResultOk;
}

IPlugView* VST3Client::createView(FIDString name) noexcept
{
    // Only the "editor" view exists; any other name, or null, gives no view.
    if (name == nullptr || std::strcmp(name, "editor") != 0)
        return nullptr;
    return mallocNew<NemraView>(this);
}

tresult VST3Client::setKnobMode(KnobMode mode) noexcept
{
    // Only linear knob mode is accepted.
    return mode == kLinearMode ? kResultOk : kResultFalse;
}

// Unit information

tresult VST3Client::getUnitInfo(int32 index, UnitInfo* info) noexcept
{
    // One unit exists, the root, at index 0.
    if (index != 0 || info == nullptr)
        return kResultFalse;
    std::memset(info, 0, sizeof *info);
    info->id = kRootUnitId;
    info->parentUnitId = kNoParentUnitId;
    widenText(info->name, kString128Units, "Root Unit", 9);
    // The root unit carries the single program list of factory presets.
    info->programListId = kProgramListId;
    return kResultOk;
}

// Any index gives the one program list.
tresult VST3Client::getProgramListInfo(int32, ProgramListInfo* info) noexcept
{
    if (info == nullptr)
        return kResultFalse;
    std::memset(info, 0, sizeof *info);
    info->id = kProgramListId;
    widenText(info->name, kString128Units, "Factory Presets", 15);
    info->programCount = _client->bank()->presetCount();
    return kResultOk;
}

tresult VST3Client::getProgramName(ProgramListID listId, int32 index, TChar* name) noexcept
{
    PresetBank* bank = _client->bank();
    // Only the one list exists, and only for indexes where the bank has a preset.
    if (listId != kProgramListId || !bank->hasPreset(index) || name == nullptr)
        return kResultFalse;
    const char* text = bank->presetAt(index)->name();
    widenText(name, kString128Units, text, std::strlen(text));
    return kResultOk;
}

tresult VST3Client::selectUnit(UnitID id) noexcept
{
    // Only the root unit can be selected.
    return id == kRootUnitId ? kResultOk : kResultFalse;
}

tresult VST3Client::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID* unit) noexcept
{
    // Every bus belongs to the root unit.
    if (unit == nullptr)
        return kInvalidArgument;
    *unit = kRootUnitId;
    return kResultOk;
}

// Interface views: each forwards to the one object.

tresult NEMRA_VST3_API VST3Client::ProcessorView::queryInterface(const TUID iid, void** obj) { return self->queryInterface(iid, obj); }
// Each view's reference count is the object's count, so a reference taken through one view can be
// released through another.
uint32 NEMRA_VST3_API VST3Client::ProcessorView::addRef() { return self->addRef(); }
uint32 NEMRA_VST3_API VST3Client::ProcessorView::release() { return self->release(); }
tresult NEMRA_VST3_API VST3Client::ProcessorView::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    return self->setBusArrangements(inputs, numIns, outputs, numOuts);
}
tresult NEMRA_VST3_API VST3Client::ProcessorView::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr)
{
    return self->getBusArrangement(dir, index, arr);
}
tresult NEMRA_VST3_API VST3Client::ProcessorView::canProcessSampleSize(int32 size) { return self->canProcessSampleSize(size); }
uint32 NEMRA_VST3_API VST3Client::ProcessorView::getLatencySamples() { return self->getLatencySamples(); }
tresult NEMRA_VST3_API VST3Client::ProcessorView::setupProcessing(ProcessSetup* setup) { return self->setupProcessing(setup); }
tresult NEMRA_VST3_API VST3Client::ProcessorView::setProcessing(TBool state) { return self->setProcessing(state); }
tresult NEMRA_VST3_API VST3Client::ProcessorView::process(ProcessData* data) { return self->process(data); }
uint32 NEMRA_VST3_API VST3Client::ProcessorView::getTailSamples() { return self->getTailSamples(); }

tresult NEMRA_VST3_API VST3Client::ComponentView::queryInterface(const TUID iid, void** obj) { return self->queryInterface(iid, obj); }
uint32 NEMRA_VST3_API VST3Client::ComponentView::addRef() { return self->addRef(); }
uint32 NEMRA_VST3_API VST3Client::ComponentView::release() { return self->release(); }
tresult NEMRA_VST3_API VST3Client::ComponentView::initialize(FUnknown* context) { return self->initialize(context); }
tresult NEMRA_VST3_API VST3Client::ComponentView::terminate() { return self->terminate(); }
// The controller is reached by queryInterface on this same object, so no separate class ID is
// given.
tresult NEMRA_VST3_API VST3Client::ComponentView::getControllerClassId(TUID) { return kNotImplemented; }
// Only the default I/O mode is supported; setting a mode is not implemented.
tresult NEMRA_VST3_API VST3Client::ComponentView::setIoMode(IoMode) { return kNotImplemented; }
int32 NEMRA_VST3_API VST3Client::ComponentView::getBusCount(MediaType type, BusDirection dir) { return self->getBusCount(type, dir); }
tresult NEMRA_VST3_API VST3Client::ComponentView::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus)
{
    return self->getBusInfo(type, dir, index, bus);
}
tresult NEMRA_VST3_API VST3Client::ComponentView::getRoutingInfo(RoutingInfo*, RoutingInfo*) { return kNotImplemented; }
tresult NEMRA_VST3_API VST3Client::ComponentView::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    return self->activateBus(type, dir, index, state);
}
tresult NEMRA_VST3_API VST3Client::ComponentView::setActive(TBool state) { return self->setActive(state); }
tresult NEMRA_VST3_API VST3Client::ComponentView::setState(IBStream* state) { return self->setState(state); }
tresult NEMRA_VST3_API VST3Client::ComponentView::getState(IBStream* state) { return self->getState(state); }

tresult NEMRA_VST3_API VST3Client::ControllerView::queryInterface(const TUID iid, void** obj) { return self->queryInterface(iid, obj); }
uint32 NEMRA_VST3_API VST3Client::ControllerView::addRef() { return self->addRef(); }
uint32 NEMRA_VST3_API VST3Client::ControllerView::release() { return self->release(); }
tresult NEMRA_VST3_API VST3Client::ControllerView::initialize(FUnknown* context) { return self->initialize(context); }
tresult NEMRA_VST3_API VST3Client::ControllerView::terminate() { return self->terminate(); }
// The plug-in's state travels only in the component state.
tresult NEMRA_VST3_API VST3Client::ControllerView::setComponentState(IBStream*) { return kNotImplemented; }
tresult NEMRA_VST3_API VST3Client::ControllerView::setState(IBStream*) { return kNotImplemented; }
tresult NEMRA_VST3_API VST3Client::ControllerView::getState(IBStream*) { return kNotImplemented; }
int32 NEMRA_VST3_API VST3Client::ControllerView::getParameterCount() { return self->getParameterCount(); }
tresult NEMRA_VST3_API VST3Client::ControllerView::getParameterInfo(int32 index, ParameterInfo* info)
{
    return self->getParameterInfo(index, info);
}
tresult NEMRA_VST3_API VST3Client::ControllerView::getParamStringByValue(ParamID id, ParamValue value, TChar* text)
{
    return self->getParamStringByValue(id, value, text);
}
tresult NEMRA_VST3_API VST3Client::ControllerView::getParamValueByString(ParamID id, TChar* text, ParamValue* value)
{
    return self->getParamValueByString(id, text, value);
}
ParamValue NEMRA_VST3_API VST3Client::ControllerView::normalizedParamToPlain(ParamID id, ParamValue value)
{
    return self->normalizedParamToPlain(id, value);
}
ParamValue NEMRA_VST3_API VST3Client::ControllerView::plainParamToNormalized(ParamID id, ParamValue plain)
{
    return self->plainParamToNormalized(id, plain);
}
ParamValue NEMRA_VST3_API VST3Client::ControllerView::getParamNormalized(ParamID id) { return self->getParamNormalized(id); }
tresult NEMRA_VST3_API VST3Client::ControllerView::setParamNormalized(ParamID id, ParamValue value)
{
    return self->setParamNormalized(id, value);
}
tresult NEMRA_VST3_API VST3Client::ControllerView::setComponentHandler(IComponentHandler* handler)
{
    return self->setComponentHandler(handler);
}
IPlugView* NEMRA_VST3_API VST3Client::ControllerView::createView(FIDString name) { return self->createView(name); }

tresult NEMRA_VST3_API VST3Client::Controller2View::queryInterface(const TUID iid, void** obj) { return self->queryInterface(iid, obj); }
uint32 NEMRA_VST3_API VST3Client::Controller2View::addRef() { return self->addRef(); }
uint32 NEMRA_VST3_API VST3Client::Controller2View::release() { return self->release(); }
tresult NEMRA_VST3_API VST3Client::Controller2View::setKnobMode(KnobMode mode) { return self->setKnobMode(mode); }
// Neither help nor an about box exists.
tresult NEMRA_VST3_API VST3Client::Controller2View::openHelp(TBool) { return kResultFalse; }
tresult NEMRA_VST3_API VST3Client::Controller2View::openAboutBox(TBool) { return kResultFalse; }

tresult NEMRA_VST3_API VST3Client::UnitInfoView::queryInterface(const TUID iid, void** obj) { return self->queryInterface(iid, obj); }
uint32 NEMRA_VST3_API VST3Client::UnitInfoView::addRef() { return self->addRef(); }
uint32 NEMRA_VST3_API VST3Client::UnitInfoView::release() { return self->release(); }
// One unit, matching getUnitInfo.
int32 NEMRA_VST3_API VST3Client::UnitInfoView::getUnitCount() { return 1; }
tresult NEMRA_VST3_API VST3Client::UnitInfoView::getUnitInfo(int32 index, UnitInfo* info) { return self->getUnitInfo(index, info); }
// One program list, matching getProgramListInfo.
int32 NEMRA_VST3_API VST3Client::UnitInfoView::getProgramListCount() { return 1; }
tresult NEMRA_VST3_API VST3Client::UnitInfoView::getProgramListInfo(int32 index, ProgramListInfo* info)
{
    return self->getProgramListInfo(index, info);
}
tresult NEMRA_VST3_API VST3Client::UnitInfoView::getProgramName(ProgramListID listId, int32 index, TChar* name)
{
    return self->getProgramName(listId, index, name);
}
// Presets carry no attributes beyond their names.
tresult NEMRA_VST3_API VST3Client::UnitInfoView::getProgramInfo(ProgramListID, int32, CString, TChar*) { return kNotImplemented; }
tresult NEMRA_VST3_API VST3Client::UnitInfoView::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult NEMRA_VST3_API VST3Client::UnitInfoView::getProgramPitchName(ProgramListID, int32, int16, TChar*) { return kResultFalse; }
// The root unit is the only unit, so it is always selected.
UnitID NEMRA_VST3_API VST3Client::UnitInfoView::getSelectedUnit() { return kRootUnitId; }
tresult NEMRA_VST3_API VST3Client::UnitInfoView::selectUnit(UnitID id) { return self->selectUnit(id); }
tresult NEMRA_VST3_API VST3Client::UnitInfoView::getUnitByBus(MediaType type, BusDirection dir, int32 bus, int32 channel,
                                                            UnitID* unit)
{
    return self->getUnitByBus(type, dir, bus, channel, unit);
}
// Program data cannot be set per unit; state travels only through the component state.
tresult NEMRA_VST3_API VST3Client::UnitInfoView::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }

} // namespace nemra::vst3
