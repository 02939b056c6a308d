#include "nemra/au/viewfactory.h"

#include <cstddef>
#include <cstring>

#include "dynbind/carbon/corefoundation.h"
#include "dynbind/carbon/coreservices.h"
#include "dynbind/cocoa/appkit.h"
#include "dynbind/cocoa/foundation.h"
#include "nemra/au/client.h"
#include "nemra/client/editor.h"
#include "nemra/core/fpcontrol.h"
#include "nemra/core/random.h"

namespace nemra::au {

using namespace dynbind;

// Editor views

AUEditorViews::AUEditorViews() noexcept
{
    _lock.create();
}

AUEditorViews::~AUEditorViews() noexcept
{
    for (size_t i = 0; i < _carbonViews.length(); ++i)
        _carbonViews[i]->auClient = nullptr;
}

void* AUEditorViews::open(Client* client, IHostCommand* host, const void* owner, GraphicsBackend backend, void* parent,
                          void* control) noexcept
{
    MutexLocker hold(_lock);
    if (!client->description().hasEditor)
        return nullptr;
    IGraphics* editor = makeEditorOnce(*client);
    if (editor == nullptr)
        return nullptr;
    // One window at a time: the view that had the editor loses it.
    if (_editorOpened)
        editor->closeUI();
    void* view = editor->openUI(parent, control, host->getDAW(), backend);
    _editorOpened = view != nullptr;
    _owner = view != nullptr ? owner : nullptr;
    return view;
}

void AUEditorViews::close(Client* client, const void* owner) noexcept
{
    MutexLocker hold(_lock);
    if (!_editorOpened || owner != _owner || !client->description().hasEditor || client->graphics() == nullptr)
        return;
    client->graphics()->closeUI();
    _editorOpened = false;
    _owner = nullptr;
}

void AUEditorViews::attach(CarbonViewRecord* view) noexcept
{
    MutexLocker hold(_lock);
    _carbonViews.pushBack(view);
}

void AUEditorViews::detach(CarbonViewRecord* view) noexcept
{
    MutexLocker hold(_lock);
    for (size_t i = 0; i < _carbonViews.length(); ++i)
        if (_carbonViews[i] == view)
        {
            _carbonViews.removeBySwap(i);
            return;
        }
}

namespace {

AUClient* unitOf(void* audioUnit) noexcept
{
    if (audioUnit == nullptr)
        return nullptr;
    acquireCoreServicesFunctions();
    return reinterpret_cast<AUClient*>(GetComponentInstanceStorage(static_cast<ComponentInstance>(audioUnit)));
}

// The Cocoa factory holds the editor under this one token: every view it hands out replaces the last.
constexpr char kCocoaOwner = 0;

// The view-factory class: "NemraCocoaViewFactory_", 36 UUID characters and a terminator.
constexpr char kFactoryPrefix[] = "NemraCocoaViewFactory_";
char factoryClassName[22 + 36 + 1];

id description(id, SEL) noexcept
{
    HostEntryScope guard;
    static const char16_t name[] = u"Filter View";
    return NSString::stringWith(name, sizeof(name) / sizeof(char16_t) - 1).ptr;
}

unsigned interfaceVersion(id, SEL) noexcept
{
    return 0;
}

// Each request makes or re-opens the editor's view, made on its own and handed to the host, which
// retains it. The preferred size is not used: the editor has its own.
id uiViewForAudioUnit(id, SEL, void* audioUnit, NSSize) noexcept
{
    HostEntryScope guard;
    AUClient* au = unitOf(audioUnit);
    if (au == nullptr)
        return nullptr;
    return static_cast<id>(au->editorViews().open(au->client(), au, &kCocoaOwner, GraphicsBackend::cocoa, nullptr, nullptr));
}

template <class F>
IMP imp(F f) noexcept
{
    return reinterpret_cast<IMP>(f);
}

// An AudioUnit is a pointer to the Component Manager's one-word instance record.
constexpr char kViewForUnitTypes[] = "@@:^{ComponentInstanceRecord=[1q]}{CGSize=dd}";
const MethodEntry kFactoryMethods[] = {
    {"description", imp(&description), "@@:"},
    {"interfaceVersion", imp(&interfaceVersion), "I@:"},
    {"uiViewForAudioUnit:withSize:", imp(&uiViewForAudioUnit), kViewForUnitTypes},
};
const ProtocolMethodEntry kCocoaUIBaseMethods[] = {
    {"interfaceVersion", "I@:"},
    {"uiViewForAudioUnit:withSize:", kViewForUnitTypes},
};
const ProtocolEntry kCocoaUIBase = {"AUCocoaUIBase", kCocoaUIBaseMethods, 2};

Class declareFactoryClass() noexcept
{
    generateNullTerminatedRandomUUID(factoryClassName, kFactoryPrefix);
    return registerSubclass(factoryClassName, "NSObject", kFactoryMethods, sizeof(kFactoryMethods) / sizeof(kFactoryMethods[0]),
                            &kCocoaUIBase);
}

int64_t readWord(const uint8_t* block, size_t offset) noexcept
{
    int64_t w;
    std::memcpy(&w, block + offset, sizeof w);
    return w;
}
template <class T>
T* pointerAt(const uint8_t* block, size_t offset) noexcept
{
    return reinterpret_cast<T*>(static_cast<intptr_t>(readWord(block, offset)));
}

constexpr int32_t kNoView = badComponentSelector;

} // namespace

const char* NemraCocoaViewFactory::registerSubclass() noexcept
{
    // Once per process, whichever instance asks first.
    static const Class factory = declareFactoryClass();
    return factory != nullptr ? factoryClassName : nullptr;
}

int32_t getCocoaViewInfo(void* data) noexcept
{
    acquireCocoaFunctions();
    NSApplicationLoad();
    const char* name = NemraCocoaViewFactory::registerSubclass();
    if (name == nullptr)
        return kAudioUnitErr_InvalidProperty;
    acquireCoreFoundationFunctions();
    const AudioUnitCocoaViewInfo info{CFBundleCopyBundleURL(CFBundleGetMainBundle()),
                                      CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8)};
    std::memcpy(data, &info, sizeof info);
    return 0;
}

// The creation block is Apple's 2-byte-packed glue record, read field by field at its byte offsets
// (size and location are not used). The Component Manager's Open passes the new instance in its
// first word.
int32_t audioUnitCarbonViewEntry(const uint8_t* block, void* storage) noexcept
{
    HostEntryScope guard;
    int16_t what;
    std::memcpy(&what, block + kComponentSelectorOffset, sizeof what);
    auto* record = static_cast<CarbonViewRecord*>(storage);
    switch (what)
    {
    case kComponentOpenSelect:
    {
        acquireCoreServicesFunctions();
        void* instance = pointerAt<void>(block, kComponentInstanceOffset);
        record = mallocNew<CarbonViewRecord>();
        record->viewInstance = instance;
        SetComponentInstanceStorage(static_cast<ComponentInstance>(instance), reinterpret_cast<Handle>(record));
        return 0;
    }
    case kAudioUnitCarbonViewCreateSelect:
    {
        if (record == nullptr)
            return kNoView;
        using Create = AudioUnitCarbonViewCreateGluePB;
        void** outControl = pointerAt<void*>(block, offsetof(Create, outControl));
        void* parentControl = pointerAt<void>(block, offsetof(Create, inParentControl));
        void* window = pointerAt<void>(block, offsetof(Create, inWindow));
        AUClient* au = unitOf(pointerAt<void>(block, offsetof(Create, inAudioUnit)));
        if (record->auClient != au)
        {
            if (record->auClient != nullptr)
                record->auClient->editorViews().detach(record);
            record->auClient = au;
            if (au != nullptr)
                au->editorViews().attach(record);
        }
        if (au == nullptr)
            return kNoView;
        void* control = au->editorViews().open(au->client(), au, record, GraphicsBackend::carbon, window, parentControl);
        if (outControl != nullptr)
            *outControl = control;
        // No editor, or a window the Carbon view cannot live in: the host gets no control.
        return control != nullptr ? 0 : kNoView;
    }
    case kComponentCloseSelect:
        if (record == nullptr)
            return 0;
        if (record->auClient != nullptr)
        {
            record->auClient->editorViews().close(record->auClient->client(), record);
            record->auClient->editorViews().detach(record);
        }
        destroyAndFree(record);
        return 0;
    default:
        return badComponentSelector;
    }
}

} // namespace nemra::au
