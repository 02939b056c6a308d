#include "nemra/au/client.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dynbind/carbon/audiounit.h"
#include "dynbind/carbon/corefoundation.h"
#include "dynbind/carbon/coreservices.h"
#include "nemra/au/helpers.h"
#include "nemra/client/params.h"
#include "nemra/core/fpcontrol.h"

namespace nemra::au {

namespace {

template <class T>
int32_t answer(void* data, uint32_t* size, const T& value) noexcept
{
    if (data != nullptr)
    {
        if (*size < sizeof(T))
            return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(data, &value, sizeof(T));
    }
    *size = sizeof(T);
    return 0;
}

template <class T>
bool readValue(const void* data, uint32_t size, T& out) noexcept
{
    if (data == nullptr || size < sizeof(T))
        return false;
    std::memcpy(&out, data, sizeof(T));
    return true;
}

} // namespace

AUClient::AUClient(Client* client, void* instance) noexcept
    : _instance(instance), _client(client), _inputScratch(client->widestInputCount(), 0),
      _outputScratch(client->widestOutputCount(), 0)
{
    _numInputs = client->widestInputCount();
    _numOutputs = client->widestOutputCount();
    for (Buffer<float*>* p : {&_inputPointers, &_inputPointersNoGap})
    {
        resizeBuffer(*p, static_cast<size_t>(_numInputs));
        for (auto& e : *p)
            e = nullptr;
    }
    for (Buffer<float*>* p : {&_outputPointers, &_outputPointersNoGap})
    {
        resizeBuffer(*p, static_cast<size_t>(_numOutputs));
        for (auto& e : *p)
            e = nullptr;
    }
    const auto makeBuses = [](Buffer<BusChannels>& buses, int channels, const char* kind) {
        resizeBuffer(buses, static_cast<size_t>((channels + 1) / 2));
        for (size_t i = 0; i < buses.length; ++i)
        {
            BusChannels b;
            const int left = channels - 2 * static_cast<int>(i);
            b.numPlugChannels = left < 2 ? left : 2;
            b.plugChannelStart = 2 * static_cast<int>(i);
            std::snprintf(b.label, sizeof b.label, "%s #%d", kind, static_cast<int>(i));
            buses[i] = b;
        }
    };
    makeBuses(_inBuses, _numInputs, "input");
    makeBuses(_outBuses, _numOutputs, "output");
    resizeBuffer(_inputConnections, _inBuses.length);
    for (auto& c : _inputConnections)
        c = {};
    recomputeConnections();
    pushReset();
    _client->setHostCommands(this);
    _globalMutex.create();
    _renderNotifyMutex.create();
}

AUClient::~AUClient() noexcept
{
    _client->setHostCommands(nullptr);
    destroyAndFree(_client);
    for (Buffer<float*>* p : {&_inputPointers, &_inputPointersNoGap, &_outputPointers, &_outputPointersNoGap})
        resizeBuffer(*p, 0);
    resizeBuffer(_inBuses, 0);
    resizeBuffer(_outBuses, 0);
    resizeBuffer(_inputConnections, 0);
}

AudioThreadMessage AUClient::resetMessage() const noexcept
{
    AudioThreadMessage m;
    m.type = AudioThreadMessage::resetState;
    m.maxFrames = _maxFrames;
    m.samplingRate = _sampleRate;
    m.bypassed = _bypassed;
    return m;
}

void AUClient::pushReset() noexcept
{
    sendReset(resetMessage());
}

// A reset message carries the whole control-side setting, so only the latest one matters: a host may
// change settings any number of times while it renders nothing (a stopped transport, an offline
// host), and a reset still waiting in the queue takes the newer setting in its place.
void AUClient::sendReset(const AudioThreadMessage& m) noexcept
{
    _messageQueue.pushSettings(m);
}

void AUClient::recomputeConnections() noexcept
{
    for (size_t i = 0; i < _inBuses.length; ++i)
    {
        const InputConnection& c = _inputConnections[i];
        BusChannels& b = _inBuses[i];
        b.connected = c.upstreamUnit != nullptr || c.renderCallback != nullptr;
        if (b.connected && b.numHostChannels < 0)
            b.numHostChannels = b.numPlugChannels;
    }
}

// The stream format of the global scope is that of an output bus.
AUClient::BusChannels* AUClient::streamFormatBus(uint32_t scope, uint32_t element) noexcept
{
    return bus(scope == kAudioUnitScope_Global ? kAudioUnitScope_Output : scope, element);
}

AUClient::BusChannels* AUClient::bus(uint32_t scope, uint32_t element) noexcept
{
    Buffer<BusChannels>& buses = scope == kAudioUnitScope_Input ? _inBuses : _outBuses;
    if ((scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) || element >= buses.length)
        return nullptr;
    return &buses[element];
}

void AUClient::notifyListeners(uint32_t id, uint32_t scope, uint32_t element) noexcept
{
    // Copied under the lock, called after it: a listener may wait for a thread of the host that
    // calls this unit meanwhile. So a listener removed meanwhile may still hear this change once.
    Vec<Listener> heard;
    _globalMutex.lock();
    for (const Listener& l : _propertyListeners)
        if (l.id == id)
            heard.pushBack(l);
    _globalMutex.unlock();
    for (const Listener& l : heard)
        l.proc(l.userData, _instance, id, scope, element);
}

int32_t AUClient::getProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size,
                              uint8_t* writable) noexcept
{
    switch (id)
    {
    case kAudioUnitProperty_SampleRate:
        *writable = 1;
        return answer(data, size, static_cast<double>(_sampleRate));
    case kAudioUnitProperty_ParameterList:
    {
        if (scope != kAudioUnitScope_Global)
        {
            *size = 0;
            return 0;
        }
        const uint32_t bytes = static_cast<uint32_t>(_client->paramCount()) * 4u;
        if (data != nullptr)
        {
            if (*size < bytes)
                return kAudioUnitErr_InvalidPropertyValue;
            for (int i = 0; i < _client->paramCount(); ++i)
            {
                const uint32_t v = static_cast<uint32_t>(i);
                std::memcpy(static_cast<uint8_t*>(data) + 4 * i, &v, 4);
            }
        }
        *size = bytes;
        return 0;
    }
    case kAudioUnitProperty_ParameterInfo:
    {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element >= static_cast<uint32_t>(_client->paramCount()))
            return kAudioUnitErr_InvalidElement;
        if (data != nullptr)
        {
            if (*size < sizeof(AudioUnitParameterInfo))
                return kAudioUnitErr_InvalidPropertyValue;
            const Parameter* p = _client->param(static_cast<int>(element));
            AudioUnitParameterInfo info{};
            std::memset(info.name, 0xFF, sizeof info.name);
            info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                         kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
            // The name as a C string for the CF call and, cut to 51 bytes, for the record.
            char text[256];
            const size_t n = copyText(text, sizeof text, p->name());
            info.cfNameString = dynbind::CFStringCreateWithCString(nullptr, text, dynbind::kCFStringEncodingUTF8);
            copyText(info.name, sizeof info.name, text, n);
            info.minValue = 0.0f;
            info.maxValue = 1.0f;
            info.defaultValue = static_cast<float>(p->getNormalizedDefault());
            std::memcpy(data, &info, sizeof info);
        }
        *size = sizeof(AudioUnitParameterInfo);
        return 0;
    }
    case kAudioUnitProperty_SupportedNumChannels:
    {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        const Buffer<LegalIO>& layouts = _client->layouts();
        const uint32_t bytes = static_cast<uint32_t>(layouts.length) * 4u;
        if (data != nullptr)
        {
            if (*size < bytes)
                return kAudioUnitErr_InvalidPropertyValue;
            for (size_t i = 0; i < layouts.length; ++i)
            {
                const int16_t pair[2] = {static_cast<int16_t>(layouts[i].inputCount), static_cast<int16_t>(layouts[i].outputCount)};
                std::memcpy(static_cast<uint8_t*>(data) + 4 * i, pair, 4);
            }
        }
        *size = bytes;
        return 0;
    }
    case kAudioUnitProperty_LastRenderError:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        return answer(data, size, int32_t{0});
    case kAudioUnitProperty_StreamFormat:
    {
        BusChannels* b = streamFormatBus(scope, element);
        if (b == nullptr)
            return kAudioUnitErr_InvalidElement;
        *writable = 1;
        const uint32_t channels =
            static_cast<uint32_t>(b->numHostChannels >= 0 ? b->numHostChannels : b->numPlugChannels);
        return answer(data, size, renderStreamFormat(_sampleRate, channels));
    }
    case kAudioUnitProperty_ElementCount:
        if (scope == kAudioUnitScope_Global)
            return answer(data, size, 1u);
        if (scope == kAudioUnitScope_Input)
            return answer(data, size, static_cast<uint32_t>(_inBuses.length));
        if (scope == kAudioUnitScope_Output)
            return answer(data, size, static_cast<uint32_t>(_outBuses.length));
        return answer(data, size, 0u);
    case kAudioUnitProperty_Latency: // latency in seconds
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        return answer(data, size, static_cast<double>(_client->latencySamples(_sampleRate)) / _sampleRate);
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        *writable = 1;
        return answer(data, size, static_cast<uint32_t>(_maxFrames));
    case kAudioUnitProperty_TailTime: // tail
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        return answer(data, size, static_cast<double>(_client->tailSizeInSeconds()));
    case kAudioUnitProperty_BypassEffect: // bypass
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        *writable = 1;
        return answer(data, size, static_cast<uint32_t>(_bypassed ? 1 : 0));
    case kAudioUnitProperty_SetRenderCallback: // render callback: set only, a get writes nothing
        if (scope != kAudioUnitScope_Global && scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        if (element >= _inputConnections.length)
            return kAudioUnitErr_InvalidElement;
        *writable = 1;
        *size = sizeof(AURenderCallbackStruct);
        return 0;
    case kAudioUnitProperty_HostCallbacks: // host callbacks: set only, a get writes nothing
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        *writable = 1;
        *size = sizeof(HostCallbackInfo);
        return 0;
    case kAudioUnitProperty_GetUIComponentList: // the Carbon view component of the editor
    {
        if (!_client->description().hasEditor)
            return kAudioUnitErr_InvalidProperty;
        const PluginInfo& info = _client->description();
        const dynbind::ComponentDescription view{kAudioUnitCarbonViewComponentType, fourCharCode(info.productCode),
                                                 fourCharCode(info.vendorCode), 0, 0};
        return answer(data, size, view);
    }
    case kAudioUnitProperty_CocoaUI: // the Cocoa view factory
        if (!_client->description().hasEditor)
            return kAudioUnitErr_InvalidProperty;
        if (data != nullptr && *size < sizeof(AudioUnitCocoaViewInfo))
            return kAudioUnitErr_InvalidPropertyValue;
        *size = sizeof(AudioUnitCocoaViewInfo);
        return data != nullptr ? getCocoaViewInfo(data) : 0;
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        return getStateProperty(id, data, size, writable);
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_FastDispatch:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_ElementName:
    case kAudioUnitProperty_SupportedChannelLayoutTags:
    case kAudioUnitProperty_ParameterStringFromValue:
    case kAudioUnitProperty_ParameterIDName:
    case kAudioUnitProperty_ParameterClumpName:
    case kAudioUnitProperty_ParameterValueFromString:
    case kMusicDeviceProperty_InstrumentCount:
        return getRenderProperty(id, scope, element, data, size, writable);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

int32_t AUClient::setProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size) noexcept
{
    int32_t status = 0;
    switch (id)
    {
    case kAudioUnitProperty_SampleRate:
    {
        double rate = 0.0;
        if (!readValue(data, size, rate))
            return kAudioUnitErr_InvalidPropertyValue;
        if (!(rate > 0.0) || !std::isfinite(rate))
            return kAudioUnitErr_InvalidPropertyValue;
        _sampleRate = static_cast<float>(rate);
        _resetDue = true;
        break;
    }
    case kAudioUnitProperty_StreamFormat:
    {
        AudioStreamBasicDescription f;
        if (!readValue(data, size, f))
            return kAudioUnitErr_InvalidPropertyValue;
        BusChannels* b = streamFormatBus(scope, element);
        if (b == nullptr)
            return kAudioUnitErr_InvalidElement;
        // The bus takes a linear PCM format whose channel count fits it and a legal layout; a rate of 0
        // or less leaves the rate as it is.
        const uint32_t layoutScope = scope == kAudioUnitScope_Input ? kAudioUnitScope_Input : kAudioUnitScope_Output;
        if (!streamFormatFitsBus(f, b->numPlugChannels) ||
            checkLegalIO(layoutScope, element, static_cast<int32_t>(f.channelsPerFrame)) != 0)
            return kAudioUnitErr_InvalidProperty;
        if (!streamFormatRenderable(f))
            return kAudioUnitErr_FormatNotSupported;
        b->numHostChannels = static_cast<int32_t>(f.channelsPerFrame);
        if (f.sampleRate > 0.0)
        {
            _sampleRate = static_cast<float>(f.sampleRate);
            _resetDue = true;
        }
        break;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
    {
        uint32_t frames = 0;
        if (!readValue(data, size, frames) || frames == 0 || frames > kMaximumFramesLimit)
            return kAudioUnitErr_InvalidPropertyValue;
        _maxFrames = static_cast<int32_t>(frames);
        _resetDue = true;
        break;
    }
    case kAudioUnitProperty_BypassEffect:
    {
        uint32_t on = 0;
        if (!readValue(data, size, on))
            return kAudioUnitErr_InvalidPropertyValue;
        _bypassed = on != 0;
        _resetDue = true;
        break;
    }
    case kAudioUnitProperty_SetRenderCallback:
    {
        if (scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        if (element >= _inputConnections.length)
            return kAudioUnitErr_InvalidElement;
        AURenderCallbackStruct cb{};
        if (!readValue(data, size, cb))
            return kAudioUnitErr_InvalidPropertyValue;
        InputConnection& c = _inputConnections[element];
        c = {};
        c.renderCallback = cb.inputProc;
        c.renderCallbackRefCon = cb.inputProcRefCon;
        recomputeConnections();
        _resetDue = true;
        break;
    }
    case kAudioUnitProperty_HostCallbacks:
    {
        if (scope != kAudioUnitScope_Global) // the callbacks belong to the unit as a whole
            break;
        if (data == nullptr)
            return kAudioUnitErr_InvalidPropertyValue;
        HostCallbackInfo info;
        std::memcpy(&info, data, size < sizeof info ? size : sizeof info);
        _hostCallbacks = info;
        break;
    }
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_AUHostIdentifier:
        status = setStateProperty(id, data, size);
        if (status != 0)
            return status;
        break;
    case kAudioUnitProperty_MakeConnection:
        status = makeConnection(scope, data, size);
        if (status != 0)
            return status;
        break;
    case kAudioUnitProperty_OfflineRender: // offline rendering: nothing changes
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    _changedProperties.pushBack({id, scope, element});
    return status;
}

int32_t AUClient::dispatcher(int32_t selector, const uint8_t* block) noexcept
{
    switch (selector)
    {
    case kComponentOpenSelect:
        return badComponentSelector;
    case kComponentCanDoSelect:
    {
        // A 64-bit host puts the selector asked about in the word after the instance.
        return canDoSelector(static_cast<int16_t>(blockWord(block, 0)), _client->description().takesMidi);
    }
    case kComponentVersionSelect:
        return _client->description().releaseVersion.versionWord();
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
        _globalMutex.lock();
        _initialized = selector == kAudioUnitInitializeSelect;
        _globalMutex.unlock();
        return 0;
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    {
        uint32_t localSize = 0;
        uint8_t localWritable = 0;
        uint32_t* size = blockPointer<uint32_t>(block, selector == kAudioUnitGetPropertyInfoSelect ? 3 : 4);
        uint8_t* writable = selector == kAudioUnitGetPropertyInfoSelect ? blockPointer<uint8_t>(block, 4) : nullptr;
        if (size == nullptr)
            size = &localSize;
        if (writable == nullptr)
            writable = &localWritable;
        *writable = 0;
        _globalMutex.lock();
        void* data = selector == kAudioUnitGetPropertySelect ? blockPointer<void>(block, 3) : nullptr;
        const int32_t r = getProperty(blockU32(block, 0), blockU32(block, 1), blockU32(block, 2), data, size, writable);
        _globalMutex.unlock();
        return r;
    }
    case kAudioUnitSetPropertySelect:
    {
        // The reset message is pushed under the lock, so that the render follows the settings in the
        // order they were made, whatever thread made them and whatever a listener sets on its way
        // (the queue never waits for room: newer settings take the place of any still waiting). The
        // listeners hear of the change after the lock is let go: they are the host's.
        const uint32_t id = blockU32(block, 0), scope = blockU32(block, 1), element = blockU32(block, 2);
        _globalMutex.lock();
        _resetDue = false;
        _changedProperties.clear();
        const int32_t r = setProperty(id, scope, element, blockPointer<const void>(block, 3), blockU32(block, 4));
        if (_resetDue)
            sendReset(resetMessage());
        // In the order they were set: a property may set others on its way.
        Vec<PropertyChange> changed = std::move(_changedProperties);
        _globalMutex.unlock();
        for (const PropertyChange& c : changed)
            notifyListeners(c.id, c.scope, c.element);
        return r;
    }
    case kAudioUnitGetParameterSelect:
    case kAudioUnitSetParameterSelect:
    {
        const uint32_t id = blockU32(block, 0);
        if (id >= static_cast<uint32_t>(_client->paramCount()))
            return kAudioUnitErr_InvalidParameter;
        if (selector == kAudioUnitGetParameterSelect)
        {
            float* out = blockPointer<float>(block, 3);
            if (out != nullptr)
                *out = static_cast<float>(_client->param(static_cast<int>(id))->getForHost());
        }
        else
            _client->setParameterFromHost(static_cast<int>(id), blockFloat(block, 3));
        return 0;
    }
    case kAudioUnitResetSelect:
    {
        // A host resets to clear what the unit holds from before (tails, envelopes, delay lines):
        // the render resets the client even when the settings stay as they are.
        _globalMutex.lock();
        _clearRequested.store(1, std::memory_order_release);
        sendReset(resetMessage()); // under the lock, as a property change pushes it
        _globalMutex.unlock();
        return 0;
    }
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
    {
        const uint32_t id = blockU32(block, 0);
        const auto proc = blockPointer<void>(block, 1);
        void* userData = blockPointer<void>(block, 2);
        // A listener is its procedure and its user data together: a host may register one procedure
        // for several of its objects. Removing by procedure alone takes the first entry with that ID
        // and procedure, whatever its user data. The listeners of a change are copied just after the
        // change's lock is let go: one removed before that does not hear it, one removed while they
        // are called may still hear it once.
        const bool byUserData = selector != kAudioUnitRemovePropertyListenerSelect;
        _globalMutex.lock();
        size_t found = _propertyListeners.length();
        for (size_t i = 0; i < _propertyListeners.length(); ++i)
        {
            const Listener& l = _propertyListeners[i];
            if (l.id == id && reinterpret_cast<void*>(l.proc) == proc && (!byUserData || l.userData == userData))
            {
                found = i;
                break;
            }
        }
        if (selector == kAudioUnitAddPropertyListenerSelect && found == _propertyListeners.length() && proc != nullptr)
            _propertyListeners.pushBack({id, reinterpret_cast<AudioUnitPropertyListenerProc>(proc), userData});
        else if (selector != kAudioUnitAddPropertyListenerSelect && found < _propertyListeners.length())
            _propertyListeners.removeBySwap(found);
        _globalMutex.unlock();
        return 0;
    }
    case kAudioUnitRenderSelect:
        return render(blockPointer<uint32_t>(block, 0), blockPointer<const AudioTimeStamp>(block, 1), blockU32(block, 2),
                      blockU32(block, 3), blockPointer<AudioBufferList>(block, 4));
    case kAudioUnitAddRenderNotifySelect:
    case kAudioUnitRemoveRenderNotifySelect:
    {
        const auto proc = blockPointer<void>(block, 0);
        void* userData = blockPointer<void>(block, 1);
        _renderNotifyMutex.lock();
        if (selector == kAudioUnitAddRenderNotifySelect)
        {
            if (proc != nullptr)
            {
                // The newest serial goes last, as does the newest slot.
                _renderNotify.pushBack(RenderNotify{reinterpret_cast<AURenderCallback>(proc), userData,
                                                    _nextRenderNotifySerial++, _renderNotify.length()});
                _renderNotifyChanges.fetch_add(1, std::memory_order_release);
            }
        }
        else
        {
            // A render that is calling the notifications may still call this one once: it takes each
            // from the list just before calling it, with no lock of ours held during the call. It is
            // not called by any render that starts after this returns.
            const size_t count = _renderNotify.length();
            size_t found = count;
            for (size_t i = 0; i < count; ++i)
            {
                const RenderNotify& n = _renderNotify[i];
                if (reinterpret_cast<void*>(n.proc) == proc && n.userData == userData &&
                    (found == count || n.slot < _renderNotify[found].slot))
                    found = i;
            }
            if (found != count)
            {
                for (size_t i = 0; i < count; ++i)
                    if (_renderNotify[i].slot == count - 1)
                        _renderNotify[i].slot = _renderNotify[found].slot;
                for (size_t i = found; i + 1 < count; ++i)
                    _renderNotify[i] = _renderNotify[i + 1];
                _renderNotify.resize(count - 1);
                _renderNotifyChanges.fetch_add(1, std::memory_order_release);
            }
        }
        _renderNotifyMutex.unlock();
        return 0;
    }
    case kAudioUnitScheduleParametersSelect:
    {
        const uint8_t* events = blockPointer<const uint8_t>(block, 0);
        const uint32_t count = blockU32(block, 1);
        for (uint32_t i = 0; i < count && events != nullptr; ++i)
        {
            const ScheduledParameter p = readScheduledParameter(events, i);
            if (!p.immediate)
                continue;
            if (p.parameter >= static_cast<uint32_t>(_client->paramCount()))
                return kAudioUnitErr_InvalidParameter;
            _client->setParameterFromHost(static_cast<int>(p.parameter), p.value);
        }
        return 0;
    }
    case kMusicDeviceMIDIEventSelect:
    case kMusicDeviceSysExSelect:
    case kMusicDevicePrepareInstrumentSelect:
    case kMusicDeviceReleaseInstrumentSelect:
    case kMusicDeviceStartNoteSelect:
    case kMusicDeviceStopNoteSelect:
        if (!_client->description().takesMidi)
            return kAudioUnitErr_InvalidProperty;
        return midiSelector(selector, block);
    default:
        return badComponentSelector;
    }
}

// The MIDI and note selectors of a client that takes MIDI. The host may call them on its render
// thread, so a full queue drops the message rather than waiting for the render that empties it.
int32_t AUClient::midiSelector(int32_t selector, const uint8_t* block) noexcept
{
    AudioThreadMessage m;
    m.type = AudioThreadMessage::midi;
    switch (selector)
    {
    case kMusicDeviceMIDIEventSelect: // status, data 1, data 2, frame offset
        m.midiMessage = {static_cast<int32_t>(blockU32(block, 3)), static_cast<uint8_t>(blockU32(block, 0)),
                         static_cast<uint8_t>(blockU32(block, 1)), static_cast<uint8_t>(blockU32(block, 2))};
        break;
    case kMusicDeviceStartNoteSelect: // instrument, group, note ID out, frame offset, note parameters
    {
        const uint8_t* params = blockPointer<const uint8_t>(block, 4);
        if (params == nullptr)
            return kAudioUnitErr_InvalidPropertyValue;
        float pitch, velocity;
        std::memcpy(&pitch, params + offsetof(MusicDeviceNoteParams, pitch), sizeof pitch);
        std::memcpy(&velocity, params + offsetof(MusicDeviceNoteParams, velocity), sizeof velocity);
        const uint8_t note = midiDataByte(pitch);
        if (uint32_t* noteID = blockPointer<uint32_t>(block, 2); noteID != nullptr)
            *noteID = note;
        m.midiMessage = {static_cast<int32_t>(blockU32(block, 3)), 0x90, note, midiDataByte(velocity)};
        break;
    }
    case kMusicDeviceStopNoteSelect: // group, note ID, frame offset
        m.midiMessage = {static_cast<int32_t>(blockU32(block, 2)), 0x80, static_cast<uint8_t>(blockU32(block, 1)), 0};
        break;
    default: // system exclusive, prepare and release instrument: nothing to do
        return 0;
    }
    _messageQueue.tryPushEvent(m);
    return 0;
}

bool AUClient::requestResize(int, int) noexcept
{
    return false;
}
DAW AUClient::getDAW() noexcept
{
    return _daw;
}

int32_t audioUnitEntryPoint(const uint8_t* block, void* storage, Client* (*makeClient)()) noexcept
{
    int16_t what;
    std::memcpy(&what, block + kComponentSelectorOffset, sizeof what);
    if (what == kAudioUnitRenderSelect)
        return static_cast<AUClient*>(storage)->dispatcher(what, block);
    HostEntryScope scope;
    if (what == kComponentOpenSelect)
    {
        dynbind::acquireCoreFoundationFunctions();
        dynbind::acquireCoreServicesFunctions();
        dynbind::acquireAudioUnitFunctions();
        dynbind::acquireAudioToolboxFunctions();
        // A 64-bit host passes the new instance in the first word.
        void* instance;
        std::memcpy(&instance, block + kComponentInstanceOffset, sizeof instance);
        AUClient* au = mallocNew<AUClient>(makeClient(), instance);
        dynbind::SetComponentInstanceStorage(static_cast<dynbind::ComponentInstance>(instance),
                                             reinterpret_cast<dynbind::Handle>(au));
        return 0;
    }
    if (storage == nullptr)
        return badComponentSelector;
    AUClient* au = static_cast<AUClient*>(storage);
    if (what == kComponentCloseSelect)
    {
        destroyAndFree(au);
        return 0;
    }
    return au->dispatcher(what, block);
}

} // namespace nemra::au
