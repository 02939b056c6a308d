#pragma once
// The format-independent plug-in object and the small records and interfaces that cross the
// framework. An effect derives from Client and answers its build hooks and processing operations;
// every format client makes one per plug-in instance with makeClient, drives it through the
// operations ending in FromHost, and owns it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "nemra/client/daw.h"
#include "nemra/client/text.h"
#include "nemra/core/nogc.h"
#include "nemra/core/vec.h"

namespace nemra {

class Parameter;
class Preset;
class PresetBank;

// Public version of the plug-in; each part below 256.
struct PluginVersion
{
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;

    // The form stored in the state chunk and the Audio Unit state.
    int32_t versionWord() const noexcept { return (major << 16) | (minor << 8) | patch; }
};

// The plug-in's static description, copied by value.
struct PluginInfo
{
    TextRef vendor;
    char vendorCode[4] = {0, 0, 0, 0};
    TextRef supportEmail;
    TextRef productName;
    TextRef homepageAddress;
    char productCode[4] = {0, 0, 0, 0};
    PluginVersion releaseVersion;
    bool hasEditor = false;
    bool isInstrument = false;
    bool takesMidi = false;
    int32_t categoryCode = 0;
    TextRef vstBundleId;
    TextRef auBundleId;
    TextRef aaxBundleId;
};

// One accepted channel layout.
struct LegalIO
{
    int32_t inputCount = 0;
    int32_t outputCount = 0;
};

// Transport state handed with every block.
struct TimeInfo
{
    double bpm = 120.0;
    int64_t positionInSamples = 0;
    bool playing = false;
};

struct MidiMessage
{
    int32_t frameOffset = 0; // frame index within the block
    uint8_t statusByte = 0;
    uint8_t firstData = 0;
    uint8_t secondData = 0;
};
static_assert(sizeof(MidiMessage) == 8);

// What the plug-in may ask of its host; each format client provides one.
class IHostCommand
{
public:
    virtual ~IHostCommand() noexcept = default;
    virtual void beginParamEdit(int paramIndex) noexcept = 0;
    virtual void paramAutomate(int paramIndex, float normalizedValue) noexcept = 0;
    virtual void endParamEdit(int paramIndex) noexcept = 0;
    // True when the host agreed to resize the editor.
    virtual bool requestResize(int width, int height) noexcept = 0;
    virtual DAW getDAW() noexcept = 0;
};

// The window kind a format client asks for.
enum class GraphicsBackend : int32_t
{
    automatic = 0,
    win32 = 1,
    carbon = 2,
    cocoa = 3,
    x11 = 4,
};

// The editor as format clients see it. The client owns it and ends it through this interface.
class IGraphics
{
public:
    virtual ~IGraphics() noexcept = default;
    // Creates the editor's window inside the parent view (the control handle is for the Carbon
    // back-end only) and returns the platform handle of the new view; null when no window could be
    // made, which leaves the editor closed (a later open may succeed).
    virtual void* openUI(void* parentView, void* controlHandle, DAW daw, GraphicsBackend backend) noexcept = 0;
    // Destroys the window; the editor object stays.
    virtual void closeUI() noexcept = 0;
    virtual void getGUISize(int* width, int* height) noexcept = 0;
};

// What a format does around each slice that processAudioFromHost hands the effect, when its staging
// buffers hold one slice rather than the host's whole block.
class ISliceStage
{
public:
    virtual ~ISliceStage() noexcept = default;
    // Audio thread. Frames [offset, offset + frames) of the host block come next: fill the two
    // pointer arrays (as wide as the widest layout) for them.
    virtual void beginSlice(float** inputs, float** outputs, int offset, int frames) noexcept = 0;
    // Audio thread. processAudio has written the slice to the output pointers.
    virtual void endSlice(float** outputs, int offset, int frames) noexcept = 0;
};

class Client
{
public:
    // Leaves everything empty; the build hooks run in buildFromHooks, called by makeClient right
    // after construction (a base constructor cannot reach the effect's overrides).
    Client() noexcept;
    virtual ~Client() noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Any thread, including the audio thread. The index is not checked: callers pass one in
    // [0, parameter count). The value is the host's normalised value in single precision: one that
    // rounds from what the parameter reports leaves it unchanged (Parameter::setFromHostFloat).
    virtual void setParameterFromHost(int index, float value) noexcept;

    // Makes the editor. The format client that calls it stores the result with installGraphics.
    virtual IGraphics* createGraphics() noexcept = 0;

    // Audio thread. maxFrames never exceeds frameLimit when frameLimit is not 0.
    virtual void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept = 0;

    virtual int latencySamples(double sampleRate) noexcept;
    virtual float tailSizeInSeconds() noexcept;
    // 0 means no limit.
    virtual int maxFramesInProcess() noexcept;

    // Audio thread. frames never exceeds frameLimit when frameLimit is not 0, nor, once resetFromHost
    // has run, the maxFrames the last reset received (1 when that was below 1).
    virtual void processAudio(const float* const* inputs, float** outputs, int frames, TimeInfo info) noexcept = 0;

    // Audio thread. Keeps up to 511 messages ordered by frame offset; later ones are dropped until
    // the next resetFromHost.
    virtual void enqueueMIDIFromHost(MidiMessage message) noexcept;

    // Audio thread. The one place host blocks are cut: calls processAudio once per slice of at most
    // sliceFrames frames (one call for any block when that is 0 and, when frameLimit is 0, one call
    // for an empty block); the two pointer arrays are advanced in place and left advanced, so callers
    // fill them anew before each call.
    virtual void processAudioFromHost(float** inputs, float** outputs, int frames, TimeInfo info) noexcept;

    // Audio thread. The same slices, for a format whose buffers hold one slice: the stage fills the
    // two pointer arrays before each slice and takes its outputs after it; nothing is advanced.
    void processAudioFromHost(float** inputs, float** outputs, int frames, TimeInfo info, ISliceStage& stage) noexcept;

    // Audio thread. Empties the pending MIDI and calls reset with at most frameLimit frames.
    virtual void resetFromHost(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept;

    // Build hooks. They may run several times in one process (temporary clients made only to read
    // the description or the presets), so they must only produce their values. Arrays come from
    // the C allocator (Vec::detachData does) and are handed over to the client.
    virtual Buffer<Parameter*> buildParameters() noexcept;
    virtual Buffer<Preset*> buildPresets() noexcept;
    virtual PluginInfo buildPluginInfo() noexcept;
    virtual Buffer<LegalIO> buildLegalIO() noexcept;

    // Runs the build sequence once; later calls do nothing. makeClient calls it.
    void buildFromHooks() noexcept;

    // A new preset named "Default" with every parameter's normalised default. For buildPresets.
    Preset* makeDefaultPreset() noexcept;

    // Accessors for the format clients and the editor.
    const Buffer<Parameter*>& parameters() const noexcept { return _parameters; }
    int paramCount() const noexcept { return static_cast<int>(_parameters.length); }
    // Null for an index out of range.
    Parameter* param(int index) const noexcept;
    PresetBank* bank() const noexcept { return _bank; }
    const PluginInfo& description() const noexcept { return _description; }
    const Buffer<LegalIO>& layouts() const noexcept { return _layouts; }
    int widestInputCount() const noexcept { return _widestInputCount; }
    int widestOutputCount() const noexcept { return _widestOutputCount; }
    int frameLimit() const noexcept { return _frameLimit; }
    // The longest slice processAudioFromHost hands processAudio: what the last reset received (at
    // least 1), or frameLimit before the first reset. 0 means no limit.
    int sliceFrames() const noexcept { return _sliceFrames; }

    IHostCommand* hostCommands() const noexcept { return _hostCommands.load(std::memory_order_acquire); }
    void setHostCommands(IHostCommand* commands) noexcept { _hostCommands.store(commands, std::memory_order_release); }

    // The editor hand-off. The format client that makes the editor calls installGraphics once, under
    // its own lock; from then on a thread that wants the editor claims it with tryClaimGraphics and
    // gives it back with releaseGraphics. Never waits.
    IGraphics* graphics() const noexcept { return _graphics.load(std::memory_order_acquire); }
    void installGraphics(IGraphics* editor) noexcept;
    IGraphics* tryClaimGraphics() noexcept;
    void releaseGraphics() noexcept;
    std::atomic<uint8_t>& editorHandOff() noexcept { return _editorHandOff; }

    // What enqueueMIDIFromHost holds: a min-heap on frameOffset in slots 1 .. count (slot 0 unused).
    int pendingMidiCount() const noexcept { return _pendingMidiCount; }
    const MidiMessage* pendingMidi() const noexcept { return _pendingMidi; }

    static constexpr int kMaxPendingMidi = 511;

private:
    void runSlices(float** inputs, float** outputs, int frames, TimeInfo info, ISliceStage* stage) noexcept;
    // One slice: the stage fills the pointers, or they are advanced past it afterwards.
    void runSlice(float** inputs, float** outputs, int offset, int frames, TimeInfo info, ISliceStage* stage) noexcept;

    std::atomic<IGraphics*> _graphics{nullptr};
    std::atomic<uint8_t> _editorHandOff{0};
    std::atomic<IHostCommand*> _hostCommands{nullptr};
    PluginInfo _description;
    Buffer<Parameter*> _parameters;
    PresetBank* _bank = nullptr;
    Buffer<LegalIO> _layouts;
    int32_t _widestInputCount = 0;
    int32_t _widestOutputCount = 0;
    int32_t _frameLimit = 0;
    int32_t _sliceFrames = 0;
    MidiMessage _pendingMidi[kMaxPendingMidi + 1];
    int32_t _pendingMidiCount = 0;
    bool _built = false;
};

// The one way a client is made: constructs C and runs its build hooks. Every format client uses it.
template <class C, class... Args>
C* makeClient(Args&&... args)
{
    static_assert(std::is_base_of_v<Client, C>);
    C* client = mallocNew<C>(std::forward<Args>(args)...);
    static_cast<Client*>(client)->buildFromHooks();
    return client;
}

} // namespace nemra
