#pragma once
// The editor views of the Audio Unit. A Cocoa host reads the Cocoa-view property, instantiates the
// view-factory class it names (declared here at run time) and asks it for an NSView; a Carbon host
// opens the Carbon view component of the same library, whose entry is audioUnitCarbonViewEntry.
// Both open the effect's one editor, made on the first request.

#include <cstdint>

#include "nemra/client/client.h"
#include "nemra/core/sync.h"
#include "nemra/core/vec.h"

namespace nemra::au {

class AUClient;

// One open Carbon view component instance (its instance storage).
struct CarbonViewRecord
{
    void* viewInstance = nullptr;
    AUClient* auClient = nullptr; // the unit the view was created for; null until then, or once it ended
};

// The editor's view on the unit's side: which view holds the editor's window, and the Carbon views
// that must be detached when the unit ends before them. User-interface thread.
class AUEditorViews
{
public:
    AUEditorViews() noexcept;
    // Detaches every Carbon view still created for the unit: their close then touches nothing.
    ~AUEditorViews() noexcept;
    AUEditorViews(const AUEditorViews&) = delete;
    AUEditorViews& operator=(const AUEditorViews&) = delete;

    // Opens the editor (made on first use) in a new window of the back-end for the given owner (a
    // Carbon view record, or the Cocoa factory); an editor open elsewhere is closed first. Returns
    // the view's platform handle, or null when there is no editor or no window could be made.
    void* open(Client* client, IHostCommand* host, const void* owner, GraphicsBackend backend, void* parent,
               void* control) noexcept;
    // Closes the editor's window if the owner still holds it.
    void close(Client* client, const void* owner) noexcept;

    void attach(CarbonViewRecord* view) noexcept;
    void detach(CarbonViewRecord* view) noexcept;

private:
    UncheckedMutex _lock;
    bool _editorOpened = false;
    const void* _owner = nullptr;
    Vec<CarbonViewRecord*> _carbonViews;
};

// The view-factory class "NemraCocoaViewFactory_" + UUID, conforming to AUCocoaUIBase.
struct NemraCocoaViewFactory
{
    // Declares the class on the first call of the process (the Cocoa bindings acquired and
    // NSApplicationLoad called before); later calls return at once. Returns the class name, or null
    // when the runtime refused the class.
    static const char* registerSubclass() noexcept;
};

// The value of the Cocoa-view property: the main bundle's URL and a new CFString of the factory
// class name (both the host's to release). Acquires the Cocoa bindings and declares the class first.
// Returns 0, or the invalid-property code when the class cannot be declared.
int32_t getCocoaViewInfo(void* data) noexcept;

// The Carbon view component entry: Open, Create and Close; every other selector is refused.
int32_t audioUnitCarbonViewEntry(const uint8_t* block, void* storage) noexcept;

} // namespace nemra::au
