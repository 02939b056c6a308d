#pragma once
// The stand-in host's side of the editor views, as an Audio Unit host opens them:
// - Cocoa: reads the Cocoa-view property (bundle URL and factory class name), looks the class up in
//   the Objective-C runtime, makes an instance and asks it for the unit's NSView, which it retains
//   and puts in a window of its own;
// - Carbon: reads the UI component list for the view component's description and calls the view
//   component's entry: Open, Create with the 2-byte-packed create block, Close.
// Host-side declarations only; the frameworks are the stand-ins the test links.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "appkit/appkitstandin.h"
#include "auhost.h"
#include "objc/objcstandin.h"

extern "C" {
void* GetComponentInstanceStorage(const void* instance);
void CFRelease(const void* object);
unsigned char CFStringGetCString(const void* string, char* buffer, long size, uint32_t encoding);
}

namespace auhost {

constexpr int16_t kComponentOpen = -1, kComponentClose = -2, kGetProperty = 4;
constexpr int16_t kCarbonViewCreate = 0x301;
constexpr uint32_t kPropertyUIComponentList = 18, kPropertyCocoaUI = 31;

struct ComponentDescription
{
    uint32_t componentType, componentSubType, componentManufacturer, componentFlags, componentFlagsMask;
};
struct CocoaViewInfo
{
    const void* bundleLocation; // CFURLRef
    const void* viewClass;      // CFStringRef
};
struct CGSize
{
    double width, height;
};

inline std::string cfText(const void* string)
{
    char text[256] = {};
    if (string == nullptr || CFStringGetCString(string, text, sizeof text, 0x08000100u) == 0)
        return {};
    return text;
}

// The create call's glue block as the host passes it: 2-byte packed, the parameters in reverse order
// after the header.
#pragma pack(push, 2)
struct CarbonViewCreateBlock
{
    uint8_t flags;
    uint8_t paramSize;
    int16_t what;
    void** outControl;
    const float* size;
    const float* location;
    void* parentControl;
    void* window;
    void* audioUnit;
    void* view;
};
#pragma pack(pop)
static_assert(offsetof(CarbonViewCreateBlock, outControl) == 4 && offsetof(CarbonViewCreateBlock, size) == 12 &&
              offsetof(CarbonViewCreateBlock, location) == 20 && offsetof(CarbonViewCreateBlock, parentControl) == 28 &&
              offsetof(CarbonViewCreateBlock, window) == 36 && offsetof(CarbonViewCreateBlock, audioUnit) == 44 &&
              offsetof(CarbonViewCreateBlock, view) == 52);

// One instance of the Carbon view component, called through the library's view entry.
class CarbonView
{
public:
    explicit CarbonView(const Host& host)
        : _entry(reinterpret_cast<EntryProc>(host.symbol("nemraAUCarbonViewEntryPoint")))
    {
    }
    ~CarbonView() { standin::coreservices::closeInstance(instance()); }
    CarbonView(const CarbonView&) = delete;
    CarbonView& operator=(const CarbonView&) = delete;
    void* instance() { return &_instanceRecord; }
    void* storage() { return GetComponentInstanceStorage(instance()); }

    // Open as a 64-bit Component Manager calls it: the new instance as the target (byte 8) and as the
    // call's one argument (byte 16).
    int32_t open()
    {
        uint8_t block[24] = {};
        block[1] = 8;
        std::memcpy(block + 2, &kComponentOpen, 2);
        const uint64_t inst = reinterpret_cast<uintptr_t>(instance());
        std::memcpy(block + 8, &inst, 8);
        std::memcpy(block + 16, &inst, 8);
        return _entry(block, nullptr);
    }
    int32_t create(void* audioUnit, void* window, void* parentControl, void** outControl)
    {
        const float location[2] = {0, 0}, size[2] = {400, 300};
        const CarbonViewCreateBlock b{0, sizeof(CarbonViewCreateBlock) - 4, kCarbonViewCreate, outControl, size, location,
                                      parentControl, window, audioUnit, instance()};
        return _entry(reinterpret_cast<const uint8_t*>(&b), storage());
    }
    // Any other selector, with the instance word and no arguments.
    int32_t call(int16_t what)
    {
        uint8_t block[16] = {};
        std::memcpy(block + 2, &what, 2);
        const uint64_t inst = reinterpret_cast<uintptr_t>(instance());
        std::memcpy(block + 8, &inst, 8);
        return _entry(block, storage());
    }
    int32_t close()
    {
        const int32_t r = call(kComponentClose);
        standin::coreservices::closeInstance(instance());
        return r;
    }

private:
    EntryProc _entry;
    long _instanceRecord = 0;
};

// The Cocoa path: the factory class named by the unit, an instance of it, and the views it hands.
struct CocoaViewFactory
{
    // Reads the Cocoa-view property of the unit; the host owns (and here releases) both references.
    static std::string className(Host& host, void* storage, int32_t* status = nullptr)
    {
        CocoaViewInfo info{};
        uint32_t size = sizeof info;
        const int32_t r = host.call(kGetProperty, storage, {kPropertyCocoaUI, 0, 0, Host::w(&info), Host::w(&size)});
        if (status != nullptr)
            *status = r;
        if (r != 0)
            return {};
        std::string name = cfText(info.viewClass);
        CFRelease(info.viewClass);
        CFRelease(info.bundleLocation);
        return name;
    }

    explicit CocoaViewFactory(const std::string& name)
    {
        cls = objc_getClass(name.c_str());
        if (cls != nullptr)
            factory = standin::objc::send<id>(standin::objc::send<id>(reinterpret_cast<id>(cls), "alloc"), "init");
    }
    ~CocoaViewFactory()
    {
        if (factory != nullptr)
            standin::objc::send(factory, "release");
    }
    CocoaViewFactory(const CocoaViewFactory&) = delete;
    CocoaViewFactory& operator=(const CocoaViewFactory&) = delete;

    // Asks for the unit's view and retains it, as a host does; release it with standin::objc::send.
    id viewFor(void* audioUnit, CGSize preferred = {400, 300})
    {
        id view = standin::objc::send<id, void*, CGSize>(factory, "uiViewForAudioUnit:withSize:", audioUnit, preferred);
        if (view != nullptr)
            standin::objc::send<id>(view, "retain");
        return view;
    }

    Class cls = nullptr;
    id factory = nullptr;
};

} // namespace auhost
