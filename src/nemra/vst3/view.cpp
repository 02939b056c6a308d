#include "nemra/vst3/view.h"

#include <cstring>

#include "nemra/client/client.h"
#include "nemra/client/editor.h"
#include "nemra/core/nogc.h"
#include "nemra/vst3/client.h"

namespace nemra::vst3 {

const char* platformWindowType() noexcept
{
#if defined(_WIN32)
    return "HWND";
#elif defined(__APPLE__) || defined(NEMRA_MACOS)
    return "NSView";
#else
    return nullptr;
#endif
}

namespace {

// The editor's window kind for a host's platform type; -1 for a type the editor knows nothing of.
int backendForType(const char* type) noexcept
{
    if (std::strcmp(type, "HWND") == 0)
        return int(GraphicsBackend::win32);
    if (std::strcmp(type, "NSView") == 0)
        return int(GraphicsBackend::cocoa);
    if (std::strcmp(type, "X11EmbedWindowID") == 0)
        return int(GraphicsBackend::x11);
    return -1;
}

// Holds the view's lock for a scope.
struct Locked
{
    explicit Locked(UncheckedMutex& m) noexcept : mutex(m) { mutex.lock(); }
    ~Locked() noexcept { mutex.unlock(); }
    UncheckedMutex& mutex;
};

} // namespace

NemraView::NemraView(VST3Client* owner) noexcept : _owner(owner)
{
    _lock.create();
    _owner->addRef();
}

NemraView::~NemraView() noexcept
{
    // A host that releases the view while it is still attached gets the window closed first.
    if (_open)
        removed();
    _lock.destroy();
    _owner->release();
}

tresult NEMRA_VST3_API NemraView::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (iidIPlugView.matches(iid) || iidFUnknown.matches(iid))
    {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 NEMRA_VST3_API NemraView::addRef()
{
    return uint32(_refCount.fetch_add(1) + 1);
}

uint32 NEMRA_VST3_API NemraView::release()
{
    const int32_t count = _refCount.fetch_sub(1) - 1;
    if (count == 0)
        destroyAndFree(this);
    return uint32(count);
}

bool NemraView::hasEditor() const noexcept
{
    return _owner->client()->description().hasEditor;
}

IGraphics* NemraView::editor() noexcept
{
    return makeEditorOnce(*_owner->client());
}

tresult NEMRA_VST3_API NemraView::isPlatformTypeSupported(FIDString type)
{
    const char* own = platformWindowType();
    if (type == nullptr || own == nullptr)
        return kResultFalse;
    return std::strcmp(type, own) == 0 ? kResultTrue : kResultFalse;
}

tresult NEMRA_VST3_API NemraView::attached(void* parent, FIDString type)
{
    if (!hasEditor() || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    const int backend = backendForType(type);
    if (backend < 0)
        return kResultFalse;

    Locked locked(_lock);
    IGraphics* graphics = editor();
    if (graphics == nullptr)
        return kResultFalse;
    // The editor has one window: opening it here replaces the one another view (or this one, attached
    // twice) had opened, and this view owns the window from now on.
    if (_owner->editorWindowView().load() != nullptr)
        graphics->closeUI();
    IHostCommand* host = _owner->client()->hostCommands();
    const DAW daw = host != nullptr ? host->getDAW() : DAW(0);
    if (graphics->openUI(parent, nullptr, daw, GraphicsBackend(backend)) == nullptr)
    {
        // No window could be made (a parent that is no window, no display): the editor stays closed,
        // the instance goes on working, and the host may attach again.
        _owner->editorWindowView().store(nullptr);
        _open = false;
        return kResultFalse;
    }
    _owner->editorWindowView().store(this);
    _open = true;
    return kResultOk;
}

tresult NEMRA_VST3_API NemraView::removed()
{
    if (!hasEditor())
        return kResultFalse;
    Locked locked(_lock);
    if (_open)
    {
        // Only the window this view opened: another view attached since then owns the window now.
        const void* self = this;
        if (_owner->editorWindowView().compare_exchange_strong(self, nullptr))
        {
            if (IGraphics* graphics = _owner->client()->graphics())
                graphics->closeUI();
        }
        _open = false;
    }
    return kResultOk;
}

tresult NEMRA_VST3_API NemraView::onWheel(float)
{
    return kResultFalse; // the wheel reaches the editor through its own window
}

tresult NEMRA_VST3_API NemraView::onKeyDown(char16, int16, int16)
{
    return kResultFalse;
}

tresult NEMRA_VST3_API NemraView::onKeyUp(char16, int16, int16)
{
    return kResultFalse;
}

tresult NEMRA_VST3_API NemraView::getSize(ViewRect* size)
{
    if (!hasEditor() || size == nullptr)
        return kResultFalse;
    Locked locked(_lock);
    IGraphics* graphics = editor();
    if (graphics == nullptr)
        return kResultFalse;
    int width = 0, height = 0;
    graphics->getGUISize(&width, &height);
    size->left = 0;
    size->top = 0;
    size->right = width;
    size->bottom = height;
    return kResultOk;
}

tresult NEMRA_VST3_API NemraView::onSize(ViewRect*)
{
    return kResultOk;
}

tresult NEMRA_VST3_API NemraView::onFocus(TBool)
{
    return kResultOk;
}

tresult NEMRA_VST3_API NemraView::setFrame(IPlugFrame* frame)
{
    _frame = frame;
    return kResultOk;
}

tresult NEMRA_VST3_API NemraView::canResize()
{
    return kResultFalse;
}

tresult NEMRA_VST3_API NemraView::checkSizeConstraint(ViewRect*)
{
    return kResultOk;
}

} // namespace nemra::vst3
