#pragma once
// A stand-in AAX host: loads the plug-in library, calls its component-framework exports in a host's
// order, supplies the host objects the plug-in uses (component factory, host services, collection,
// effect and component descriptors, property maps, controller, transport, automation delegate, view
// container, text objects), each counting its references, records the description, creates
// instances through the recorded procedures and drives parameters, chunks, the render procedure and
// the editor. Used by the command-line tool and by the host-level tests.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aaxc.h"

namespace ah {

// Which interface versions the host gives; tests take some away.
struct Versions
{
    int controller = 3;
    int transport = 2;
    int viewContainer = 2;
    int automationDelegate = 1;
    int hostServices = 2;
    int effectDescriptor = 2;
    int componentDescriptor = 3;
    int propertyMap = 3;
    bool componentFactory = true;
    bool pluginDefinition = true;
};

// Every host object: the slot table first, then the host's reference count, which starts at 1 (the
// host's own reference).
struct HostObject
{
    const void* const* vtbl;
    std::atomic<int32_t> refs{1};
    std::string kind;
    std::vector<std::pair<Guid, HostObject*>> answers; // identifiers this object answers, and with what
    void* forwardEffectParameters = nullptr;         // the plug-in object that answers EffectParametersV1

    HostObject(const void* const* table, std::string k) : vtbl(table), kind(std::move(k)) {}
    int32_t pluginRefs() const { return refs.load() - 1; }
};

struct PropertyMap : HostObject
{
    std::vector<std::pair<int32_t, int32_t>> properties; // in the order they were added
    std::map<int32_t, const void*> pointers;
    explicit PropertyMap(const Versions& v);
    bool has(int32_t id) const;
    int32_t value(int32_t id) const; // the last value of id (0 if absent)
};

// One description call on a component, in order.
struct FieldCall
{
    std::string what; // "audioIn", "audioOut", "bufferLength", "privateData", "midiNode", ...
    uint32_t field = 0;
    int64_t a = 0;   // data size, node type
    uint32_t b = 0;  // options, channel mask
    std::string name;
};

struct ProcessRegistration
{
    void* procedure = nullptr;
    PropertyMap* properties = nullptr;
    void* instanceInit = nullptr;
    void* background = nullptr;
};

struct ComponentDescriptor : HostObject
{
    std::vector<FieldCall> fields;
    std::vector<ProcessRegistration> processes;
    uint32_t nextProcID = 1;
    explicit ComponentDescriptor(const Versions& v);
};

struct EffectDescriptor : HostObject
{
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<std::pair<void*, int32_t>> procs;
    std::vector<ComponentDescriptor*> components;
    explicit EffectDescriptor(const Versions& v);
    void* proc(int32_t id) const;
};

struct Collection : HostObject
{
    std::string manufacturer;
    std::vector<std::string> packageNames;
    std::vector<uint32_t> packageVersions;
    std::vector<std::pair<std::string, EffectDescriptor*>> effects;
    HostObject* definition = nullptr;
    explicit Collection(const Versions& v);
};

struct Controller : HostObject
{
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<int32_t> inputStem{0x10002};
    std::atomic<int32_t> outputStem{0x10002};
    std::atomic<bool> failQueries{false};
    std::mutex lock;
    std::vector<int32_t> latencies; // every SetSignalLatency
    explicit Controller(const Versions& v);
    std::vector<int32_t> takeLatencies();
};

struct Transport : HostObject
{
    double tempo = 120.0;
    bool playing = false;
    int64_t position = 0;
    explicit Transport(const Versions& v);
};

struct AutomationDelegate : HostObject
{
    struct Event
    {
        char kind; // 't' touch, 's' set value, 'r' release
        std::string id;
        double value;
    };
    std::mutex lock;
    std::set<std::string> registered;
    std::vector<Event> events;
    AutomationDelegate();
    std::vector<Event> takeEvents();
};

struct ViewContainer : HostObject
{
    void* nativeView;
    explicit ViewContainer(const Versions& v, void* view);
};

// A text object the plug-in writes into or reads from (not reference counted).
struct HostString
{
    const void* const* vtbl;
    std::string text;
    explicit HostString(std::string t = "");
};

// The loaded library and its exports.
class Library
{
public:
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ok() const { return error.empty(); }
    std::string error;

    StartupFn startup = nullptr;
    ShutdownFn shutdown = nullptr;
    GetSDKVersionFn getSDKVersion = nullptr;
    CanUnloadNowFn canUnloadNow = nullptr;
    GetClassFactoryFn getClassFactory = nullptr;
    RegisterComponentFn registerComponent = nullptr;
    RegisterPluginFn registerPlugin = nullptr;
    EnumerateTFXFn enumerateTFX = nullptr;

private:
    void* _handle = nullptr;
};

// The path of the library inside a bundle folder (or the path itself for a file).
std::string bundleBinaryPath(const std::string& bundle);

// The host side of one loaded library: start-up, registration and the objects both need.
class Session
{
public:
    explicit Session(const std::string& libraryPath, Versions versions = {});
    ~Session(); // shuts the library down if still started

    Library library;
    Versions versions;

    // ACFStartup with the host unknown, then ACFRegisterPlugin; false (with error set) on failure.
    bool start();
    // ACFShutdown; releases the plug-in definition.
    void shutdown();

    // Makes a host object owned by the session.
    template <class T, class... A>
    T* make(A&&... a)
    {
        auto p = std::shared_ptr<T>(new T(std::forward<A>(a)...));
        std::lock_guard<std::mutex> g(_objectsLock);
        _objects.push_back(p);
        return p.get();
    }

    // A plain host unknown (answers only what its `answers` list names).
    HostObject* makeUnknown(const std::string& kind);

    HostObject* hostUnknown = nullptr;   // handed to the exports
    HostObject* factory = nullptr;
    Collection* collection = nullptr;    // the last one the factory made
    void* definition = nullptr;          // what ACFRegisterPlugin returned
    int32_t registerStatus = 0;
    std::string error;

    // The registered effect (the first of the last collection), or null.
    EffectDescriptor* effect() const;
    // The component whose stems match, or null.
    ComponentDescriptor* componentFor(int inputs, int outputs) const;

    // Every host object whose plug-in references are not all returned ("kind: n"); empty when none.
    std::vector<std::string> heldReferences() const;
    // The same, leaving out what the library rightly holds while started (the host services until
    // shut-down) and the host's own reference to the plug-in definition.
    std::vector<std::string> instanceReferences() const;
    std::vector<std::shared_ptr<HostObject>> objects() const;

private:
    mutable std::mutex _objectsLock;
    std::vector<std::shared_ptr<HostObject>> _objects;
    bool _started = false;
};

// One plug-in instance driven as a host does: created through the recorded procedure, initialised
// with its own controller, transport and automation delegate, its private data set, rendered
// through the component's process procedure.
class Instance
{
public:
    Instance(Session& session, int inputs, int outputs, float sampleRate);
    // Through a given create procedure (for tests that link the client without its library).
    Instance(Session& session, CreateProc create, int inputs, int outputs, float sampleRate);
    ~Instance(); // Uninitialize (once) and the host's release

    bool valid() const { return params != nullptr; }
    int32_t initialize();
    int32_t uninitialize();
    // Gives every context field to the plug-in through ResetFieldData (what the host does before rendering).
    void resetFields();
    // The process procedure of the instance's component over one block (planar pointers).
    void render(float* const* in, float* const* out, int32_t frames);

    // Parameters by host identifier.
    int32_t set(const std::string& id, double value);
    double get(const std::string& id, int32_t* status = nullptr);
    std::string valueString(const std::string& id, int32_t maxLength = 32, int32_t* status = nullptr);
    std::string stringFromValue(const std::string& id, double value, int32_t* status = nullptr);
    double valueFromString(const std::string& id, const std::string& text, int32_t* status);
    std::string idFromIndex(int32_t index, int32_t* status = nullptr);
    std::string name(const std::string& id, int32_t* status = nullptr);
    int32_t steps(const std::string& id, int32_t* status = nullptr);
    int32_t changes();
    int32_t parameterCount();

    // The chunk "Nemr" through GetChunkSize and GetChunk; SetChunk of given bytes.
    std::vector<uint8_t> getChunk(int32_t* status = nullptr);
    int32_t setChunk(const std::vector<uint8_t>& bytes, uint32_t id = 0x4E656D72);
    bool chunkEquals(const std::vector<uint8_t>& bytes);

    Session& session;
    void* params = nullptr;      // the effect-parameters interface; the host holds one reference
    HostObject* host = nullptr;  // the unknown handed to Initialize
    Controller* controller = nullptr;
    Transport* transport = nullptr;
    AutomationDelegate* delegate = nullptr;
    ComponentDescriptor* component = nullptr;
    int inputs;
    int outputs;

private:
    std::vector<std::vector<uint8_t>> _fieldData; // per context field (private data and placeholders)
    bool _initialized = false;
};

// An editor object of an instance.
class Editor
{
public:
    explicit Editor(Instance& instance);
    Editor(Instance& instance, CreateProc create);
    ~Editor(); // the host's release (nothing else)

    bool valid() const { return gui != nullptr; }
    int32_t initialize(bool withHost = true);
    int32_t uninitialize();
    int32_t setViewContainer(void* nativeView); // null: remove the container
    int32_t viewSize(Point& size);

    Instance& instance;
    void* gui = nullptr;
    ViewContainer* container = nullptr;
};

// A render as a host does it: one instance with the input's channel count, the given parameter
// values (host identifiers) or chunk applied before the first block, blocks of blockSize frames.
struct RenderOptions
{
    float sampleRate = 44100.0f;
    int blockSize = 512;
    std::vector<std::pair<std::string, double>> params;
    std::vector<uint8_t> chunk;
    bool bypass = false;
};

struct RenderResult
{
    bool ok = false;
    std::string error;
    std::vector<std::vector<float>> output;
    std::vector<int32_t> latencies;
};

RenderResult render(Session& session, const std::vector<std::vector<float>>& input, const RenderOptions& options);

// The factory presets through NemraEnumerateTFX: name and file bytes of each.
struct PresetFile
{
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<PresetFile> enumeratePresets(Library& library);

} // namespace ah
