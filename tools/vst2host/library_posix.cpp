// Loading a VST 2.4 library with dlopen; the entry point is VSTPluginMain, or "main" in older ones.
#include <dlfcn.h>

#include "v2host.h"

namespace v2h {

Library::Library(const std::string& path)
{
    _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (_handle == nullptr)
    {
        const char* why = dlerror();
        _error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return;
    }
    _entry = reinterpret_cast<EntryFn>(dlsym(_handle, "VSTPluginMain"));
    if (_entry == nullptr)
        _entry = reinterpret_cast<EntryFn>(dlsym(_handle, "main"));
    if (_entry == nullptr)
        _error = path + " exports neither VSTPluginMain nor main";
}

Library::~Library()
{
    if (_handle != nullptr)
        dlclose(_handle);
}

void* Library::symbol(const char* name) const
{
    return _handle != nullptr ? dlsym(_handle, name) : nullptr;
}

} // namespace v2h
