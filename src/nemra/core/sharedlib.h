#pragma once
// Loading a shared library by its absolute path and binding its functions by name, once per
// process. Each framework has a loader subclass that binds its own list in loadSymbols.

#include <atomic>
#include <cstddef>

#include "nemra/core/nogc.h"

namespace nemra {

class SharedLibLoader
{
public:
    explicit SharedLibLoader(const char* path) noexcept;
    // Loaders live until the process ends; the library is never closed.
    virtual ~SharedLibLoader() noexcept = default;
    SharedLibLoader(const SharedLibLoader&) = delete;
    SharedLibLoader& operator=(const SharedLibLoader&) = delete;

    // Opens the library (if not yet open) with immediate binding, then binds the subclass's symbols.
    // A library that cannot be opened, or a symbol that is missing, stops the process.
    void load() noexcept;

    // The absolute path of the library's executable file (set by the subclass), the path opened.
    const char* libName = nullptr;
    size_t libNameLength = 0;
    const char* loadedName = nullptr;
    size_t loadedNameLength = 0;
    void* lib = nullptr; // the handle, null until opened

protected:
    // Binds each symbol of the list, in order, with bindSymbol.
    virtual void loadSymbols() noexcept = 0;

    // Looks the name up in the library: stores the address in the function pointer, or stops the
    // process before any later name is looked up.
    template <class F>
    void bindSymbol(F& pointer, const char* name) noexcept
    {
        pointer = reinterpret_cast<F>(findSymbol(name));
    }

private:
    void* findSymbol(const char* name) noexcept;
};

// The process-wide lock under which loaders bind (one binding at a time in the whole process).
void lockSharedLibLoaders() noexcept;
void unlockSharedLibLoaders() noexcept;

// Makes and binds the loader on the first call of the process; later calls, and calls racing with
// the first, return it once all its symbols are bound. The instance is published only after binding.
template <class Loader>
Loader* acquireLoader(std::atomic<Loader*>& instance) noexcept
{
    Loader* loader = instance.load(std::memory_order_acquire);
    if (loader != nullptr)
        return loader;
    lockSharedLibLoaders();
    loader = instance.load(std::memory_order_relaxed);
    if (loader == nullptr)
    {
        loader = mallocNew<Loader>();
        loader->load();
        instance.store(loader, std::memory_order_release);
    }
    unlockSharedLibLoaders();
    return loader;
}

} // namespace nemra
