// Shared-library loading with dlopen and dlsym (macOS and the test builds that stand in for it).

#include "nemra/core/sharedlib.h"

#if !defined(_WIN32)

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>

namespace nemra {

namespace {
// Process-wide mutex, statically initialized so it works before any constructor runs;
// acquireLoader holds it while it makes and binds a loader.
pthread_mutex_t loaderLock = PTHREAD_MUTEX_INITIALIZER;
}

void lockSharedLibLoaders() noexcept
{
    if (pthread_mutex_lock(&loaderLock) != 0)
        fatalStop("shared library loader: lock failed");
}

void unlockSharedLibLoaders() noexcept
{
    if (pthread_mutex_unlock(&loaderLock) != 0)
        fatalStop("shared library loader: unlock failed");
}

// Only the pointer and its length are kept, so the path text must stay valid for the loader's
// whole life.
SharedLibLoader::SharedLibLoader(const char* path) noexcept : libName(path), libNameLength(std::strlen(path)) {}

void SharedLibLoader::load() noexcept
{
    // A second call skips opening and only binds the symbols again, with the handle it already
    // has.
    if (lib == nullptr)
    {
        loadedName = libName;
        loadedNameLength = libNameLength;
        // dlopen wants a terminated path: open a terminated copy of the text.
        char* path = static_cast<char*>(std::malloc(loadedNameLength + 1));
        if (path == nullptr)
            onOutOfMemory();
        std::memcpy(path, loadedName, loadedNameLength);
        path[loadedNameLength] = '\0';
        // RTLD_NOW resolves every undefined symbol at open time, so a library with missing
        // dependencies fails here.
        lib = dlopen(path, RTLD_NOW);
        std::free(path);
        if (lib == nullptr)
        {
            char reason[1200];
            // The %.* precision prints exactly loadedNameLength characters, so the name needs no
            // terminator; snprintf cuts long text to fit the buffer.
            std::snprintf(reason, sizeof reason, "cannot open the library %.*s", static_cast<int>(loadedNameLength), loadedName);
            fatalStop(reason);
        }
    }
    loadSymbols();
}

void* SharedLibLoader::findSymbol(const char* name) noexcept
{
    void* address = dlsym(lib, name);
    if (address == nullptr)
    {
        char reason[1200];
        std::snprintf(reason, sizeof reason, "symbol %s not found in %.*s", name, static_cast<int>(loadedNameLength), loadedName);
        fatalStop(reason);
    }
    return address;
}

} // namespace nemra

#endif
