#pragma once
// VSTClient: one VST 2.4 effect instance. It owns the effect's Client and the effect record that the
// host drives through its function pointers. The format logic (the dispatcher's opcodes, the three
// audio paths, the queue to the audio thread) is in the plain methods below; the C callbacks in the
// record only find the instance and forward to them.

#include <cstdint>

#include "nemra/client/audiopath.h"
#include "nemra/client/client.h"
#include "nemra/client/presetswitch.h"
#include "nemra/core/sync.h"
#include "nemra/core/vec.h"
#include "nemra/vst/abi.h"
#include "nemra/vst/queue.h"

namespace nemra::vst {

// The client's way to its host: parameter edits, resize requests and the host's name, each as one
// call of the host callback.
class VSTHostFromClientPOV final : public IHostCommand
{
public:
    VSTHostFromClientPOV(AEffect* effect, audioMasterCallback host) noexcept : _effect(effect), _host(host) {}

    // Any thread (the editor's, or the thread that changes a parameter).
    void beginParamEdit(int paramIndex) noexcept override;
    void paramAutomate(int paramIndex, float normalizedValue) noexcept override;
    void endParamEdit(int paramIndex) noexcept override;
    bool requestResize(int width, int height) noexcept override;
    // Asks the host for its product string at every call.
    DAW getDAW() noexcept override;

    // One call of the host, with the floating-point words set around it. Any thread.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) noexcept;

    // The buffer the host's product string is read into. Hosts copy up to 128 bytes into it whatever
    // they write, so it is larger than any of them.
    static constexpr size_t kProductStringSize = 256;

private:
    AEffect* _effect;
    audioMasterCallback _host;
};

class VSTClient
{
public:
    // Takes ownership of the client.
    VSTClient(Client* client, audioMasterCallback host) noexcept;
    ~VSTClient() noexcept;
    VSTClient(const VSTClient&) = delete;
    VSTClient& operator=(const VSTClient&) = delete;

    AEffect* effect() noexcept { return &_effect; }
    // Null for a record that is not one of ours (or no record).
    static VSTClient* fromEffect(AEffect* effect) noexcept;

    // Control threads; effProcessEvents also the audio thread; the editor opcodes the user-interface
    // thread. Opcodes that the pre-filter stops never get here.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) noexcept;

    // Any thread, including the audio thread.
    void setParameter(VstInt32 index, float value) noexcept;
    float getParameter(VstInt32 index) noexcept;

    // Audio thread.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) noexcept;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) noexcept;
    void processAccumulating(float** inputs, float** outputs, VstInt32 frames) noexcept;

    // For tests: the client, the queue, and the audio side's applied counts (read them only while no
    // audio call runs).
    Client* client() const noexcept { return _client; }
    AudioThreadQueue& queue() noexcept { return _queue; }
    VSTHostFromClientPOV* hostCommand() const noexcept { return _hostCommand; }
    struct AppliedCounts
    {
        int32_t hostInputs, hostOutputs, usedInputs, usedOutputs, sliceFrames;
    };
    AppliedCounts appliedCounts() const noexcept
    {
        return {_audioHostInputs, _audioHostOutputs, _audioUsedInputs, _audioUsedOutputs, _sliceFrames};
    }
    int64_t position() const noexcept { return _position; }

    // The longest slice the audio path hands the client, and so the most its scratch arrays hold: a
    // host that announces more gets its blocks cut into slices of this size.
    static constexpr int32_t kMaxSliceFrames = 1 << 16;
    // Room for the MIDI of several blocks between two audio calls.
    static constexpr uint32_t kQueueCapacity = 2048;

private:
    enum class Path
    {
        replacing,
        doubleReplacing,
        accumulating,
    };

    template <class Sample>
    class SliceStage;
    template <class Sample>
    void runAudio(Path path, Sample** inputs, Sample** outputs, VstInt32 frames) noexcept;
    void drainQueue() noexcept;
    void applyReset(const AudioThreadMessage& m) noexcept;
    TimeInfo hostTransport() noexcept;

    // Control side.
    void queueReset() noexcept;
    // The effect has an editor and this build can show it in the host's window: only then does the
    // host hear of an editor, get its size or have it opened.
    bool offersEditor() const noexcept;
    VstIntPtr editGetRect(void* ptr) noexcept;
    VstIntPtr editOpen(void* parent) noexcept;
    VstIntPtr editClose() noexcept;
    VstIntPtr setSpeakerArrangement(VstIntPtr inputArrangement, void* outputArrangement) noexcept;
    VstIntPtr processEvents(const VstEvents* events) noexcept;
    VstIntPtr pinProperties(bool input, VstInt32 index, void* ptr) noexcept;
    bool validParam(VstInt32 index) const noexcept { return index >= 0 && index < _paramCount; }

    AEffect _effect;
    VSTHostFromClientPOV* _hostCommand = nullptr;
    Client* _client;
    // Program changes, one at a time whatever threads a host sends them on.
    PresetSwitch _presets;

    // Control side: the host's last settings and the layout chosen for its counts.
    UncheckedMutex _controlLock;
    float _sampleRate = 44100.0f;
    int32_t _maxBlock = 128;
    int32_t _maxInputs;
    int32_t _maxOutputs;
    int32_t _paramCount;
    int32_t _hostInputs;
    int32_t _hostOutputs;
    int32_t _usedInputs = 0;
    int32_t _usedOutputs = 0;

    // Audio side: what the last reset message applied.
    bool _prepared = false;
    int32_t _audioHostInputs = 0;
    int32_t _audioHostOutputs = 0;
    int32_t _audioUsedInputs = 0;
    int32_t _audioUsedOutputs = 0;
    int32_t _sliceFrames = 0;
    int64_t _position = 0;
    ChannelScratch _inputScratch;
    ChannelScratch _outputScratch;
    ChannelScratch _zeros{1, 0}; // what missing host inputs read
    Buffer<float*> _inputPointers;
    Buffer<float*> _outputPointers;

    ERect _editorRect{0, 0, 0, 0};
    AudioThreadQueue _queue{kQueueCapacity};
    UncheckedMutex _editorLock;
    bool _editorOpen = false; // under _editorLock: the last open made a window and no close came since
};

// The body of VSTPluginMain: a new instance of the client that maker makes, or null for a null host
// callback.
AEffect* createVSTEffect(Client* (*maker)(), audioMasterCallback host) noexcept;

} // namespace nemra::vst
