// The framework bindings against the stand-in frameworks: every listed symbol bound from the right
// library, one opening per framework even under racing first calls, the callback tables, and the
// Cocoa loader's own values.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "corefoundation/corefoundationstandin.h"
#include "dynbind/carbon/audiounit.h"
#include "dynbind/carbon/carbon.h"
#include "dynbind/carbon/corefoundation.h"
#include "dynbind/carbon/coregraphics.h"
#include "dynbind/carbon/coreservices.h"
#include "dynbind/cocoa/cocoa.h"
#include "dynbind/cocoa/foundation.h"
#include "foundation/foundationstandin.h"
#include "objc/objcstandin.h"

namespace {

// These counters and openedPaths are process-wide and never reset, so the expected counts assume
// no earlier binding in the same process.
std::atomic<int> dlopenCalls{0};
std::atomic<int> dlsymCalls{0};
std::vector<std::string> openedPaths; // written under the loaders' lock only

} // namespace

extern "C" void* __real_dlopen(const char* path, int mode);
extern "C" void* __real_dlsym(void* handle, const char* name);
// These wrappers follow the linker's __wrap_/__real_ symbol-wrapping convention. Calls to dlopen
// and dlsym are counted and then forwarded unchanged.
extern "C" void* __wrap_dlopen(const char* path, int mode)
{
    ++dlopenCalls;
    openedPaths.push_back(path);
    return __real_dlopen(path, mode);
}
extern "C" void* __wrap_dlsym(void* handle, const char* name)
{
    ++dlsymCalls;
    return __real_dlsym(handle, name);
}

// Inside the namespace, the bindings' names hide the stand-ins' own declarations.
namespace dynbind {
namespace {

// The order of these calls is the order in which the first test expects the framework paths.
// CoreGraphics is expected to open ApplicationServices.
void acquireAll()
{
    acquireCocoaFunctions();
    acquireCoreFoundationFunctions();
    acquireCoreServicesFunctions();
    acquireCoreGraphicsFunctions();
    acquireCarbonFunctions();
    acquireAudioUnitFunctions();
    acquireAudioToolboxFunctions();
}

// The address the stand-ins export under the name (they are linked into this program).
void* exported(const char* name) { return __real_dlsym(RTLD_DEFAULT, name); }

// exported() goes through __real_dlsym, so the comparisons below do not add to dlsymCalls.
TEST(BindingsTest, EveryListedSymbolIsBoundToTheFrameworksExport)
{
    acquireAll();
    int checked = 0;
#define CHECK_SYMBOL(name, ret, args)                                                  \
    EXPECT_NE(reinterpret_cast<void*>(name), nullptr) << #name;                       \
    EXPECT_EQ(reinterpret_cast<void*>(name), exported(#name)) << #name;               \
    ++checked;
    // The expected total is 94 entries across the eight lists. A name added to or removed from any
    // list changes it.
    DYNBIND_COCOA_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_COREFOUNDATION_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_COREFOUNDATION_TYPE_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_CORESERVICES_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_COREGRAPHICS_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_CARBON_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_AUDIOUNIT_SYMBOLS(CHECK_SYMBOL)
    DYNBIND_AUDIOTOOLBOX_SYMBOLS(CHECK_SYMBOL)
#undef CHECK_SYMBOL
    EXPECT_EQ(reinterpret_cast<void*>(NSApplicationLoad), exported("NSApplicationLoad"));
    // 25 Cocoa + 28 CoreFoundation and 6 kind/size queries + 3 + 10 + 18 and CreateUserPaneControl + 2 + 1.
    EXPECT_EQ(checked, 25 + 28 + 6 + 3 + 10 + 19 + 2 + 1);

    // Each framework was opened once, by its absolute path under the test root, with RTLD_NOW.
    const std::string root = NEMRA_TEST_FRAMEWORK_ROOT;
    const std::vector<std::string> expected = {
        root + "/System/Library/Frameworks/Cocoa.framework/Cocoa",
        root + "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
        root + "/System/Library/Frameworks/CoreServices.framework/CoreServices",
        root + "/System/Library/Frameworks/ApplicationServices.framework/ApplicationServices",
        root + "/System/Library/Frameworks/Carbon.framework/Carbon",
        root + "/System/Library/Frameworks/AudioUnit.framework/AudioUnit",
        root + "/System/Library/Frameworks/AudioToolbox.framework/AudioToolbox",
    };
    // Vector equality checks the count as well as the order, so a framework opened twice or out of
    // order fails here.
    EXPECT_EQ(openedPaths, expected);
    // The Cocoa loader records the path it opened and its length, and both must match the first
    // expected path.
    EXPECT_EQ(std::string(DynCocoa.load()->loadedName), expected[0]);
    EXPECT_EQ(DynCocoa.load()->loadedNameLength, expected[0].size());
}

TEST(BindingsTest, ASecondAcquireOpensAndBindsNothing)
{
    acquireAll();
    DynCocoaLoader* cocoa = DynCocoa.load();
    DynCarbonLoader* carbon = DynCarbon.load();
    // A fresh process opens exactly the seven frameworks. A process where they were already opened
    // also reports 7, because a second acquire opens nothing.
    const int opened = dlopenCalls.load(), looked = dlsymCalls.load();
    EXPECT_EQ(opened, 7);
    // Repeating the acquires must add no dlopen or dlsym calls and must keep the same loader
    // objects.
    acquireAll();
    EXPECT_EQ(dlopenCalls.load(), opened);
    EXPECT_EQ(dlsymCalls.load(), looked);
    EXPECT_EQ(DynCocoa.load(), cocoa);
    EXPECT_EQ(DynCarbon.load(), carbon);
}

// Racing first calls: every caller returns only once the functions are bound, and the library is
// opened once.
TEST(BindingsTest, RacingFirstAcquiresSeeBoundFunctions)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> unbound{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // This spin barrier releases all eight threads together, so their first acquires
            // overlap.
            ++ready;
            while (ready.load() < kThreads)
            {
            }
            acquireCarbonFunctions();
            if (GetMainEventLoop == nullptr || CreateUserPaneControl == nullptr || GetMainEventLoop() == nullptr)
                ++unbound;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(unbound.load(), 0);
    // This count holds only when this test is the first to bind Carbon in its process.
    EXPECT_EQ(dlopenCalls.load(), 1);
}

TEST(BindingsTest, CocoaLoaderSetsTheRunLoopModeAndCoreImageFormats)
{
    acquireCocoaFunctions();
    EXPECT_EQ(standin::foundation::stringText(reinterpret_cast<::id>(NSRunLoopCommonModes)), u"kCFRunLoopCommonModes");
    // The mode outlives the autorelease pool of the call that bound the framework.
    standin::objc::drainAutoreleasePool();
    EXPECT_EQ(standin::foundation::stringText(reinterpret_cast<::id>(NSRunLoopCommonModes)), u"kCFRunLoopCommonModes");
    // These are the values the Cocoa loader assigns to the format constants, checked against fixed
    // numbers.
    EXPECT_EQ(kCIFormatARGB8, 23);
    EXPECT_EQ(kCIFormatRGBA16, 27);
    EXPECT_EQ(kCIFormatRGBAf, 34);
    EXPECT_EQ(kCIFormatRGBAh, 31);
}

TEST(BindingsTest, CallbackTablesRetainWhatContainersStore)
{
    acquireCoreFoundationFunctions();
    // The array and dictionary tables use the wrapper callbacks for retain and release, and the
    // framework's own CF functions for the rest.
    EXPECT_EQ(kCFTypeArrayCallBacks.version, 0);
    EXPECT_EQ(kCFTypeArrayCallBacks.retain, &myRetainCallBack);
    EXPECT_EQ(kCFTypeArrayCallBacks.release, &myReleaseCallBack);
    EXPECT_EQ(kCFTypeArrayCallBacks.copyDescription, CFCopyDescription);
    EXPECT_EQ(kCFTypeArrayCallBacks.equal, CFEqual);
    EXPECT_EQ(kCFTypeDictionaryKeyCallBacks.hash, CFHash);
    EXPECT_EQ(kCFTypeDictionaryKeyCallBacks.equal, CFEqual);
    EXPECT_EQ(kCFTypeDictionaryValueCallBacks.retain, &myRetainCallBack);
    using standin::corefoundation::retainCountOf;
    const long liveBefore = standin::corefoundation::liveObjects();

    CFStringRef a = CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8);
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, a);
    CFArrayAppendValue(array, a);
    // Creation gives a count of 1, and each of the two appends retains once, which makes 3.
    // Releasing the array releases both entries, which brings it back to 1.
    EXPECT_EQ(retainCountOf(a), 3);
    CFRelease(array);
    EXPECT_EQ(retainCountOf(a), 1);

    CFStringRef key = CFStringCreateWithCString(nullptr, "key", kCFStringEncodingUTF8);
    CFStringRef sameKey = CFStringCreateWithCString(nullptr, "key", kCFStringEncodingUTF8);
    const int32_t seven = 7;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dict, key, a);
    // The dictionary retains both the key and the value.
    EXPECT_EQ(retainCountOf(key), 2);
    EXPECT_EQ(retainCountOf(a), 2);
    // An equal key replaces the value: the old one is released, the new one retained.
    CFDictionarySetValue(dict, sameKey, number);
    EXPECT_EQ(retainCountOf(a), 1);
    EXPECT_EQ(retainCountOf(number), 2);
    EXPECT_EQ(retainCountOf(sameKey), 1);
    int32_t read = 0;
    // A lookup by the original key finds the replacement value.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key)), kCFNumberSInt32Type, &read));
    EXPECT_EQ(read, 7);
    CFRelease(dict);
    EXPECT_EQ(retainCountOf(key), 1);
    EXPECT_EQ(retainCountOf(number), 1);
    for (CFTypeRef o : {CFTypeRef(a), CFTypeRef(key), CFTypeRef(sameKey), CFTypeRef(number)})
        CFRelease(o);
    // After the last releases, the live count returns to its starting value, so nothing leaked.
    EXPECT_EQ(standin::corefoundation::liveObjects(), liveBefore);
}

TEST(BindingsTest, StringWithTakesExactlyTheGivenUnits)
{
    acquireCocoaFunctions();
    const long live = standin::objc::liveObjects();
    // A null pointer with length 0 yields an empty string rather than failing.
    const NSString empty = NSString::stringWith(nullptr, 0);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(standin::foundation::stringText(reinterpret_cast<::id>(empty.ptr)), u"");

    const char16_t text[] = {u'a', u'b', u'\u00e9', u'X', u'Y'}; // not terminated where it is cut
    // Only the first three units are read, so the unterminated tail is never touched.
    const NSString cut = NSString::stringWith(text, 3);
    EXPECT_EQ(cut.length(), 3u);
    EXPECT_EQ(cut.characterAtIndex(2), u'\u00e9');
    EXPECT_EQ(standin::foundation::stringText(reinterpret_cast<::id>(cut.ptr)), u"ab\u00e9");

    // Autoreleased, not retained by the operation: the pool ends both.
    EXPECT_EQ(standin::objc::retainCount(reinterpret_cast<::id>(cut.ptr)), 1);
    standin::objc::drainAutoreleasePool();
    EXPECT_EQ(standin::objc::liveObjects(), live);
}

TEST(BindingsTest, CoreServicesStorageRoundTrips)
{
    acquireCoreServicesFunctions();
    auto* instance = reinterpret_cast<ComponentInstance>(0x1000);
    char* data[1] = {nullptr};
    SetComponentInstanceStorage(instance, data);
    EXPECT_EQ(GetComponentInstanceStorage(instance), data);
    ComponentDescription d{};
    // A result of 0 means success, and the description is filled in.
    EXPECT_EQ(GetComponentInfo(reinterpret_cast<Component>(instance), &d, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d.componentType, 0x61756678u); // 'aufx'
}

} // namespace
} // namespace dynbind
