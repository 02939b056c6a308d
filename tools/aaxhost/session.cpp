// The stand-in AAX host's session: loading the library and calling its exports in a host's order,
// describing it, creating instances through the recorded procedures and driving their parameters,
// chunks, render procedure and editor.

#include "hostobjects.h"
#include "hosttool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>

#include "hosttool_win32.h"
#else
#include <dlfcn.h>
#endif

namespace ah {

// Library

Library::Library(const std::string& path)
{
    // An empty path is reported as an error before any loader call, so no handle is obtained and
    // every export pointer is left unset.
    if (path.empty())
    {
        error = "no library path";
        return;
    }
#if defined(_WIN32)
    // Windows loads through the shared tool helper, and the lookup lambda captures the module
    // handle by value so each export is resolved from that one module.
    HMODULE h = static_cast<HMODULE>(hosttool::win32::loadLibrary(path));
    _handle = h;
    auto sym = [h](const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); };
#else
    // RTLD_NOW resolves all of the library's symbols at load time, so an unresolved dependency
    // fails here rather than on a later call; RTLD_LOCAL keeps its symbols from being used to
    // resolve other libraries.
    _handle = dlopen(hosttool::loaderPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto sym = [this](const char* name) { return dlsym(_handle, name); };
#endif
    // A failed load returns before any lookup, so the destructor's null check skips the unload.
    if (_handle == nullptr)
    {
        error = hosttool::cannotLoad(path);
        return;
    }
    // Each export is looked up by its fixed name; when any of the eight is missing the library is
    // marked as failed, but the pointers that were found stay set.
    startup = reinterpret_cast<StartupFn>(sym("ACFStartup"));
    shutdown = reinterpret_cast<ShutdownFn>(sym("ACFShutdown"));
    getSDKVersion = reinterpret_cast<GetSDKVersionFn>(sym("ACFGetSDKVersion"));
    canUnloadNow = reinterpret_cast<CanUnloadNowFn>(sym("ACFCanUnloadNow"));
    getClassFactory = reinterpret_cast<GetClassFactoryFn>(sym("ACFGetClassFactory"));
    registerComponent = reinterpret_cast<RegisterComponentFn>(sym("ACFRegisterComponent"));
    registerPlugin = reinterpret_cast<RegisterPluginFn>(sym("ACFRegisterPlugin"));
    enumerateTFX = reinterpret_cast<EnumerateTFXFn>(sym("NemraEnumerateTFX"));
    if (!startup || !shutdown || !getSDKVersion || !canUnloadNow || !getClassFactory || !registerComponent ||
        !registerPlugin || !enumerateTFX)
        error = hosttool::cannotLoad(path, "it lacks one of the eight AAX exports");
}

// Only a handle that was actually obtained is unloaded, whichever platform loader produced it.
Library::~Library()
{
    if (_handle == nullptr)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(_handle));
#else
    dlclose(_handle);
#endif
}

// A path that is not a folder is taken to be the binary itself; a folder is treated as a bundle
// and the platform's fixed binary path inside it is appended. A path that does not exist reports
// no folder (the error code absorbs the failure), so it is returned unchanged and the loader then
// reports it.
std::string bundleBinaryPath(const std::string& bundle)
{
#if defined(_WIN32)
    if (!hosttool::win32::isFolder(bundle))
        return bundle;
    return bundle + "/Contents/x64/quiltra.aaxplugin";
#else
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec))
        return bundle;
    return bundle + "/Contents/x86_64-linux/quiltra.so";
#endif
}

// Session

Session::Session(const std::string& libraryPath, Versions v) : library(bundleBinaryPath(libraryPath)), versions(v)
{
    // The factory is made through the session and its function table is installed after
    // construction; the host unknown that start() passes to the library is made the same way.
    factory = make<Factory>(this);
    factory->vtbl = factoryTable();
    hostUnknown = make<HostObject>(plainUnknownTable(), "host");
    // Without this answer the host unknown offers no component factory, and the registration tests
    // expect start() to fail in that configuration.
    if (versions.componentFactory)
        hostUnknown->answers.emplace_back(iid::ComponentFactory, factory);
}

Session::~Session()
{
    // This runs in the destructor body, before the library member is destroyed, so the definition
    // is released and ACFShutdown is called while the library is still loaded.
    shutdown();
}

// Calls run in a host's order: the load is checked, then ACFStartup, then ACFRegisterPlugin; any
// failure leaves a message in error and returns false.
bool Session::start()
{
    if (!library.ok())
    {
        error = library.error;
        return false;
    }
    if (library.startup(hostUnknown) != status::ok)
    {
        error = "ACFStartup failed";
        return false;
    }
    // Marked as started straight after a successful start-up, so shutdown() still calls
    // ACFShutdown when registration fails afterwards.
    _started = true;
    // The status is kept so tests can inspect the exact answer of a refused registration.
    registerStatus = library.registerPlugin(hostUnknown, &definition);
    if (registerStatus != status::ok)
    {
        error = "ACFRegisterPlugin answered " + std::to_string(registerStatus);
        return false;
    }
    // A success status alone is not enough: Instance and Editor take their create procedures from
    // effect(), so a definition and a first effect must both exist.
    if (definition == nullptr || effect() == nullptr)
    {
        error = "ACFRegisterPlugin gave no plug-in definition or no effect";
        return false;
    }
    return true;
}

// Repeat calls are harmless because the definition is nulled and _started is cleared; tests call
// this explicitly and the destructor calls it again.
void Session::shutdown()
{
    if (definition != nullptr)
    {
        hostRelease(static_cast<HostObject*>(definition));
        definition = nullptr;
    }
    if (_started)
    {
        library.shutdown();
        _started = false;
    }
}

// The kind string labels the object in the "kind: count" lines that the reference reports produce.
HostObject* Session::makeUnknown(const std::string& kind)
{
    return make<HostObject>(plainUnknownTable(), kind);
}

// Only the first registered effect is used; with no collection, or one with no effects, this
// returns null.
EffectDescriptor* Session::effect() const
{
    if (collection == nullptr || collection->effects.empty())
        return nullptr;
    return collection->effects.front().second;
}

// Picks the first component that has a process whose properties 51 and 52 equal the stems for the
// input and output counts. A layout that matches nothing, such as eight channels each way, gives
// null, and the Instance constructor then falls back to the first component.
ComponentDescriptor* Session::componentFor(int inputs, int outputs) const
{
    auto stem = stemFor;
    EffectDescriptor* e = effect();
    if (e == nullptr)
        return nullptr;
    for (ComponentDescriptor* c : e->components)
        for (auto& p : c->processes)
            if (p.properties != nullptr && p.properties->value(51) == stem(inputs) && p.properties->value(52) == stem(outputs))
                return c;
    return nullptr;
}

// Lists every tracked object still referenced by the plug-in as "kind: count", under the lock that
// guards the object list; an empty result means every reference was given back.
std::vector<std::string> Session::heldReferences() const
{
    std::vector<std::string> held;
    std::lock_guard<std::mutex> g(_objectsLock);
    for (auto& o : _objects)
        if (o->pluginRefs() != 0)
            held.push_back(o->kind + ": " + std::to_string(o->pluginRefs()));
    return held;
}

// Leaves out the two kinds that belong to the session rather than to an instance, so it can be
// checked while the session is still started, as render() does once its Instance is gone.
std::vector<std::string> Session::instanceReferences() const
{
    std::vector<std::string> held;
    std::lock_guard<std::mutex> g(_objectsLock);
    for (auto& o : _objects)
        if (o->pluginRefs() != 0 && o->kind != "host services" && o->kind != "plug-in definition")
            held.push_back(o->kind + ": " + std::to_string(o->pluginRefs()));
    return held;
}

// Returns a copy taken under the lock, so callers can iterate the copy without holding the lock.
std::vector<std::shared_ptr<HostObject>> Session::objects() const
{
    std::lock_guard<std::mutex> g(_objectsLock);
    return _objects;
}

// Instance

Instance::Instance(Session& s, int in, int out, float sampleRate)
    : Instance(s, s.effect() != nullptr ? reinterpret_cast<CreateProc>(s.effect()->proc(0)) : nullptr, in, out, sampleRate)
{
}

// Without a create procedure, or when the created object does not answer the version 3 parameters
// interface, params stays null and no host objects are made; the destructor then does nothing.
Instance::Instance(Session& s, CreateProc create, int in, int out, float sampleRate) : session(s), inputs(in), outputs(out)
{
    EffectDescriptor* e = s.effect();
    if (create == nullptr)
        return;
    void* unknown = create();
    if (unknown == nullptr || call<int32_t>(unknown, ep::QueryInterface, &iid::EffectParametersV3, &params) != status::ok)
    {
        // QueryInterface may have written to params even when it failed, so the pointer is cleared
        // so that later code treats the instance as not created.
        params = nullptr;
        return;
    }
    // Controller, transport, delegate and instance host are all made through the session, so
    // reference reports include them.
    controller = s.make<Controller>(s.versions);
    controller->sampleRate = sampleRate;
    controller->inputStem = stemFor(in);
    controller->outputStem = stemFor(out);
    transport = s.make<Transport>(s.versions);
    delegate = s.make<AutomationDelegate>();
    host = s.make<HostObject>(plainUnknownTable(), "instance host");
    // The instance host answers every interface the controller and the transport answer, with the
    // object behind it, so the plug-in's queries on the host reach the right object; the delegate
    // and factory answers follow the session's version settings.
    for (auto& a : controller->answers)
        host->answers.emplace_back(a.first, controller);
    for (auto& a : transport->answers)
        host->answers.emplace_back(a.first, transport);
    if (s.versions.automationDelegate >= 1)
        host->answers.emplace_back(iid::AutomationDelegateV1, delegate);
    if (s.versions.componentFactory)
        host->answers.emplace_back(iid::ComponentFactory, s.factory);
    host->forwardEffectParameters = params;
    // A layout without a matching component still gets the first component, so oversized channel
    // counts render through it.
    component = s.componentFor(in, out);
    if (component == nullptr && e != nullptr && !e->components.empty())
        component = e->components.front();
}

// Uninitialize runs before the final Release, and only when Initialize was called and not undone.
Instance::~Instance()
{
    if (params == nullptr)
        return;
    if (_initialized)
        uninitialize();
    call<uint32_t>(params, ep::Release);
    params = nullptr;
}

// The instance host is passed as the plug-in's controller. The instance is marked initialized
// whatever Initialize returns, so the destructor still uninitializes; the fields are then sized
// and reset so the first render finds eight field slots.
int32_t Instance::initialize()
{
    int32_t r = call<int32_t>(params, ep::Initialize, static_cast<void*>(host));
    _initialized = true;
    resetFields();
    return r;
}

int32_t Instance::uninitialize()
{
    // The flag is cleared before the call, so the destructor does not uninitialize a second time.
    _initialized = false;
    return call<int32_t>(params, ep::Uninitialize);
}

void Instance::resetFields()
{
    // The field memory stays where it is once made: the audio thread may be rendering from it.
    if (_fieldData.size() != 8)
        _fieldData.resize(8);
    // The eight slots exist even without a component, but without one no field is reset and
    // render() returns early.
    if (component == nullptr)
        return;
    for (const FieldCall& f : component->fields)
    {
        // Only private-data fields with an index below eight get host memory; the audio,
        // buffer-length and transport fields are filled directly by render().
        if (f.what != "privateData" || f.field >= 8)
            continue;
        // Storage is zero-filled only when its size changes, so a repeated reset hands the plug-in
        // the same buffer; for example, field 6 of size 8 gets 8 zero bytes once, and later resets
        // reuse them.
        if (_fieldData[f.field].size() != size_t(f.a))
            _fieldData[f.field].assign(size_t(f.a), 0);
        call<int32_t>(params, ep::ResetFieldData, f.field, static_cast<void*>(_fieldData[f.field].data()), uint32_t(f.a));
    }
}

void Instance::render(float* const* in, float* const* out, int32_t frames)
{
    // Nothing is written to the outputs when no process is registered or before the first
    // initialize has sized the fields.
    if (component == nullptr || component->processes.empty())
        return;
    if (_fieldData.size() != 8)
        return; // not initialised
    RenderContext context{};
    context.audioIn = in;
    context.audioOut = out;
    // The frame count is passed by address, so it points at this call's local parameter for the
    // duration of the process call.
    context.bufferLength = &frames;
    context.field3 = _fieldData[3].data();
    context.field4 = _fieldData[4].data();
    // An empty field 6 is passed as null, and the process procedure skips any context without
    // private data, as the direct-call test shows.
    context.privateData = _fieldData[6].empty() ? nullptr : _fieldData[6].data();
    context.field7 = _fieldData[7].data();
    RenderContext* instances[1] = {&context};
    auto proc = reinterpret_cast<ProcessProc>(component->processes.front().procedure);
    // The procedure receives a [begin, end) range of context pointers; here the range holds this
    // single instance.
    proc(instances, instances + 1);
}

int32_t Instance::set(const std::string& id, double value)
{
    return call<int32_t>(params, ep::SetParameterNormalizedValue, id.c_str(), value);
}

double Instance::get(const std::string& id, int32_t* status)
{
    // The -1 remains when the plug-in writes no value; the status is only reported when a pointer
    // is given.
    double v = -1.0;
    int32_t r = call<int32_t>(params, ep::GetParameterNormalizedValue, id.c_str(), &v);
    if (status != nullptr)
        *status = r;
    return v;
}

std::string Instance::valueString(const std::string& id, int32_t maxLength, int32_t* status)
{
    // The "?" stays as the text whenever the plug-in writes nothing, as for unknown identifiers or
    // indices.
    HostString s("?");
    int32_t r = call<int32_t>(params, ep::GetParameterValueString, id.c_str(), static_cast<void*>(&s), maxLength);
    if (status != nullptr)
        *status = r;
    return s.text;
}

std::string Instance::stringFromValue(const std::string& id, double value, int32_t* status)
{
    HostString s("?");
    // A fixed maximum length of eight is passed for the text of an arbitrary value.
    int32_t r = call<int32_t>(params, ep::GetParameterStringFromValue, id.c_str(), value, static_cast<void*>(&s), int32_t(8));
    if (status != nullptr)
        *status = r;
    return s.text;
}

double Instance::valueFromString(const std::string& id, const std::string& text, int32_t* status)
{
    // The text travels to the plug-in as a host string; unlike the other getters, status must not
    // be null here.
    HostString s(text);
    double v = -1.0;
    *status = call<int32_t>(params, ep::GetParameterValueFromString, id.c_str(), &v, static_cast<const void*>(&s));
    return v;
}

std::string Instance::idFromIndex(int32_t index, int32_t* status)
{
    HostString s("?");
    int32_t r = call<int32_t>(params, ep::GetParameterIDFromIndex, index, static_cast<void*>(&s));
    if (status != nullptr)
        *status = r;
    return s.text;
}

std::string Instance::name(const std::string& id, int32_t* status)
{
    HostString s("?");
    int32_t r = call<int32_t>(params, ep::GetParameterName, id.c_str(), static_cast<void*>(&s));
    if (status != nullptr)
        *status = r;
    return s.text;
}

int32_t Instance::steps(const std::string& id, int32_t* status)
{
    int32_t n = -1;
    int32_t r = call<int32_t>(params, ep::GetParameterNumberOfSteps, id.c_str(), &n);
    if (status != nullptr)
        *status = r;
    return n;
}

int32_t Instance::changes()
{
    int32_t n = -1;
    // The status is discarded; -1 remains when the plug-in writes no count.
    call<int32_t>(params, ep::GetNumberOfChanges, &n);
    return n;
}

int32_t Instance::parameterCount()
{
    int32_t n = -1;
    call<int32_t>(params, ep::GetNumberOfParameters, &n);
    return n;
}

std::vector<uint8_t> Instance::getChunk(int32_t* status)
{
    uint32_t size = 0;
    // The size is asked for the one chunk id the plug-in lists at index 0 in the tests.
    int32_t r = call<int32_t>(params, ep::GetChunkSize, uint32_t(0x4E656D72), &size);
    // The record is filled with 0xEE so bytes the plug-in does not write stay visible, and the
    // header's first four bytes carry the size it reports.
    std::vector<uint8_t> record(sizeof(ChunkHeader) + size, 0xEE);
    if (r == status::ok)
        r = call<int32_t>(params, ep::GetChunk, uint32_t(0x4E656D72), static_cast<void*>(record.data()));
    if (status != nullptr)
        *status = r;
    int32_t written = 0;
    std::memcpy(&written, record.data(), 4);
    // A failed call, or a written size that differs from the announced one, yields an empty vector
    // while the status is still reported.
    if (r != status::ok || written < 0 || uint32_t(written) != size)
        return {};
    return std::vector<uint8_t>(record.begin() + sizeof(ChunkHeader), record.end());
}

// The payload follows a header whose first four bytes hold its size in host byte order and whose
// remaining bytes are zero; passing another id lets tests check that chunks under unknown ids are
// refused.
int32_t Instance::setChunk(const std::vector<uint8_t>& bytes, uint32_t id)
{
    std::vector<uint8_t> record(sizeof(ChunkHeader) + bytes.size(), 0);
    const int32_t size = int32_t(bytes.size());
    std::memcpy(record.data(), &size, 4);
    std::copy(bytes.begin(), bytes.end(), record.begin() + sizeof(ChunkHeader));
    return call<int32_t>(params, ep::SetChunk, id, static_cast<const void*>(record.data()));
}

bool Instance::chunkEquals(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> record(sizeof(ChunkHeader) + bytes.size(), 0);
    const int32_t size = int32_t(bytes.size());
    std::memcpy(record.data(), &size, 4);
    std::copy(bytes.begin(), bytes.end(), record.begin() + sizeof(ChunkHeader));
    // The flag starts at 7, so only an explicit answer of 1 from the plug-in counts as equal; an
    // unwritten flag or any other value means different.
    uint8_t equal = 7;
    call<int32_t>(params, ep::CompareActiveChunk, static_cast<const void*>(record.data()), &equal);
    return equal == 1;
}

// Editor

Editor::Editor(Instance& i)
    : Editor(i, i.session.effect() != nullptr ? reinterpret_cast<CreateProc>(i.session.effect()->proc(1)) : nullptr)
{
}

// The editor is made by the effect's second procedure and kept only when it answers the GUI
// interface; otherwise gui stays null and the destructor releases nothing.
Editor::Editor(Instance& i, CreateProc create) : instance(i)
{
    if (create == nullptr)
        return;
    void* unknown = create();
    if (unknown == nullptr || call<int32_t>(unknown, gui::QueryInterface, &iid::EffectGUIV1, &gui) != status::ok)
        gui = nullptr;
}

Editor::~Editor()
{
    if (gui != nullptr)
        call<uint32_t>(gui, gui::Release);
}

int32_t Editor::initialize(bool withHost)
{
    // Without the host, Initialize gets null, which the lifecycle test expects the plug-in to
    // refuse as not initialized.
    return call<int32_t>(gui, gui::Initialize, withHost ? static_cast<void*>(instance.host) : nullptr);
}

int32_t Editor::uninitialize()
{
    return call<int32_t>(gui, gui::Uninitialize);
}

int32_t Editor::setViewContainer(void* nativeView)
{
    // A null view detaches the editor without making a container; each non-null view gets a new
    // tracked container, replacing the earlier one on the plug-in's side.
    if (nativeView == nullptr)
        return call<int32_t>(gui, gui::SetViewContainer, static_cast<void*>(nullptr));
    container = instance.session.make<ViewContainer>(instance.session.versions, nativeView);
    return call<int32_t>(gui, gui::SetViewContainer, static_cast<void*>(container));
}

int32_t Editor::viewSize(Point& size)
{
    return call<int32_t>(gui, gui::GetViewSize, &size);
}

// Render

RenderResult render(Session& session, const std::vector<std::vector<float>>& input, const RenderOptions& options)
{
    // Input and output use the same channel count. The Instance lives in its own block so it is
    // uninitialized and released before the leftover references are checked.
    RenderResult out;
    if (input.empty())
    {
        out.error = "no input channels";
        return out;
    }
    const int channels = int(input.size());
    {
        Instance plugin(session, channels, channels, options.sampleRate);
        if (!plugin.valid())
        {
            out.error = "the plug-in did not create its effect parameters";
            return out;
        }
        if (plugin.initialize() != status::ok)
        {
            out.error = "Initialize failed";
            return out;
        }
        // The chunk is applied before the listed parameters, so explicit values override the ones
        // it holds.
        if (!options.chunk.empty() && plugin.setChunk(options.chunk) != status::ok)
        {
            out.error = "the plug-in refused the chunk";
            return out;
        }
        for (const auto& [id, value] : options.params)
            if (plugin.set(id, value) != status::ok)
            {
                out.error = "the plug-in refused parameter " + id;
                return out;
            }
        if (options.bypass)
            plugin.set("MasterBypassID", 1.0);

        hosttool::renderPlanar(input, out.output, options.blockSize, false, false,
                               [&](float* const* ins, float* const* outs, int n, size_t from) {
                                   // The transport's position is the first frame of the block, so
                                   // the plug-in sees where each block starts in the whole signal.
                                   plugin.transport->position = int64_t(from);
                                   plugin.render(ins, outs, n);
                               });
        // Latencies are collected while the controller is still owned by the live instance.
        out.latencies = plugin.controller->takeLatencies();
    }
    // Only references held by instance objects count here; the session's own objects stay held
    // until shutdown.
    std::vector<std::string> held = session.instanceReferences();
    if (!held.empty())
    {
        out.error = "the plug-in kept references to host objects: " + held.front();
        return out;
    }
    out.ok = true;
    return out;
}

// Works on a loaded library without a started session; each reported file's name and bytes are
// copied during the callback into the list passed as user data, and the enumeration's own status
// is ignored.
std::vector<PresetFile> enumeratePresets(Library& library)
{
    std::vector<PresetFile> files;
    library.enumerateTFX(
        [](const char* name, const void* data, uint64_t length, void* user) -> int32_t {
            auto* list = static_cast<std::vector<PresetFile>*>(user);
            const auto* bytes = static_cast<const uint8_t*>(data);
            list->push_back({name, std::vector<uint8_t>(bytes, bytes + length)});
            return 0;
        },
        &files);
    return files;
}

} // namespace ah
