// Loading a VST 2.4 library with LoadLibrary; the entry point is VSTPluginMain, or "main" in older ones.
#include <windows.h>

#include "hosttool.h"
#include "hosttool_win32.h"
#include "v2host.h"

namespace v2h {

Library::Library(const std::string& path)
{
    _handle = hosttool::win32::loadLibrary(path);
    if (_handle == nullptr)
    {
        _error = hosttool::cannotLoad(path);
        return;
    }
    _entry = reinterpret_cast<EntryFn>(symbol("VSTPluginMain"));
    if (_entry == nullptr)
        _entry = reinterpret_cast<EntryFn>(symbol("main"));
    if (_entry == nullptr)
        _error = hosttool::cannotLoad(path, "it exports neither VSTPluginMain nor main");
}

Library::~Library()
{
    if (_handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(_handle));
}

void* Library::symbol(const char* name) const
{
    return _handle != nullptr ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name)) : nullptr;
}

} // namespace v2h
