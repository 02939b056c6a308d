#pragma once
// A small VST 3 host: loads a plug-in bundle, provides the host-side objects (host application,
// component handler, memory stream, parameter-change queues, event list) and drives one instance the
// way hosts do. Used by the command-line tool and by the host-level tests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vst3c.h"

namespace vh {

// Text helpers.
std::string narrow(const u16char* text, size_t maxUnits);
std::u16string widen(const std::string& text);

// Every host object starts with one reference, the host's own; `refs` shows what the plug-in still holds.

// The user-interface thread's loop as a host lends it: on Linux an IRunLoop whose timers run when the
// host pumps; on Windows the thread's own message queue, which pump dispatches (plug-ins put their
// timers there themselves).
struct RunLoop
{
    const RunLoopVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    std::vector<void*> timers; // registered timer handlers, each holding a reference
    int registrations = 0;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    // The user-interface thread, outside any call into the plug-in: runs what is due, after the
    // shortest timer period has passed. Where the plug-in's timers live in the thread's message queue
    // (Windows), a caller that knows what it waits for passes `done`: the loop goes on dispatching
    // until it holds (or ten seconds pass), since a loaded machine can deliver a timer late.
    void pump(const std::function<bool()>& done = {});
    // Every registered timer once.
    void runTimers();
};

// The calling thread's message queue, once, without waiting: on Windows the timers plug-ins set on
// this thread run here; elsewhere there is nothing to do.
void dispatchThreadMessages();
// The timers set on the calling thread's message queue (Windows), counted once their period has
// passed and taken from the queue without running them; 0 elsewhere.
int takeDueThreadTimers();

struct HostApplication
{
    const HostApplicationVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    std::u16string name;
    RunLoop* runLoop = nullptr; // lent to a plug-in that asks, when set

    explicit HostApplication(std::u16string hostName = u"nemra vst3host");
};

struct ComponentHandler
{
    struct Edit
    {
        char kind; // 'b' begin, 'p' perform, 'e' end, 'r' restart
        ParamID id;
        double value;
    };

    const ComponentHandlerVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    std::mutex lock;
    std::vector<Edit> edits;
    RunLoop* runLoop = nullptr; // lent to a plug-in that asks, when set

    ComponentHandler();
    std::vector<Edit> takeEdits();
    int restartCount(int32_t flags);
};

// A growable byte stream in memory. Test switches make it misbehave as some hosts' streams do.
struct MemoryStream
{
    const StreamVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    int64_t claimedExtra = 0;   // seek to the end reports this many bytes more than there are
    int64_t writeLimit = -1;    // writes beyond this many bytes in total are cut short (but report ok)
    bool failTell = false;

    MemoryStream();
    explicit MemoryStream(std::vector<uint8_t> content);
};

struct ParamValueQueue
{
    const ParamValueQueueVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    ParamID id = 0;
    std::vector<std::pair<int32_t, double>> points;

    ParamValueQueue();
};

struct ParameterChanges
{
    const ParameterChangesVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    std::vector<std::unique_ptr<ParamValueQueue>> queues;

    ParameterChanges();
    // Appends a point to the queue of id (made on first use).
    void add(ParamID id, double value, int32_t offset = 0);
    void clear() { queues.clear(); }
};

struct EventList
{
    const EventListVtbl* vtbl;
    std::atomic<int32_t> refs{1};

    EventList();
};

// The loaded library and its factory.
class Module
{
public:
    // Loads a bundle folder (name.vst3, the binary found under Contents/<arch>/) or a binary file.
    // On failure, error() says why and factory() is null.
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Factory* factory() const { return _factory; }
    // Takes over a factory reference that the caller got from GetPluginFactory, in place of the
    // module's own (which the caller has released).
    void adoptFactory(Factory* factory) { _factory = factory; }
    const std::string& error() const { return _error; }
    const std::string& binaryPath() const { return _binary; }
    // Looks up an export of the library.
    void* symbol(const char* name) const;

private:
    void* _handle = nullptr;
    Factory* _factory = nullptr;
    std::string _binary;
    std::string _error;
};

// The platform's binary inside a bundle folder.
std::string bundleBinaryPath(const std::string& bundle);

// One plug-in instance, with all its interface views.
class Instance
{
public:
    // Creates the class at index 0 of the factory (asking for IComponent) and queries the other views.
    explicit Instance(Factory* factory, const Iid& askFor = iid::IComponent);
    ~Instance(); // releases every view and checks nothing; call teardown() for the full sequence

    bool valid() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    // initialize with the host application, then hand over the component handler (unless the caller
    // hands it over later itself).
    tresult initialize(bool withHandler = true);
    // setBusArrangements for n in and n out channels, setupProcessing, setActive(1), setProcessing(1).
    tresult prepare(int channels, double sampleRate, int maxBlock, int32_t mode = kRealtime);
    void stop(); // setProcessing(0), setActive(0)
    // Releases every reference the host holds after terminate. Returns false when the plug-in still
    // holds a reference to one of the host's objects (its run loop included).
    bool teardown();

    // One process call with planar buffers.
    tresult process(float* const* in, int inChannels, float* const* out, int outChannels, int frames,
                    ParameterChanges* changes = nullptr, ProcessContext* context = nullptr);

    std::vector<uint8_t> saveState(tresult* result = nullptr);
    tresult loadState(const std::vector<uint8_t>& state);

    int parameterCount();
    ParameterInfo parameterInfo(int index);
    std::vector<std::string> programNames();
    // The index of a preset by name or number text; -1 when none matches.
    int findProgram(const std::string& nameOrIndex);
    // The normalised value of the preset parameter that selects preset `index`.
    double presetNormalized(int index);

    Component* component = nullptr;
    Processor* processor = nullptr;
    Controller* controller = nullptr;
    Controller2* controller2 = nullptr;
    Units* units = nullptr;

    // The host lends its run loop through the component handler (clear handler.runLoop before
    // initialize for a host that lends none). Each process call hands the plug-in outputChanges.
    RunLoop runLoop;
    HostApplication hostApp;
    ComponentHandler handler;
    ParameterChanges outputChanges;

private:
    bool _initialized = false;
    bool _active = false;
};

// A whole render as a host does it: fresh instance, optional state, preset and parameter values
// applied in the first block, processing in blocks of `blockSize`, channel count of the input.
struct RenderOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int maxBlock = 0; // 0: the block size
    int preset = -1;
    std::vector<std::pair<ParamID, double>> params;
    std::vector<uint8_t> state; // loaded before the first block when not empty
    bool withContext = true;
};

struct RenderResult
{
    bool ok = false;
    std::string error;
    std::vector<std::vector<float>> output;
    std::vector<uint8_t> stateAfter;
    uint32_t latency = 0;
};

RenderResult render(Factory* factory, const std::vector<std::vector<float>>& input, const RenderOptions& options);

} // namespace vh
