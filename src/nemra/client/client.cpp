/*
 * Client's shared machinery: the build sequence run once after construction, the empty defaults of
 * the hooks, a fixed-size MIDI min-heap, the cutter that turns host blocks into slices, and the
 * editor hand-off. resetFromHost sets _sliceFrames, which runSlices reads on every block. The
 * hand-off is one flag: 1 while the installed editor is free, 0 while a thread holds it, which
 * lets the destructor wait for it.
 */
#include "nemra/client/client.h"

#include <cstdlib>
#include <cstring>

#include "nemra/client/params.h"
#include "nemra/client/preset.h"

namespace nemra {

namespace {

// A spin-wait hint on x86; elsewhere the loop simply retries.
void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

Client::Client() noexcept
{
    std::memset(static_cast<void*>(_pendingMidi), 0, sizeof(_pendingMidi));
}

Client::~Client() noexcept
{
    if (IGraphics* editor = _graphics.load(std::memory_order_acquire))
    {
        // The audio thread may be feeding the editor right now: wait until it hands it back.
        for (;;)
        {
            uint8_t expected = 1;
            if (_editorHandOff.compare_exchange_weak(expected, 0, std::memory_order_acq_rel))
                break;
            cpuRelax();
        }
        destroyAndFree(editor);
        _graphics.store(nullptr, std::memory_order_release);
    }
    destroyAndFree(_bank);
    _bank = nullptr;
    for (size_t i = 0; i < _parameters.length; ++i)
        destroyAndFree(_parameters[i]);
    std::free(_parameters.ptr);
    std::free(_layouts.ptr);
}

void Client::buildFromHooks() noexcept
{
    // A second call would overwrite arrays the client already owns.
    if (_built)
        return;
    _built = true;

    _description = buildPluginInfo();
    _layouts = buildLegalIO();
    _parameters = buildParameters();
    for (size_t i = 0; i < _parameters.length; ++i)
        _parameters[i]->setClient(this);
    _bank = mallocNew<PresetBank>(this, buildPresets());
    _frameLimit = maxFramesInProcess();
    // Until the first reset, slices are as long as the frame limit.
    _sliceFrames = _frameLimit;

    _widestInputCount = 0;
    _widestOutputCount = 0;
    // Each maximum is taken on its own: layouts {1 in, 2 out} and {2 in, 1 out} give 2 and 2, a
    // pair no single layout has, and callers size their pointer arrays by it.
    for (const LegalIO& io : _layouts)
    {
        if (io.inputCount > _widestInputCount)
            _widestInputCount = io.inputCount;
        if (io.outputCount > _widestOutputCount)
            _widestOutputCount = io.outputCount;
    }

    std::memset(static_cast<void*>(_pendingMidi), 0, sizeof(_pendingMidi));
    _pendingMidiCount = 0;
}

Parameter* Client::param(int index) const noexcept
{
    if (index < 0 || static_cast<size_t>(index) >= _parameters.length)
        return nullptr;
    return _parameters[static_cast<size_t>(index)];
}

void Client::setParameterFromHost(int index, float value) noexcept
{
    _parameters[static_cast<size_t>(index)]->setFromHostFloat(value);
}

int Client::latencySamples(double) noexcept
{
    return 0;
}

float Client::tailSizeInSeconds() noexcept
{
    return 0.0f;
}

int Client::maxFramesInProcess() noexcept
{
    return 0;
}

Buffer<Parameter*> Client::buildParameters() noexcept
{
    return {};
}

Buffer<Preset*> Client::buildPresets() noexcept
{
    return {};
}

PluginInfo Client::buildPluginInfo() noexcept
{
    return {};
}

Buffer<LegalIO> Client::buildLegalIO() noexcept
{
    return {};
}

Preset* Client::makeDefaultPreset() noexcept
{
    Vec<float> values;
    for (size_t i = 0; i < _parameters.length; ++i)
        values.pushBack(static_cast<float>(_parameters[i]->getNormalizedDefault()));
    return mallocNew<Preset>("Default", values.ptr(), static_cast<int>(values.length()));
}

void Client::enqueueMIDIFromHost(MidiMessage message) noexcept
{
    if (_pendingMidiCount >= kMaxPendingMidi)
        return; // full until the next resetFromHost
    // A 1-based heap: slot k's parent is k/2. With offsets 5, 10, 7 in slots 1 to 3, a new 3 at
    // slot 4 swaps with 10, then with 5, ending at the root.
    int k = ++_pendingMidiCount;
    _pendingMidi[k] = message;
    while (k >= 2 && _pendingMidi[k / 2].frameOffset > _pendingMidi[k].frameOffset)
    {
        const MidiMessage parent = _pendingMidi[k / 2];
        _pendingMidi[k / 2] = _pendingMidi[k];
        _pendingMidi[k] = parent;
        k /= 2;
    }
}

void Client::processAudioFromHost(float** inputs, float** outputs, int frames, TimeInfo info) noexcept
{
    runSlices(inputs, outputs, frames, info, nullptr);
}

void Client::processAudioFromHost(float** inputs, float** outputs, int frames, TimeInfo info, ISliceStage& stage) noexcept
{
    runSlices(inputs, outputs, frames, info, &stage);
}

void Client::runSlices(float** inputs, float** outputs, int frames, TimeInfo info, ISliceStage* stage) noexcept
{
    // An empty block is one call, and only for a client without a frame limit.
    if (frames <= 0)
    {
        // The count is passed through unchanged, even when negative.
        if (_frameLimit == 0)
            runSlice(inputs, outputs, 0, frames, info, stage);
        return;
    }
    for (int offset = 0; offset < frames;)
    {
        const int left = frames - offset;
        // A slice length of 0 takes the whole block; otherwise 1000 frames with slices of 256 run
        // as 256, 256, 256 and 232.
        const int n = _sliceFrames == 0 || left < _sliceFrames ? left : _sliceFrames;
        runSlice(inputs, outputs, offset, n, info, stage);
        offset += n;
        // Each slice's TimeInfo starts at its own first sample.
        info.positionInSamples += n;
    }
}

void Client::runSlice(float** inputs, float** outputs, int offset, int frames, TimeInfo info, ISliceStage* stage) noexcept
{
    if (stage != nullptr)
    {
        stage->beginSlice(inputs, outputs, offset, frames);
        processAudio(inputs, outputs, frames, info);
        stage->endSlice(outputs, offset, frames);
        return;
    }
    processAudio(inputs, outputs, frames, info);
    if (frames <= 0)
        return;
    // Callers size their arrays from the widest layout; unused channels may be null.
    for (int i = 0; i < _widestInputCount; ++i)
    {
        if (inputs[i] != nullptr)
            inputs[i] += frames;
    }
    for (int i = 0; i < _widestOutputCount; ++i)
    {
        if (outputs[i] != nullptr)
            outputs[i] += frames;
    }
}

void Client::resetFromHost(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept
{
    // Emptying the queue also reopens it after it filled up.
    _pendingMidiCount = 0;
    // A limit of 512 with a host maximum of 2048 gives 512, with 256 gives 256; a host maximum of
    // 0 still gives slices of 1, though reset receives 0.
    const int frames = (_frameLimit != 0 && _frameLimit <= maxFrames) ? _frameLimit : maxFrames;
    _sliceFrames = frames > 1 ? frames : 1;
    reset(sampleRate, frames, numInputs, numOutputs);
}

void Client::installGraphics(IGraphics* editor) noexcept
{
    // The pointer is stored before the flag turns 1, so a thread that claims through the flag
    // loads this editor.
    _graphics.store(editor, std::memory_order_release);
    _editorHandOff.exchange(1, std::memory_order_acq_rel);
}

IGraphics* Client::tryClaimGraphics() noexcept
{
    uint8_t expected = 1;
    // Claiming turns 1 into 0; it fails at once while another thread holds the editor or before
    // one is installed.
    if (!_editorHandOff.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        return nullptr;
    IGraphics* editor = _graphics.load(std::memory_order_acquire);
    if (editor == nullptr)
        releaseGraphics(); // nothing to hold: an editor installed as null is never claimed
    return editor;
}

void Client::releaseGraphics() noexcept
{
    // Lets the next claimer, or the waiting destructor, take the editor.
    _editorHandOff.exchange(1, std::memory_order_acq_rel);
}

} // namespace nemra
