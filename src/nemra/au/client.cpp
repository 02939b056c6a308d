#include "nemra/au/client.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dynbind/carbon/audiounit.h"
#include "dynbind/carbon/corefoundation.h"
#include "dynbind/carbon/coreservices.h"
#include "nemra/client/params.h"
#include "nemra/core/fpcontrol.h"

namespace nemra::au {

namespace {

constexpr size_t kScratchAlign = 64;
constexpr uint32_t kScopeGlobal = 0, kScopeInput = 1, kScopeOutput = 2;

// Reads parameter word i of a 64-bit host's block (the instance word at byte 8 not counted).
uint64_t word(const uint8_t* block, int i) noexcept
{
    uint64_t w;
    std::memcpy(&w, block + 16 + 8 * i, sizeof w);
    return w;
}
template <class T>
T* pointerWord(const uint8_t* block, int i) noexcept
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word(block, i)));
}
uint32_t u32Word(const uint8_t* block, int i) noexcept
{
    return static_cast<uint32_t>(word(block, i));
}
float floatWord(const uint8_t* block, int i) noexcept
{
    float f;
    std::memcpy(&f, block + 16 + 8 * i, sizeof f);
    return f;
}

// The one stream form the render works on: linear PCM, 32-bit float, non-interleaved.
// The parameter-info record of the LP64 interface.
struct ParameterInfo
{
    char name[52];
    const void* unitName;
    uint32_t clumpID;
    const dynbind::CFString* cfNameString;
    uint32_t unit;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};
static_assert(sizeof(ParameterInfo) == 104 && offsetof(ParameterInfo, cfNameString) == 72 && offsetof(ParameterInfo, flags) == 96);

struct StreamFormat
{
    double sampleRate;
    uint32_t formatID, formatFlags, bytesPerPacket, framesPerPacket, bytesPerFrame, channelsPerFrame,
        bitsPerChannel, reserved;
};
static_assert(sizeof(StreamFormat) == 40);
constexpr uint32_t kLinearPCM = 0x6C70636Du; // 'lpcm'
constexpr uint32_t kFlagFloat = 1u, kFlagPacked = 8u, kFlagNonInterleaved = 32u;

template <class T>
int32_t answer(void* data, uint32_t* size, const T& value) noexcept
{
    if (data != nullptr)
    {
        if (*size < sizeof(T))
            return kErrInvalidPropertyValue;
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

AUClient::AUClient(Client* client, void* instance) noexcept : _instance(instance), _client(client)
{
    _numInputs = client->widestInputCount();
    _numOutputs = client->widestOutputCount();
    resizeBuffer(_inputScratch, static_cast<size_t>(_numInputs));
    resizeBuffer(_outputScratch, static_cast<size_t>(_numOutputs));
    for (auto& b : _inputScratch)
        b = {};
    for (auto& b : _outputScratch)
        b = {};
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
    _messageQueue.clear();
    for (auto& b : _inputScratch)
        resizeBuffer(b, 0, kScratchAlign);
    for (auto& b : _outputScratch)
        resizeBuffer(b, 0, kScratchAlign);
    resizeBuffer(_inputScratch, 0);
    resizeBuffer(_outputScratch, 0);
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

// A reset message carries the whole control-side setting, so only the latest one matters. A host may
// change settings any number of times while it renders nothing (a stopped transport, an offline
// host): once the queue is full, the latest setting waits in one word that the render takes after the
// queue, and every later setting goes there too until the render has taken it, keeping the order.
namespace {
constexpr uint64_t kOverflowPending = uint64_t(1) << 63;
constexpr uint64_t kOverflowBypassed = uint64_t(1) << 25;
constexpr uint64_t kOverflowFramesMask = kOverflowBypassed - 1; // maximum frames are at most 2^24
} // namespace

void AUClient::sendReset(const AudioThreadMessage& m) noexcept
{
    if ((_overflowReset.load(std::memory_order_acquire) & kOverflowPending) == 0 && _messageQueue.tryPushBack(m))
        return;
    uint32_t rateBits;
    std::memcpy(&rateBits, &m.samplingRate, sizeof rateBits);
    const uint64_t word = kOverflowPending | (uint64_t(rateBits) << 26) | (m.bypassed ? kOverflowBypassed : 0)
                          | (static_cast<uint64_t>(static_cast<uint32_t>(m.maxFrames)) & kOverflowFramesMask);
    _overflowReset.store(word, std::memory_order_release);
}

bool AUClient::takeOverflowReset(AudioThreadMessage& m) noexcept
{
    const uint64_t word = _overflowReset.exchange(0, std::memory_order_acq_rel);
    if ((word & kOverflowPending) == 0)
        return false;
    const uint32_t rateBits = static_cast<uint32_t>(word >> 26);
    std::memcpy(&m.samplingRate, &rateBits, sizeof rateBits);
    m.maxFrames = static_cast<int32_t>(word & kOverflowFramesMask);
    m.bypassed = (word & kOverflowBypassed) != 0;
    return true;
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

AUClient::BusChannels* AUClient::bus(uint32_t scope, uint32_t element) noexcept
{
    Buffer<BusChannels>& buses = scope == kScopeInput ? _inBuses : _outBuses;
    if ((scope != kScopeInput && scope != kScopeOutput) || element >= buses.length)
        return nullptr;
    return &buses[element];
}

void AUClient::notifyListeners(uint32_t id, uint32_t scope, uint32_t element) noexcept
{
    for (size_t i = 0; i < _propertyListeners.length(); ++i)
    {
        const Listener l = _propertyListeners[i];
        if (l.id == id)
            l.proc(l.userData, _instance, id, scope, element);
    }
}

int32_t AUClient::getProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size,
                              uint8_t* writable) noexcept
{
    switch (id)
    {
    case 2: // sample rate
        *writable = 1;
        return answer(data, size, static_cast<double>(_sampleRate));
    case 3: // parameter list
    {
        if (scope != kScopeGlobal)
        {
            *size = 0;
            return 0;
        }
        const uint32_t bytes = static_cast<uint32_t>(_client->paramCount()) * 4u;
        if (data != nullptr)
        {
            if (*size < bytes)
                return kErrInvalidPropertyValue;
            for (int i = 0; i < _client->paramCount(); ++i)
            {
                const uint32_t v = static_cast<uint32_t>(i);
                std::memcpy(static_cast<uint8_t*>(data) + 4 * i, &v, 4);
            }
        }
        *size = bytes;
        return 0;
    }
    case 4: // parameter info
    {
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        if (element >= static_cast<uint32_t>(_client->paramCount()))
            return kErrInvalidElement;
        if (data != nullptr)
        {
            if (*size < sizeof(ParameterInfo))
                return kErrInvalidPropertyValue;
            const Parameter* p = _client->param(static_cast<int>(element));
            ParameterInfo info{};
            std::memset(info.name, 0xFF, sizeof info.name);
            info.flags = 0xC8000010u;
            // The name as a C string for the CF call and, cut to 51 bytes, for the record.
            char text[256];
            const size_t n = p->name().length < sizeof text - 1 ? p->name().length : sizeof text - 1;
            std::memcpy(text, p->name().ptr, n);
            text[n] = 0;
            info.cfNameString = dynbind::CFStringCreateWithCString(nullptr, text, dynbind::kCFStringEncodingUTF8);
            const size_t cut = n < 51 ? n : 51;
            std::memcpy(info.name, text, cut);
            info.name[cut] = 0;
            info.minValue = 0.0f;
            info.maxValue = 1.0f;
            info.defaultValue = static_cast<float>(p->getNormalizedDefault());
            std::memcpy(data, &info, sizeof info);
        }
        *size = sizeof(ParameterInfo);
        return 0;
    }
    case 13: // supported channel layouts
    {
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        const Buffer<LegalIO>& layouts = _client->layouts();
        const uint32_t bytes = static_cast<uint32_t>(layouts.length) * 4u;
        if (data != nullptr)
        {
            if (*size < bytes)
                return kErrInvalidPropertyValue;
            for (size_t i = 0; i < layouts.length; ++i)
            {
                const int16_t pair[2] = {static_cast<int16_t>(layouts[i].inputCount), static_cast<int16_t>(layouts[i].outputCount)};
                std::memcpy(static_cast<uint8_t*>(data) + 4 * i, pair, 4);
            }
        }
        *size = bytes;
        return 0;
    }
    case 22: // last render error
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        return answer(data, size, int32_t{0});
    case 8: // stream format
    {
        BusChannels* b = bus(scope, element);
        if (b == nullptr)
            return scope == kScopeGlobal ? kErrInvalidScope : kErrInvalidElement;
        *writable = 1;
        const uint32_t channels =
            static_cast<uint32_t>(b->numHostChannels >= 0 ? b->numHostChannels : b->numPlugChannels);
        const StreamFormat f{_sampleRate, kLinearPCM, kFlagFloat | kFlagPacked | kFlagNonInterleaved, 4, 1, 4, channels, 32, 0};
        return answer(data, size, f);
    }
    case 11: // element count
        if (scope == kScopeGlobal)
            return answer(data, size, 1u);
        if (scope == kScopeInput)
            return answer(data, size, static_cast<uint32_t>(_inBuses.length));
        if (scope == kScopeOutput)
            return answer(data, size, static_cast<uint32_t>(_outBuses.length));
        return kErrInvalidScope;
    case 12: // latency in seconds
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        return answer(data, size, static_cast<double>(_client->latencySamples(_sampleRate)) / _sampleRate);
    case 14: // maximum frames
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        *writable = 1;
        return answer(data, size, static_cast<uint32_t>(_maxFrames));
    case 20: // tail
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        return answer(data, size, static_cast<double>(_client->tailSizeInSeconds()));
    case 21: // bypass
        if (scope != kScopeGlobal)
            return kErrInvalidScope;
        *writable = 1;
        return answer(data, size, static_cast<uint32_t>(_bypassed ? 1 : 0));
    case 23: // render callback: write only
        *writable = 1;
        if (data != nullptr)
            return kErrInvalidProperty;
        *size = 16;
        return 0;
    case 27: // host callbacks: write only
        *writable = 1;
        if (data != nullptr)
            return kErrInvalidProperty;
        *size = sizeof(HostCallbackInfo);
        return 0;
    case 18: // the Carbon view component of the editor
    {
        if (!_client->description().hasEditor)
            return kErrInvalidProperty;
        const auto code = [](const char (&c)[4]) {
            return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
        };
        const PluginInfo& info = _client->description();
        const dynbind::ComponentDescription view{0x61757677u /* 'auvw' */, code(info.productCode), code(info.vendorCode), 0, 0};
        return answer(data, size, view);
    }
    case 31: // the Cocoa view factory
        if (!_client->description().hasEditor)
            return kErrInvalidProperty;
        if (data != nullptr && *size < 16)
            return kErrInvalidPropertyValue;
        *size = 16;
        return data != nullptr ? getCocoaViewInfo(data) : 0;
    case 0: // class info
    case 24: // factory presets
    case 28: // current preset
    case 36: // present preset
        return getStateProperty(id, data, size, writable);
    case 1:
    case 5:
    case 16:
    case 30:
    case 32:
    case 33:
    case 34:
    case 35:
    case 38:
    case 1000:
        return getRenderProperty(id, scope, element, data, size, writable);
    default:
        return kErrInvalidProperty;
    }
}

int32_t AUClient::setProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size) noexcept
{
    int32_t status = 0;
    switch (id)
    {
    case 2:
    {
        double rate = 0.0;
        if (!readValue(data, size, rate))
            return kErrInvalidPropertyValue;
        if (!(rate > 0.0) || !std::isfinite(rate))
            return kErrInvalidPropertyValue;
        _sampleRate = static_cast<float>(rate);
        _resetDue = true;
        break;
    }
    case 8:
    {
        StreamFormat f;
        if (!readValue(data, size, f))
            return kErrInvalidPropertyValue;
        BusChannels* b = bus(scope, element);
        if (b == nullptr)
            return scope == kScopeGlobal ? kErrInvalidScope : kErrInvalidElement;
        const bool supported = f.formatID == kLinearPCM && (f.formatFlags & kFlagFloat) != 0 &&
                               (f.formatFlags & kFlagNonInterleaved) != 0 && f.bitsPerChannel == 32 &&
                               f.bytesPerFrame == 4 && f.channelsPerFrame >= 1 &&
                               static_cast<int32_t>(f.channelsPerFrame) <= b->numPlugChannels && f.sampleRate > 0.0 &&
                               std::isfinite(f.sampleRate) &&
                               checkLegalIO(scope, element, static_cast<int32_t>(f.channelsPerFrame)) == 0;
        if (!supported)
            return kErrFormatNotSupported;
        b->numHostChannels = static_cast<int32_t>(f.channelsPerFrame);
        _sampleRate = static_cast<float>(f.sampleRate);
        _resetDue = true;
        break;
    }
    case 14:
    {
        uint32_t frames = 0;
        if (!readValue(data, size, frames) || frames == 0 || frames > (1u << 24))
            return kErrInvalidPropertyValue;
        _maxFrames = static_cast<int32_t>(frames);
        _resetDue = true;
        break;
    }
    case 21:
    {
        uint32_t on = 0;
        if (!readValue(data, size, on))
            return kErrInvalidPropertyValue;
        _bypassed = on != 0;
        _resetDue = true;
        break;
    }
    case 23:
    {
        if (scope != kScopeInput && scope != kScopeGlobal)
            return kErrInvalidScope;
        if (element >= _inputConnections.length)
            return kErrInvalidElement;
        struct
        {
            RenderCallback proc;
            void* refCon;
        } cb{};
        if (!readValue(data, size, cb))
            return kErrInvalidPropertyValue;
        InputConnection& c = _inputConnections[element];
        c = {};
        c.renderCallback = cb.proc;
        c.renderCallbackRefCon = cb.refCon;
        recomputeConnections();
        _resetDue = true;
        break;
    }
    case 27:
    {
        if (data == nullptr)
            return kErrInvalidPropertyValue;
        HostCallbackInfo info;
        std::memcpy(&info, data, size < sizeof info ? size : sizeof info);
        _hostCallbacks = info;
        break;
    }
    case 0: // class info
    case 28: // current preset
    case 36: // present preset
    case 46: // host identifier
        status = setStateProperty(id, data, size);
        if (status != 0)
            return status;
        break;
    case 1:
        status = makeConnection(scope, data, size);
        if (status != 0)
            return status;
        break;
    case 37: // offline rendering: nothing changes
        break;
    default:
        return kErrInvalidProperty;
    }
    notifyListeners(id, scope, element);
    return status;
}

int32_t AUClient::dispatcher(int32_t selector, const uint8_t* block) noexcept
{
    switch (selector)
    {
    case -1:
        return kBadComponentSelector;
    case -3:
    {
        // A 64-bit host puts the selector asked about in the word after the instance.
        const int16_t asked = static_cast<int16_t>(word(block, 0));
        if ((asked >= 1 && asked <= 7) || (asked >= 9 && asked <= 11) || (asked >= 14 && asked <= 17))
            return 1;
        if (asked >= 0x101 && asked <= 0x106)
            return _client->description().takesMidi ? 1 : 0;
        return 0;
    }
    case -4:
        return _client->description().releaseVersion.versionWord();
    case 1:
    case 2:
        _globalMutex.lock();
        _initialized = selector == 1;
        _globalMutex.unlock();
        return 0;
    case 3:
    case 4:
    {
        uint32_t localSize = 0;
        uint8_t localWritable = 0;
        uint32_t* size = pointerWord<uint32_t>(block, selector == 3 ? 3 : 4);
        uint8_t* writable = selector == 3 ? pointerWord<uint8_t>(block, 4) : nullptr;
        if (size == nullptr)
            size = &localSize;
        if (writable == nullptr)
            writable = &localWritable;
        *writable = 0;
        _globalMutex.lock();
        const int32_t r = getProperty(u32Word(block, 0), u32Word(block, 1), u32Word(block, 2),
                                      selector == 4 ? pointerWord<void>(block, 3) : nullptr, size, writable);
        _globalMutex.unlock();
        return r;
    }
    case 5:
    {
        // The reset message is pushed after the lock is let go: a full queue waits for the render,
        // which takes the same lock to pull its input.
        _globalMutex.lock();
        _resetDue = false;
        const int32_t r = setProperty(u32Word(block, 0), u32Word(block, 1), u32Word(block, 2),
                                      pointerWord<const void>(block, 3), u32Word(block, 4));
        const bool due = _resetDue;
        const AudioThreadMessage m = resetMessage();
        _globalMutex.unlock();
        if (due)
            sendReset(m);
        return r;
    }
    case 6:
    case 7:
    {
        const uint32_t id = u32Word(block, 0);
        if (id >= static_cast<uint32_t>(_client->paramCount()))
            return kErrInvalidParameter;
        if (selector == 6)
        {
            float* out = pointerWord<float>(block, 3);
            if (out != nullptr)
                *out = static_cast<float>(_client->param(static_cast<int>(id))->getForHost());
        }
        else
            _client->setParameterFromHost(static_cast<int>(id), floatWord(block, 3));
        return 0;
    }
    case 9:
    {
        // A host resets to clear what the unit holds from before (tails, envelopes, delay lines):
        // the render resets the client even when the settings stay as they are.
        _globalMutex.lock();
        const AudioThreadMessage m = resetMessage();
        _globalMutex.unlock();
        _clearRequested.store(1, std::memory_order_release);
        sendReset(m);
        return 0;
    }
    case 10:
    case 11:
    case 18:
    {
        const uint32_t id = u32Word(block, 0);
        const auto proc = pointerWord<void>(block, 1);
        void* userData = pointerWord<void>(block, 2);
        _globalMutex.lock();
        size_t found = _propertyListeners.length();
        for (size_t i = 0; i < _propertyListeners.length(); ++i)
        {
            const Listener& l = _propertyListeners[i];
            if (l.id == id && reinterpret_cast<void*>(l.proc) == proc && (selector != 18 || l.userData == userData))
            {
                found = i;
                break;
            }
        }
        if (selector == 10 && found == _propertyListeners.length() && proc != nullptr)
            _propertyListeners.pushBack({id, reinterpret_cast<PropertyListenerProc>(proc), userData});
        else if (selector != 10 && found < _propertyListeners.length())
            _propertyListeners.removeBySwap(found);
        _globalMutex.unlock();
        return 0;
    }
    case 14:
        return render(pointerWord<uint32_t>(block, 0), pointerWord<const AudioTimeStamp>(block, 1), u32Word(block, 2),
                      u32Word(block, 3), pointerWord<AudioBufferList>(block, 4));
    case 15:
    case 16:
    {
        const auto proc = pointerWord<void>(block, 0);
        void* userData = pointerWord<void>(block, 1);
        _renderNotifyMutex.lock();
        if (selector == 15)
        {
            if (proc != nullptr)
                _renderNotify.pushBack({reinterpret_cast<RenderCallback>(proc), userData});
        }
        else
        {
            for (size_t i = 0; i < _renderNotify.length(); ++i)
                if (reinterpret_cast<void*>(_renderNotify[i].proc) == proc && _renderNotify[i].userData == userData)
                {
                    _renderNotify.removeBySwap(i);
                    break;
                }
        }
        _renderNotifyMutex.unlock();
        return 0;
    }
    case 17:
    {
        const uint8_t* events = pointerWord<const uint8_t>(block, 0);
        const uint32_t count = u32Word(block, 1);
        for (uint32_t i = 0; i < count && events != nullptr; ++i)
        {
            uint32_t parameter, type;
            float value;
            std::memcpy(&parameter, events + 32 * i + 8, 4);
            std::memcpy(&type, events + 32 * i + 12, 4);
            std::memcpy(&value, events + 32 * i + 20, 4);
            if (type != 1)
                continue;
            if (parameter >= static_cast<uint32_t>(_client->paramCount()))
                return kErrInvalidParameter;
            _client->setParameterFromHost(static_cast<int>(parameter), value);
        }
        return 0;
    }
    case 0x101:
    case 0x102:
    case 0x103:
    case 0x104:
    case 0x105:
    case 0x106:
        if (!_client->description().takesMidi)
            return kErrInvalidProperty;
        return 0;
    default:
        return kBadComponentSelector;
    }
}

void AUClient::notifyRender(uint32_t flag, const AudioTimeStamp* t, uint32_t b, uint32_t frames, AudioBufferList* l) noexcept
{
    _renderNotifyMutex.lock();
    for (size_t i = 0; i < _renderNotify.length(); ++i)
    {
        uint32_t flags = flag;
        _renderNotify[i].proc(_renderNotify[i].userData, &flags, t, b, frames, l);
    }
    _renderNotifyMutex.unlock();
}

int32_t AUClient::render(uint32_t*, const AudioTimeStamp* t, uint32_t b, uint32_t n, AudioBufferList* list) noexcept
{
    if (b >= _outBuses.length)
        return kErrInvalidElement;
    if (t == nullptr || (t->flags & 1u) == 0 || list == nullptr)
        return kErrInvalidPropertyValue;

    // Drain the queue; the drained settings stay pending until a render applies them.
    int32_t maxFrames = _pendingMaxFrames;
    float rate = _pendingSampleRate;
    AudioThreadMessage m;
    while (_messageQueue.tryPopFront(m))
    {
        if (m.type == AudioThreadMessage::midi)
            _client->enqueueMIDIFromHost(m.midiMessage);
        else if (m.type == AudioThreadMessage::resetState)
        {
            maxFrames = m.maxFrames;
            rate = m.samplingRate;
            _audioBypassed = m.bypassed;
        }
    }
    if (takeOverflowReset(m))
    {
        maxFrames = m.maxFrames;
        rate = m.samplingRate;
        _audioBypassed = m.bypassed;
    }
    // What was drained stays pending until a render applies it, even when this one is refused.
    _pendingMaxFrames = maxFrames;
    _pendingSampleRate = rate;
    if (_clearRequested.exchange(0, std::memory_order_acq_rel) != 0)
        _clearPending = true;
    if (maxFrames < static_cast<int32_t>(n))
        return kErrTooManyFrames;
    if (maxFrames != _audioMaxFrames)
    {
        for (auto& s : _inputScratch)
            resizeBuffer(s, static_cast<size_t>(maxFrames), kScratchAlign);
        for (auto& s : _outputScratch)
            resizeBuffer(s, static_cast<size_t>(maxFrames), kScratchAlign);
    }

    notifyRender(4, t, b, n, list);

    _globalMutex.lock();
    if (!(t->sampleTime == _lastRenderTime))
    {
        for (auto& p : _inputPointers)
            p = nullptr;
        for (size_t i = 0; i < _inBuses.length; ++i)
        {
            const BusChannels& bus = _inBuses[i];
            if (!bus.connected)
                continue;
            struct
            {
                uint32_t count;
                AudioBuffer buffers[2];
            } local{};
            const int32_t channels = bus.numHostChannels < bus.numPlugChannels ? bus.numHostChannels : bus.numPlugChannels;
            local.count = static_cast<uint32_t>(channels);
            for (int32_t j = 0; j < channels; ++j)
                local.buffers[j] = {1, n * 4, _inputScratch[static_cast<size_t>(bus.plugChannelStart + j)].ptr};
            uint32_t flags = 0;
            const InputConnection& c = _inputConnections[i];
            auto* l = reinterpret_cast<AudioBufferList*>(&local);
            const int32_t r = c.upstreamUnit != nullptr
                                  ? pullUpstream(c, &flags, t, n, l)
                                  : c.renderCallback(c.renderCallbackRefCon, &flags, t, static_cast<uint32_t>(i), n, l);
            if (r != 0)
            {
                _globalMutex.unlock();
                return r;
            }
            const uint32_t got = local.count < static_cast<uint32_t>(channels) ? local.count : static_cast<uint32_t>(channels);
            for (uint32_t j = 0; j < got; ++j)
                _inputPointers[static_cast<size_t>(bus.plugChannelStart) + j] = static_cast<float*>(local.buffers[j].data);
        }
        _lastRenderTime = t->sampleTime;
    }
    BusChannels& out = _outBuses[b];
    out.connected = true;
    size_t processing = 0;
    while (processing < _outBuses.length && _outBuses[processing].connected)
        ++processing;
    const bool isProcessingBus = processing >= 1 && processing - 1 == b;
    const uint32_t outChannels =
        list->numberBuffers < static_cast<uint32_t>(out.numPlugChannels) ? list->numberBuffers : static_cast<uint32_t>(out.numPlugChannels);
    for (int32_t j = 0; j < out.numPlugChannels; ++j)
        _outputPointers[static_cast<size_t>(out.plugChannelStart + j)] = nullptr;
    for (uint32_t j = 0; j < outChannels; ++j)
    {
        AudioBuffer& ab = list->buffers[j];
        if (ab.data == nullptr)
            ab.data = _outputScratch[static_cast<size_t>(out.plugChannelStart) + j].ptr;
        _outputPointers[static_cast<size_t>(out.plugChannelStart) + j] = static_cast<float*>(ab.data);
    }
    _globalMutex.unlock();

    if (isProcessingBus)
    {
        int32_t usedIn = 0, usedOut = 0;
        for (auto* p : _inputPointers)
            if (p != nullptr)
                _inputPointersNoGap[static_cast<size_t>(usedIn++)] = p;
        for (auto* p : _outputPointers)
            if (p != nullptr)
                _outputPointersNoGap[static_cast<size_t>(usedOut++)] = p;
        if (_clearPending || maxFrames != _audioMaxFrames || rate != _audioSampleRate || usedIn != _audioUsedInputs ||
            usedOut != _audioUsedOutputs)
        {
            _clearPending = false;
            _client->resetFromHost(rate, maxFrames, usedIn, usedOut);
            _audioMaxFrames = maxFrames;
            _audioSampleRate = rate;
            _audioUsedInputs = usedIn;
            _audioUsedOutputs = usedOut;
        }
        if (_audioBypassed)
        {
            const int32_t k = usedIn < usedOut ? usedIn : usedOut;
            for (int32_t i = 0; i < usedOut; ++i)
            {
                if (i < k)
                    std::memmove(_outputPointersNoGap[static_cast<size_t>(i)], _inputPointersNoGap[static_cast<size_t>(i)], n * 4);
                else
                    std::memset(_outputPointersNoGap[static_cast<size_t>(i)], 0, n * 4);
            }
        }
        else
        {
            TimeInfo info;
            const HostCallbackInfo cb = _hostCallbacks;
            if (cb.transportStateProc != nullptr)
            {
                uint8_t playing = 0, changed = 0, cycling = 0;
                double sample = 0.0, cycleStart = __builtin_nan(""), cycleEnd = __builtin_nan("");
                cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd);
                info.positionInSamples = static_cast<int64_t>(sample + 0.5);
                info.playing = playing != 0;
            }
            if (cb.beatAndTempoProc != nullptr)
            {
                double beat = 0.0, tempo = 0.0;
                cb.beatAndTempoProc(cb.hostUserData, &beat, &tempo);
                if (tempo > 0.0)
                    info.bpm = tempo;
            }
            _client->processAudioFromHost(_inputPointersNoGap.ptr, _outputPointersNoGap.ptr, static_cast<int>(n), info);
        }
    }
    if (!_renderNotify.empty())
        notifyRender(8, t, b, n, list);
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
    std::memcpy(&what, block + 2, sizeof what);
    if (what == 14)
        return static_cast<AUClient*>(storage)->dispatcher(what, block);
    HostEntryScope scope;
    if (what == -1)
    {
        dynbind::acquireCoreFoundationFunctions();
        dynbind::acquireCoreServicesFunctions();
        dynbind::acquireAudioUnitFunctions();
        dynbind::acquireAudioToolboxFunctions();
        // A 64-bit host passes the new instance in the first word.
        void* instance;
        std::memcpy(&instance, block + 8, sizeof instance);
        AUClient* au = mallocNew<AUClient>(makeClient(), instance);
        dynbind::SetComponentInstanceStorage(static_cast<dynbind::ComponentInstance>(instance),
                                             reinterpret_cast<dynbind::Handle>(au));
        return 0;
    }
    if (storage == nullptr)
        return kBadComponentSelector;
    AUClient* au = static_cast<AUClient*>(storage);
    if (what == -2)
    {
        destroyAndFree(au);
        return 0;
    }
    return au->dispatcher(what, block);
}

} // namespace nemra::au
