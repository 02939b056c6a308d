/*
 * Adapts one Client to the VST 2.4 C interface. The C callbacks stored in each AEffect record use
 * fromEffect to find the owning VSTClient and forward to it: dispatch handles the control opcodes,
 * and the three process entry points all go through runAudio. Host settings such as the sample
 * rate, the block size and the speaker counts are kept under _controlLock and sent to the audio
 * thread as reset messages on _queue; MIDI events travel on the same queue. Each audio call drains
 * the queue first and processes nothing until a reset has been applied. SliceStage moves samples
 * between the host's buffers and the scratch arrays one slice at a time, and the editor opcodes
 * are serialized by _editorLock.
 */
#include "nemra/vst/client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nemra/client/audiopath.h"
#include "nemra/client/editor.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"
#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/vst/helpers.h"

namespace nemra::vst {

namespace {

// The C callbacks in the effect record: each finds the instance and forwards.

VstIntPtr NEMRA_VST2_API dispatcherCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt)
{
    // Opcodes that the pre-filter rejects return 0 before the instance is even looked up.
    if (!passesPreFilter(opcode))
        return 0;
    VSTClient* self = VSTClient::fromEffect(effect);
    if (self == nullptr)
        return 0;
    HostEntryScope guard;
    VstIntPtr result = self->dispatch(opcode, index, value, ptr, opt);
    // After effClose the instance is freed, and the AEffect record embedded in it goes too, so the
    // result was saved beforehand and the host's pointer is dead from here.
    if (opcode == effClose)
        destroyAndFree(self); // the record goes with it
    return result;
}

// A record that is not ours makes this a no-op; the index is checked later in setParameter.
void NEMRA_VST2_API setParameterCallback(AEffect* effect, VstInt32 index, float value)
{
    if (VSTClient* self = VSTClient::fromEffect(effect))
    {
        HostEntryScope guard(withoutCpuid);
        self->setParameter(index, value);
    }
}

// Answers 0.0f for a foreign or null record instead of failing.
float NEMRA_VST2_API getParameterCallback(AEffect* effect, VstInt32 index)
{
    VSTClient* self = VSTClient::fromEffect(effect);
    if (self == nullptr)
        return 0.0f;
    HostEntryScope guard(withoutCpuid);
    return self->getParameter(index);
}

void NEMRA_VST2_API processReplacingCallback(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    if (VSTClient* self = VSTClient::fromEffect(effect))
    {
        AudioEntryScope guard;
        self->processReplacing(inputs, outputs, frames);
    }
}

void NEMRA_VST2_API processDoubleReplacingCallback(AEffect* effect, double** inputs, double** outputs,
                                                   VstInt32 frames)
{
    if (VSTClient* self = VSTClient::fromEffect(effect))
    {
        AudioEntryScope guard;
        self->processDoubleReplacing(inputs, outputs, frames);
    }
}

// The record's plain process pointer is the accumulating path, which adds the client's output into
// the host's buffers rather than overwriting them.
void NEMRA_VST2_API processCallback(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    if (VSTClient* self = VSTClient::fromEffect(effect))
    {
        AudioEntryScope guard;
        self->processAccumulating(inputs, outputs, frames);
    }
}

// Leaves an empty C string for out-of-range requests; a null buffer is left untouched.
void writeEmpty(void* ptr) noexcept
{
    if (ptr != nullptr)
        static_cast<char*>(ptr)[0] = '\0';
}

void copyTextRef(void* ptr, size_t size, const TextRef& text) noexcept
{
    copyText(static_cast<char*>(ptr), size, text);
}

// The parameter-text opcodes: nothing without a buffer, an empty text for an index out of range.
template <class Write>
void writeParamText(const Client& client, VstInt32 index, void* ptr, Write write) noexcept
{
    // The host gave nowhere to write, so nothing is written, not even a terminator.
    if (ptr == nullptr)
        return;
    if (index < 0 || index >= client.paramCount())
        writeEmpty(ptr);
    else
        write(static_cast<char*>(ptr), *client.param(index));
}

// Sizes the array to at least one entry, so its pointer is non-null even for zero channels (n = 0
// gives 1 entry). Every entry starts null; SliceStage fills them in each slice.
void makePointerArray(Buffer<float*>& b, int32_t n) noexcept
{
    resizeBuffer(b, size_t(n > 0 ? n : 1));
    if (b.ptr == nullptr)
        onOutOfMemory();
    for (float*& p : b)
        p = nullptr;
}

} // namespace

// Host command

VstIntPtr VSTHostFromClientPOV::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                         float opt) noexcept
{
    HostEntryScope guard(withoutCpuid);
    // The host callback always receives this instance's record as its first argument.
    return _host(_effect, opcode, index, value, ptr, opt);
}

void VSTHostFromClientPOV::beginParamEdit(int paramIndex) noexcept
{
    callHost(audioMasterBeginEdit, paramIndex, 0, nullptr, 0.0f);
}

void VSTHostFromClientPOV::paramAutomate(int paramIndex, float normalizedValue) noexcept
{
    callHost(audioMasterAutomate, paramIndex, 0, nullptr, normalizedValue);
}

void VSTHostFromClientPOV::endParamEdit(int paramIndex) noexcept
{
    callHost(audioMasterEndEdit, paramIndex, 0, nullptr, 0.0f);
}

bool VSTHostFromClientPOV::requestResize(int width, int height) noexcept
{
    return callHost(audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

DAW VSTHostFromClientPOV::getDAW() noexcept
{
    char name[kProductStringSize];
    // The buffer is zeroed first, so a host that writes a shorter string still leaves it
    // terminated.
    std::memset(name, 0, sizeof name);
    // Any host answer other than 1 counts as no product string.
    if (callHost(audioMasterGetProductString, 0, 0, name, 0.0f) != 1)
        return identifyDAW("unknown");
    // Forces a terminator into the last byte in case the host filled the whole buffer.
    name[sizeof name - 1] = '\0';
    return identifyDAW(name);
}

// Construction and end

VSTClient::VSTClient(Client* client, audioMasterCallback host) noexcept
    : _client(client), _presets(*client->bank()), _inputScratch(client->widestInputCount(), 0),
      _outputScratch(client->widestOutputCount(), 0)
{
    const PluginInfo& info = _client->description();
    _maxInputs = _client->widestInputCount();
    _maxOutputs = _client->widestOutputCount();
    _paramCount = _client->paramCount();
    _controlLock.create();

    // The record is zeroed first, so every field not set below, reserved ones included, reads as
    // zero.
    std::memset(&_effect, 0, sizeof _effect);
    _effect.magic = kEffectMagic;
    _effect.dispatcher = dispatcherCallback;
    _effect.process = processCallback;
    _effect.setParameter = setParameterCallback;
    _effect.getParameter = getParameterCallback;
    _effect.numPrograms = _client->bank()->presetCount();
    _effect.numParams = _paramCount;
    _effect.numInputs = _maxInputs;
    _effect.numOutputs = _maxOutputs;
    _effect.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    if (offersEditor())
        _effect.flags |= effFlagsHasEditor;
    if (info.isInstrument)
        _effect.flags |= effFlagsIsSynth;
    // The first latency uses 44100, the same as _sampleRate's default; effSetSampleRate and
    // effMainsChanged recompute it later.
    _effect.initialDelay = _client->latencySamples(44100.0);
    _effect.ioRatio = 1.0f;
    // fromEffect reads the instance back through this pointer.
    _effect.object = this;
    _effect.uniqueID = uniqueIdFromCode(info.productCode);
    _effect.version = vstVersionNumber(info.releaseVersion);
    _effect.processReplacing = processReplacingCallback;
    _effect.processDoubleReplacing = processDoubleReplacingCallback;

    // The pointer arrays are sized once, to the widest counts, and are never resized while audio
    // runs.
    makePointerArray(_inputPointers, _maxInputs);
    makePointerArray(_outputPointers, _maxOutputs);

    // Until the host sends a speaker arrangement, it is assumed to use every channel the client
    // offers.
    _hostInputs = _maxInputs;
    _hostOutputs = _maxOutputs;
    const ChosenLayout chosen = chooseLayout(_client->layouts().ptr, _client->layouts().length, _hostInputs, _hostOutputs);
    _usedInputs = clampCount(chosen.inputs, _maxInputs);
    _usedOutputs = clampCount(chosen.outputs, _maxOutputs);
    // The first audio call finds this and prepares the client.
    queueReset();

    // Made only after the record is filled, because it keeps &_effect and passes it to every host
    // call.
    _hostCommand = mallocNew<VSTHostFromClientPOV>(&_effect, host);
    _client->setHostCommands(_hostCommand);
    if (info.takesMidi)
        _hostCommand->callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f);
    _editorLock.create();
}

VSTClient::~VSTClient() noexcept
{
    // The client goes first because it holds a pointer to _hostCommand, which is freed after it.
    destroyAndFree(_client); // ends the editor too
    resizeBuffer(_inputPointers, 0);
    resizeBuffer(_outputPointers, 0);
    destroyAndFree(_hostCommand);
    _editorLock.destroy();
    _controlLock.destroy();
}

VSTClient* VSTClient::fromEffect(AEffect* effect) noexcept
{
    // The dispatcher check rejects a record from another plugin that carries the same magic
    // number.
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher != dispatcherCallback)
        return nullptr;
    return static_cast<VSTClient*>(effect->object);
}

AEffect* createVSTEffect(Client* (*maker)(), audioMasterCallback host) noexcept
{
    // A null host, a null maker or a client the maker could not produce all give the host a null
    // effect.
    if (host == nullptr || maker == nullptr)
        return nullptr;
    HostEntryScope guard;
    Client* client = maker();
    if (client == nullptr)
        return nullptr;
    return mallocNew<VSTClient>(client, host)->effect();
}

// Control side

void VSTClient::queueReset() noexcept
{
    MutexLocker hold(_controlLock);
    // Snapshots the current control-side settings into one message for the audio thread's next
    // drainQueue.
    AudioThreadMessage m;
    m.type = AudioThreadMessage::Type::resetState;
    m.maxFrames = _maxBlock;
    m.sampleRate = _sampleRate;
    m.hostInputs = _hostInputs;
    m.hostOutputs = _hostOutputs;
    m.usedInputs = _usedInputs;
    m.usedOutputs = _usedOutputs;
    _queue.pushReset(m);
}

VstIntPtr VSTClient::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) noexcept
{
    PresetBank* bank = _client->bank();
    const PluginInfo& info = _client->description();
    switch (opcode)
    {
    case effClose:
        return 0;

    case effSetProgram:
        // An out-of-range program number is ignored, and 0 is returned either way.
        if (value >= 0 && value < bank->presetCount())
            _presets.change(int(value));
        return 0;

    case effGetProgram:
        return bank->currentPresetIndex();

    case effSetProgramName:
        // Renames the current preset; with a null buffer or no preset at that index nothing
        // changes.
        if (ptr != nullptr)
            if (Preset* p = bank->presetAt(bank->currentPresetIndex()))
                p->setName(static_cast<const char*>(ptr));
        return 0;

    case effGetProgramName:
        if (ptr != nullptr)
            if (Preset* p = bank->presetAt(bank->currentPresetIndex()))
                copyTextRef(ptr, kProgramNameSize, TextRef(p->name()));
        return 0;

    case effGetParamLabel:
        writeParamText(*_client, index, ptr, [&](char* out, const Parameter& p) { copyText(out, kParamLabelSize, p.label()); });
        return 0;

    case effGetParamDisplay:
        writeParamText(*_client, index, ptr, [&](char* out, const Parameter& p) { p.toDisplayN(out, kParamDisplaySize); });
        return 0;

    case effGetParamName:
        writeParamText(*_client, index, ptr, [&](char* out, const Parameter& p) { copyText(out, kParamNameSize, p.name()); });
        return 0;

    case effSetSampleRate:
    {
        // Some hosts change the rate while processing is on and read the latency straight after,
        // without switching processing off and on around it: the latency follows the rate at once.
        MutexLocker hold(_controlLock);
        _sampleRate = opt;
        _effect.initialDelay = _client->latencySamples(double(opt));
        queueReset();
        return 0;
    }

    case effSetBlockSize:
    {
        // A negative block size is refused with 1, and nothing is stored.
        if (value < 0)
            return 1;
        MutexLocker hold(_controlLock);
        // Clamps to the int32 range on 64-bit hosts (a value of 2^40 becomes 2147483647);
        // applyReset then caps the slice at kMaxSliceFrames.
        _maxBlock = int32_t(std::min<int64_t>(value, INT32_MAX));
        queueReset();
        return 0;
    }

    case effMainsChanged:
        // Mains on refreshes the latency from the rate read under the lock, and the lock is
        // released before the client is called. Mains off queues a reset, so the next audio call
        // re-prepares the client.
        if (value != 0)
        {
            float rate;
            {
                MutexLocker hold(_controlLock);
                rate = _sampleRate;
            }
            _effect.initialDelay = _client->latencySamples(double(rate));
        }
        else
            queueReset();
        return 0;

    case effEditGetRect:
        return editGetRect(ptr);
    case effEditOpen:
        return editOpen(ptr);
    case effEditClose:
        return editClose();

    case effIdentify:
        return kIdentifyAnswer;

    case effProcessEvents:
        return processEvents(static_cast<const VstEvents*>(ptr));

    case effCanBeAutomated:
        return validParam(index) ? 1 : 0;

    case effString2Parameter:
        if (!validParam(index) || ptr == nullptr)
            return 0;
        // atof yields 0.0 for text it cannot parse, and that value is still applied and answered
        // with 1.
        _client->setParameterFromHost(index, float(std::atof(static_cast<const char*>(ptr))));
        return 1;

    case effGetNumProgramCategories:
        return 1;

    case effGetProgramNameIndexed:
    {
        Preset* p = bank->presetAt(index);
        if (ptr == nullptr || p == nullptr)
            return 0;
        copyTextRef(ptr, kProgramNameSize, TextRef(p->name()));
        // Answers 1 only when the copied name is non-empty.
        return static_cast<char*>(ptr)[0] != '\0' ? 1 : 0;
    }

    case effGetInputProperties:
        return pinProperties(true, index, ptr);
    case effGetOutputProperties:
        return pinProperties(false, index, ptr);

    case effGetPlugCategory:
        return info.isInstrument ? kPlugCategSynth : kPlugCategEffect;

    case effSetSpeakerArrangement:
        return setSpeakerArrangement(value, ptr);

    case effGetEffectName:
        if (ptr == nullptr)
            return 0;
        copyTextRef(ptr, kEffectNameSize, info.productName);
        return 1;

    case effGetVendorString:
        if (ptr == nullptr)
            return 0;
        copyTextRef(ptr, kVendorTextSize, info.vendor);
        return 1;

    case effGetProductString:
    {
        if (ptr == nullptr)
            return 0;
        char* out = static_cast<char*>(ptr);
        // The %.*s lengths are needed because TextRef text carries a length; a vendor "V" and a
        // product "Q" give "V Q".
        std::snprintf(out, kProductTextSize, "%.*s %.*s", int(info.vendor.length), info.vendor.ptr,
                      int(info.productName.length), info.productName.ptr);
        out[kProductTextSize - 1] = '\0';
        return 1;
    }

    case effCanDo:
    {
        if (ptr == nullptr)
            return 0;
        const char* text = static_cast<const char*>(ptr);
        // Time info is always accepted; the MIDI event strings are accepted only by an effect that
        // takes MIDI.
        if (std::strcmp(text, "receiveVstTimeInfo") == 0)
            return 1;
        if (info.takesMidi
            && (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0
                || std::strcmp(text, "receiveVstMidiEvents") == 0))
            return 1;
        return 0;
    }

    case effGetVstVersion:
        return kVstVersion;

    default:
        return 0;
    }
}

VstIntPtr VSTClient::setSpeakerArrangement(VstIntPtr inputArrangement, void* outputArrangement) noexcept
{
    // The input arrangement arrives in the integer argument and the output arrangement in the
    // pointer argument.
    const auto* in = reinterpret_cast<const VstSpeakerArrangement*>(inputArrangement);
    const auto* out = static_cast<const VstSpeakerArrangement*>(outputArrangement);
    if (in == nullptr || out == nullptr)
        return 0;
    {
        MutexLocker hold(_controlLock);
        // Hosts pass as many channel pointers as the record declares, never more.
        _hostInputs = clampCount(in->numChannels, _maxInputs);
        _hostOutputs = clampCount(out->numChannels, _maxOutputs);
        const Buffer<LegalIO>& layouts = _client->layouts();
        const ChosenLayout chosen = chooseLayout(layouts.ptr, layouts.length, _hostInputs, _hostOutputs);
        _usedInputs = clampCount(chosen.inputs, _maxInputs);
        _usedOutputs = clampCount(chosen.outputs, _maxOutputs);
        queueReset();
    }
    return 1; // accepted: the effect adapts to any counts
}

VstIntPtr VSTClient::processEvents(const VstEvents* events) noexcept
{
    if (events == nullptr)
        return 0;
    // The pointer array runs to numEvents entries, past the record's declared length.
    const auto* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events)
                                                          + offsetof(VstEvents, events));
    // Each entry is checked on its own; a zero or negative numEvents runs no iterations and still
    // returns 1.
    for (VstInt32 i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* e = list[i];
        // Null entries and non-MIDI events such as SysEx are skipped.
        if (e == nullptr || e->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
        MidiMessage m;
        m.frameOffset = midi->deltaFrames;
        m.statusByte = midi->midiData[0];
        m.firstData = midi->midiData[1];
        m.secondData = midi->midiData[2];
        // Never waits: this may be the audio thread, the queue's only consumer.
        _queue.tryPushMidi(m);
    }
    return 1;
}

VstIntPtr VSTClient::pinProperties(bool input, VstInt32 index, void* ptr) noexcept
{
    const int32_t count = input ? _maxInputs : _maxOutputs;
    if (ptr == nullptr || index < 0 || index >= count)
        return 0;
    auto* pin = static_cast<VstPinProperties*>(ptr);
    // Even-numbered pins are marked stereo, so pins pair up as 0-1, 2-3: index 2 gets active and
    // stereo, index 3 only active.
    pin->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    // Labels are numbered from zero, as in "Input 0".
    std::snprintf(pin->label, sizeof pin->label, input ? "Input %d" : "Output %d", int(index));
    return 1;
}

void VSTClient::setParameter(VstInt32 index, float value) noexcept
{
    if (validParam(index))
        _client->setParameterFromHost(index, value);
}

float VSTClient::getParameter(VstInt32 index) noexcept
{
    return validParam(index) ? float(_client->param(index)->getForHost()) : 0.0f;
}

// Editor

bool VSTClient::offersEditor() const noexcept
{
    // kEditorWindows is a build-time condition, so a build without it never reports or opens an
    // editor, whatever the description says.
    return kEditorWindows && _client->description().hasEditor;
}

VstIntPtr VSTClient::editGetRect(void* ptr) noexcept
{
    if (!offersEditor() || ptr == nullptr)
        return 0;
    MutexLocker hold(_editorLock);
    // The editor is made on the first request and reused by editOpen.
    IGraphics* g = makeEditorOnce(*_client);
    if (g == nullptr)
        return 0;
    int width = 0, height = 0;
    g->getGUISize(&width, &height);
    // Sizes are clamped to the int16 range of ERect: a width of 40000 becomes 32767 and a negative
    // height becomes 0.
    auto side = [](int v) { return int16_t(v < 0 ? 0 : v > INT16_MAX ? INT16_MAX : v); };
    _editorRect = ERect{0, 0, side(height), side(width)};
    *static_cast<ERect**>(ptr) = &_editorRect;
    return 1;
}

VstIntPtr VSTClient::editOpen(void* parent) noexcept
{
    if (!offersEditor())
        return 0;
    // The host is asked who it is before the editor lock is taken: no lock of ours is held while the
    // host is called.
    const DAW daw = _hostCommand->getDAW();
    MutexLocker hold(_editorLock);
    IGraphics* g = makeEditorOnce(*_client);
    if (g == nullptr)
        return 0; // no editor could be made: nothing to open
    // 0 when no window could be made: the editor stays closed (an open one was replaced) and a later
    // open may succeed.
    _editorOpen = g->openUI(parent, nullptr, daw, GraphicsBackend::automatic) != nullptr;
    return _editorOpen ? 1 : 0;
}

VstIntPtr VSTClient::editClose() noexcept
{
    if (!offersEditor())
        return 0;
    MutexLocker hold(_editorLock);
    // 1 only for a close that ends an open editor: with none open there is nothing closed.
    if (!_editorOpen)
        return 0;
    // Cleared before closeUI, so a second close returns 0 even if closing the window does nothing.
    _editorOpen = false;
    if (IGraphics* g = _client->graphics())
        g->closeUI();
    return 1;
}

// Audio side

void VSTClient::applyReset(const AudioThreadMessage& m) noexcept
{
    // The scratch arrays hold one slice; slices are as long as the host announced, within reason (a
    // host that announces 2^31 frames and sends 512 must not wait for gigabytes), and at least one frame.
    int32_t slice = m.maxFrames;
    if (slice < 1)
        slice = 1;
    if (slice > kMaxSliceFrames)
        slice = kMaxSliceFrames;
    // For example, a host that announces 0 frames gets 1-frame slices, and one that announces 2^31
    // gets 65536-frame slices.
    _inputScratch.reserve(slice);
    _outputScratch.reserve(slice);
    _zeros.reserve(slice);
    _sliceFrames = slice;
    _audioHostInputs = clampCount(m.hostInputs, _maxInputs);
    _audioHostOutputs = clampCount(m.hostOutputs, _maxOutputs);
    _audioUsedInputs = clampCount(m.usedInputs, _maxInputs);
    _audioUsedOutputs = clampCount(m.usedOutputs, _maxOutputs);
    // The client is reset with the capped slice length, not the host's announced block size.
    _client->resetFromHost(double(m.sampleRate), slice, _audioUsedInputs, _audioUsedOutputs);
    _prepared = true;
}

void VSTClient::drainQueue() noexcept
{
    AudioThreadMessage m;
    // Until the first reset is applied the client is not ready for audio: only then wait for the lock.
    while (_queue.tryPopFront(m, !_prepared))
    {
        // Resets and MIDI are applied in the order they were queued, so MIDI sent after a reset
        // reaches the newly prepared client.
        if (m.type == AudioThreadMessage::Type::resetState)
            applyReset(m);
        else if (m.type == AudioThreadMessage::Type::midi)
            _client->enqueueMIDIFromHost(m.midi);
    }
}

TimeInfo VSTClient::hostTransport() noexcept
{
    // Asks for the host's time with the tempo flag; the host's answer and the running sample
    // position both go to transportFrom.
    VstIntPtr r = _hostCommand->callHost(audioMasterGetTime, 0, kVstTempoValid, nullptr, 0.0f);
    return transportFrom(reinterpret_cast<const VstTimeInfo*>(r), _position);
}

// One block's slices: the host's buffers, in its own sample type, to and from the scratch arrays. The
// client's slices are never longer than the slice the client was reset with, which the scratch holds.
template <class Sample>
class VSTClient::SliceStage final : public ISliceStage
{
public:
    SliceStage(VSTClient& owner, Path path, Sample** inputs, Sample** outputs) noexcept
        : _owner(owner), _path(path), _inputs(inputs), _outputs(outputs)
    {
    }

    Sample* hostInput(int32_t c) const noexcept
    {
        // Channels past the host's applied count read as missing, even when the host's array has
        // more entries.
        return (_inputs != nullptr && c < _owner._audioHostInputs) ? _inputs[c] : nullptr;
    }
    Sample* hostOutput(int32_t c) const noexcept
    {
        return (_outputs != nullptr && c < _owner._audioHostOutputs) ? _outputs[c] : nullptr;
    }

    // done is the number of frames of the block already processed, and n is this slice's length.
    void beginSlice(float** in, float** out, int done, int n) noexcept override
    {
        const ChannelScratch& inputScratch = _owner._inputScratch;
        for (int32_t c = 0; c < _owner._maxInputs; ++c)
        {
            float* p = nullptr;
            if (c < _owner._audioUsedInputs)
            {
                Sample* host = hostInput(c);
                if (host == nullptr)
                    p = _owner._zeros.channel(0);
                else if constexpr (sizeof(Sample) == sizeof(float))
                {
                    // The accumulating path hands the host's own input buffer to the client,
                    // offset by done.
                    if (_path == Path::accumulating)
                        p = host + done;
                    else
                    {
                        // The client never gets the host's buffer: hosts may process in place.
                        p = inputScratch.channel(c);
                        std::memcpy(p, host + done, size_t(n) * sizeof(float));
                    }
                }
                else
                {
                    // Double input is converted to float in scratch, one sample at a time.
                    p = inputScratch.channel(c);
                    for (int32_t i = 0; i < n; ++i)
                        p[i] = float(host[done + i]);
                }
            }
            // Inputs past the used count are passed to the client as null.
            in[c] = p;
        }
        for (int32_t c = 0; c < _owner._maxOutputs; ++c)
        {
            float* p = nullptr;
            if (c < _owner._audioUsedOutputs)
            {
                // Outputs default to scratch; only the float replacing path writes straight into
                // the host's buffer.
                p = _owner._outputScratch.channel(c);
                if constexpr (sizeof(Sample) == sizeof(float))
                    if (_path == Path::replacing && hostOutput(c) != nullptr)
                        p = hostOutput(c) + done;
            }
            out[c] = p;
        }
    }

    void endSlice(float**, int done, int n) noexcept override
    {
        // Replacing output was written in place during the slice, so there is nothing to copy
        // back.
        if (_path == Path::replacing)
            return;
        const int32_t usedOut = _owner._audioUsedOutputs, hostOut = _owner._audioHostOutputs;
        // Only channels that both sides have are copied: 2 used and 1 host output copy channel 0
        // alone.
        const int32_t shared = usedOut < hostOut ? usedOut : hostOut;
        for (int32_t c = 0; c < shared; ++c)
        {
            Sample* host = hostOutput(c);
            if (host == nullptr)
                continue;
            const float* s = _owner._outputScratch.channel(c);
            // Accumulating adds into what the host already holds; double replacing overwrites it
            // with the converted samples.
            if (_path == Path::accumulating)
                for (int32_t i = 0; i < n; ++i)
                    host[done + i] += Sample(s[i]);
            else
                for (int32_t i = 0; i < n; ++i)
                    host[done + i] = Sample(s[i]);
        }
    }

private:
    VSTClient& _owner;
    Path _path;
    Sample** _inputs;
    Sample** _outputs;
};

template <class Sample>
void VSTClient::runAudio(Path path, Sample** inputs, Sample** outputs, VstInt32 frames) noexcept
{
    // Draining first means resets and MIDI queued since the last call take effect in this block.
    drainQueue();
    // Before the first reset the host's outputs are left exactly as they arrived.
    if (!_prepared)
        return;
    if (frames < 0)
        frames = 0;
    SliceStage<Sample> stage(*this, path, inputs, outputs);
    // The client cuts the frames into slices and calls the stage for each one, using the arrays
    // from makePointerArray.
    _client->processAudioFromHost(_inputPointers.ptr, _outputPointers.ptr, frames, hostTransport(), stage);

    // The position counts every frame the host asked for, zero-length calls adding nothing.
    _position += frames;
    // Host outputs that the chosen layout leaves unused are silent (the accumulating path leaves them).
    if (frames > 0 && path != Path::accumulating)
        for (int32_t c = _audioUsedOutputs; c < _audioHostOutputs; ++c)
            if (Sample* host = stage.hostOutput(c))
                std::memset(host, 0, size_t(frames) * sizeof(Sample));
}

void VSTClient::processReplacing(float** inputs, float** outputs, VstInt32 frames) noexcept
{
    runAudio(Path::replacing, inputs, outputs, frames);
}

void VSTClient::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) noexcept
{
    runAudio(Path::doubleReplacing, inputs, outputs, frames);
}

void VSTClient::processAccumulating(float** inputs, float** outputs, VstInt32 frames) noexcept
{
    runAudio(Path::accumulating, inputs, outputs, frames);
}

} // namespace nemra::vst
