// Loading a VST 2.4 library with dlopen; the entry point is VSTPluginMain, or "main" in older ones.
#include <dlfcn.h>

#include "hosttool.h"
#include "v2host.h"

namespace v2h {

Library::Library(const std::string& path)
{
    _handle = dlopen(hosttool::loaderPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (_handle == nullptr)
    {
        _error = hosttool::cannotLoad(path);
        return;
    }
    _entry = reinterpret_cast<EntryFn>(dlsym(_handle, "VSTPluginMain"));
    if (_entry == nullptr)
        _entry = reinterpret_cast<EntryFn>(dlsym(_handle, "main"));
    if (_entry == nullptr)
        _error = hosttool::cannotLoad(path, "it exports neither VSTPluginMain nor main");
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
