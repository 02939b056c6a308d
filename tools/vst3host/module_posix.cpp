// Loading a bundle with dlopen, in the order the Linux hosts use: ModuleEntry, then the factory;
// on unload the factory is released, then ModuleExit, then dlclose.
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>

#include "host.h"
#include "hosttool.h"

namespace vh {

namespace {

using ModuleEntryFn = bool (*)(void*);
using ModuleExitFn = bool (*)();
using GetFactoryFn = Factory* (*)();

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The bundle folder's name without its extension, from the folder's real path: "quiltra.vst3/.", "."
// inside the bundle and a link to it all name the same folder.
std::string stemOf(const std::string& bundle)
{
    char* real = ::realpath(bundle.c_str(), nullptr);
    std::string name = real != nullptr ? real : bundle;
    std::free(real);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    size_t dot = name.rfind(".vst3");
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

std::string bundleBinaryPath(const std::string& bundle)
{
    if (!isDirectory(bundle))
        return bundle;
    return bundle + "/Contents/x86_64-linux/" + stemOf(bundle) + ".so";
}

Module::Module(const std::string& path)
{
    _binary = bundleBinaryPath(path);
    _handle = dlopen(hosttool::loaderPath(_binary).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (_handle == nullptr)
    {
        _error = hosttool::cannotLoad(_binary);
        return;
    }
    auto entry = reinterpret_cast<ModuleEntryFn>(dlsym(_handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ModuleExitFn>(dlsym(_handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(_handle, "GetPluginFactory"));
    if (entry == nullptr || exitFn == nullptr || getFactory == nullptr)
    {
        _error = hosttool::cannotLoad(_binary, "it does not export ModuleEntry, ModuleExit and GetPluginFactory");
        return;
    }
    if (!entry(_handle))
    {
        _error = hosttool::cannotLoad(_binary, "its ModuleEntry failed");
        return;
    }
    _factory = getFactory();
    if (_factory == nullptr)
        _error = hosttool::cannotLoad(_binary, "its GetPluginFactory returned nothing");
}

Module::~Module()
{
    if (_factory != nullptr)
        _factory->vtbl->release(_factory);
    if (_handle != nullptr)
    {
        if (auto exitFn = reinterpret_cast<ModuleExitFn>(dlsym(_handle, "ModuleExit")))
            exitFn();
        dlclose(_handle);
    }
}

void* Module::symbol(const char* name) const
{
    return _handle != nullptr ? dlsym(_handle, name) : nullptr;
}

} // namespace vh
