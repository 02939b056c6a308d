#pragma once
// The Audio Unit (version 2) client: one AUClient per component instance, reached through the
// Component Manager entry of the library. It drives one Client.

#include <atomic>
#include <cstdint>

#include "nemra/au/abi.h"
#include "nemra/au/viewfactory.h"
#include "nemra/client/audiopath.h"
#include "nemra/client/client.h"
#include "nemra/core/settingsqueue.h"
#include "nemra/core/sync.h"
#include "nemra/core/vec.h"

namespace nemra::au {

struct AudioThreadMessage
{
    enum Type : int32_t
    {
        resetState = 0,
        midi = 1,
    };
    Type type = resetState;
    int32_t maxFrames = 0;
    float samplingRate = __builtin_nanf("");
    bool bypassed = false;
    MidiMessage midiMessage;
};

class AUClient final : public IHostCommand
{
public:
    AUClient(Client* client, void* instance) noexcept;
    ~AUClient() noexcept override;
    AUClient(const AUClient&) = delete;
    AUClient& operator=(const AUClient&) = delete;

    int32_t dispatcher(int32_t selector, const uint8_t* block) noexcept;
    int32_t render(uint32_t* flags, const AudioTimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                   AudioBufferList* buffers) noexcept;

    void beginParamEdit(int paramIndex) noexcept override;
    void paramAutomate(int paramIndex, float normalizedValue) noexcept override;
    void endParamEdit(int paramIndex) noexcept override;
    bool requestResize(int width, int height) noexcept override;
    DAW getDAW() noexcept override;

    struct BusChannels
    {
        bool connected = false;
        int32_t numHostChannels = -1;
        int32_t numPlugChannels = 0;
        int32_t plugChannelStart = 0;
        char label[16] = {};
        uint32_t layoutTag = 0;
    };
    struct InputConnection
    {
        void* instanceStorage = nullptr;
        void* fastRenderProc = nullptr;
        void* upstreamUnit = nullptr;
        uint32_t upstreamOutputNumber = 0;
        AURenderCallback renderCallback = nullptr;
        void* renderCallbackRefCon = nullptr;
    };

    // Editor views (viewfactory.h): the views reach the client and the editor through these.
    Client* client() noexcept { return _client; }
    AUEditorViews& editorViews() noexcept { return _editorViews; }

private:
    AUEditorViews _editorViews;

private:
    struct Listener
    {
        uint32_t id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };
    // A registered render notification. The list is kept in the order of registration (by serial),
    // the order in which the render calls them. A removal takes, of the equal pairs, the one with the
    // lowest `slot`, and gives that slot to the pair that holds the highest: the slots are the places
    // in a list that is searched from its start and closes a gap with its last element.
    struct RenderNotify
    {
        AURenderCallback proc;
        void* userData;
        uint64_t serial;
        size_t slot;
    };

    int32_t getProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size,
                        uint8_t* writable) noexcept;
    int32_t setProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size) noexcept;
    void notifyListeners(uint32_t id, uint32_t scope, uint32_t element) noexcept;
    int32_t midiSelector(int32_t selector, const uint8_t* block) noexcept;
    void pushReset() noexcept;
    AudioThreadMessage resetMessage() const noexcept;
    void sendReset(const AudioThreadMessage& m) noexcept;
    void recomputeConnections() noexcept;
    BusChannels* bus(uint32_t scope, uint32_t element) noexcept;
    BusChannels* streamFormatBus(uint32_t scope, uint32_t element) noexcept;
    // Calls, in the order of registration, every render notification registered before `bound`;
    // a bound of 0 is first set to the next serial, under the same lock as the first lookup.
    void notifyRender(uint32_t flag, uint64_t& bound, const AudioTimeStamp* t, uint32_t bus, uint32_t frames,
                      AudioBufferList* l) noexcept;

    // State, presets, host identity and parameter events (state.cpp); the property ones run under globalMutex.
    int32_t getStateProperty(uint32_t id, void* data, uint32_t* size, uint8_t* writable) noexcept;
    int32_t setStateProperty(uint32_t id, const void* data, uint32_t size) noexcept;
    int32_t readState(void* outDictionary) noexcept;
    int32_t writeState(const void* dictionary) noexcept;
    int32_t factoryPresets(void* outArray) noexcept;
    void sendParameterEvent(uint32_t type, int paramIndex) noexcept;

    void* _instance;
    Client* _client;
    HostCallbackInfo _hostCallbacks;
    UncheckedMutex _globalMutex;
    // Reset messages coalesce into the newest; MIDI that finds the queue's 256 slots full is dropped.
    SettingsQueue<AudioThreadMessage> _messageQueue{256};
    // The Reset selector: the next render clears the client's state even when no setting changed.
    std::atomic<uint8_t> _clearRequested{0};
    int32_t _numInputs = 0;
    int32_t _numOutputs = 0;
    float _sampleRate = 44100.0f;
    int32_t _maxFrames = 1024;
    // Render side.
    bool _audioBypassed = false;
    AppliedSettings _applied;
    double _lastRenderTime = __builtin_nan("");
    int32_t _pendingMaxFrames = 0;
    float _pendingSampleRate = 0.0f;
    bool _clearPending = false; // taken from _clearRequested, until a render applies it
    // Control side.
    bool _bypassed = false;
    bool _initialized = false;
    bool _resetDue = false; // a property change asked for a reset message
    // The properties set under globalMutex, in order: their listeners hear of them after the lock.
    struct PropertyChange
    {
        uint32_t id, scope, element;
    };
    Vec<PropertyChange> _changedProperties;
    ChannelScratch _inputScratch; // render side
    ChannelScratch _outputScratch;
    Buffer<float*> _inputPointers;
    Buffer<float*> _outputPointers;
    Buffer<float*> _inputPointersNoGap;
    Buffer<float*> _outputPointersNoGap;
    BypassLine _bypassLine; // render side
    Vec<Listener> _propertyListeners;
    Buffer<BusChannels> _inBuses;
    Buffer<BusChannels> _outBuses;
    Buffer<InputConnection> _inputConnections;
    UncheckedMutex _renderNotifyMutex;
    Vec<RenderNotify> _renderNotify; // by serial, so that the render finds the next one by halving
    // The number of additions and removals so far (changed under the lock, read by the render without it).
    std::atomic<uint64_t> _renderNotifyChanges{0};
    uint64_t _nextRenderNotifySerial = 1; // under _renderNotifyMutex
    std::atomic<DAW> _daw{DAW::Unknown};

    // Connections, fast dispatch, parameter texts and channel-layout checks (properties.cpp).
public:
    // 0 when the channel count on that bus would leave a legal layout, else kAudioUnitErr_InvalidScope.
    int32_t checkLegalIO(uint32_t scope, uint32_t busIndex, int32_t channels) const noexcept;

private:
    int32_t getRenderProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size,
                              uint8_t* writable) noexcept;
    int32_t makeConnection(uint32_t scope, const void* data, uint32_t size) noexcept;
    int32_t pullUpstream(const InputConnection& connection, uint32_t* flags, const AudioTimeStamp* t, uint32_t frames,
                         AudioBufferList* list) noexcept;
    static int32_t renderProc(void* storage, uint32_t* flags, const AudioTimeStamp* t, uint32_t bus, uint32_t frames,
                              AudioBufferList* list) noexcept;
    static int32_t getParamProc(void* storage, uint32_t id, uint32_t scope, uint32_t element, float* value) noexcept;
    static int32_t setParamProc(void* storage, uint32_t id, uint32_t scope, uint32_t element, float value,
                                uint32_t offset) noexcept;
};

// The Component Manager entry, made for one Client type by the library's export.
int32_t audioUnitEntryPoint(const uint8_t* block, void* storage, Client* (*makeClient)()) noexcept;

} // namespace nemra::au
