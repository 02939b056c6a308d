// Loading a bundle with LoadLibrary, in the order the Windows hosts use: GetPluginFactory must exist,
// InitDll (when present) must succeed, then the factory; on unload the factory is released, then
// ExitDll, then FreeLibrary.
#include <windows.h>

#include "host.h"
#include "hosttool.h"
#include "hosttool_win32.h"

namespace vh {

namespace {

using InitFn = bool(VH_CALL*)();
using GetFactoryFn = Factory*(VH_CALL*)();

// The bundle folder's name without its extension, from the folder's full path: "quiltra.vst3\.", "."
// inside the bundle and "..\quiltra.vst3" all name the same folder.
std::string stemOf(const std::string& bundle)
{
    std::string name = bundle;
    const std::wstring wide = hosttool::win32::widePath(bundle);
    if (const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr); n != 0)
    {
        std::wstring full(n, L'\0');
        const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
        if (written != 0 && written < n)
        {
            full.resize(written);
            name = hosttool::win32::narrowed(full);
        }
    }
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    size_t dot = name.rfind(".vst3");
    return dot == std::string::npos ? name : name.substr(0, dot);
}

template <class F>
F lookup(void* handle, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}

} // namespace

std::string bundleBinaryPath(const std::string& bundle)
{
    if (!hosttool::win32::isFolder(bundle))
        return bundle;
    const char* arch = sizeof(void*) == 8 ? "x86_64-win" : "x86-win";
    return bundle + "/Contents/" + arch + "/" + stemOf(bundle) + ".vst3";
}

Module::Module(const std::string& path)
{
    _binary = bundleBinaryPath(path);
    _handle = hosttool::win32::loadLibrary(_binary);
    if (_handle == nullptr)
    {
        _error = hosttool::cannotLoad(_binary);
        return;
    }
    auto getFactory = lookup<GetFactoryFn>(_handle, "GetPluginFactory");
    if (getFactory == nullptr)
    {
        _error = hosttool::cannotLoad(_binary, "it does not export GetPluginFactory");
        return;
    }
    if (auto init = lookup<InitFn>(_handle, "InitDll"); init != nullptr && !init())
    {
        _error = hosttool::cannotLoad(_binary, "its InitDll failed");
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
        if (auto exitFn = lookup<InitFn>(_handle, "ExitDll"))
            exitFn();
        FreeLibrary(static_cast<HMODULE>(_handle));
    }
}

void* Module::symbol(const char* name) const
{
    return _handle != nullptr ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name)) : nullptr;
}

} // namespace vh
