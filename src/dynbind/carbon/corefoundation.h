/*
 * Declares Core Foundation functions as pointers that are filled at run time, together with the
 * scalar types, the two constants and the callback records those functions take. Two X-macro lists
 * give each function with its result and parameters, and expanding them with DYNBIND_DECLARE
 * yields one extern pointer per entry. The array and dictionary callback tables are records that
 * the bindings fill with their own retain and release shims. The static_asserts pin those records
 * to the LP64 layout Core Foundation reads. DynCoreFoundationLoader, reached through the atomic
 * DynCoreFoundation, is the shared-library loader for this framework.
 */
#pragma once
// Core Foundation, bound at run time: reference counting, strings, numbers, data, mutable arrays
// and dictionaries, bundles and URLs, and the callback tables the bindings fill themselves.
// Declared from Apple's published signatures and record layouts (LP64).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nemra/core/sharedlib.h"

namespace dynbind {

using CFTypeRef = const void*;
using CFAllocatorRef = const struct CFAllocator*;
using CFStringRef = const struct CFString*;
using CFArrayRef = const struct CFArray*;
using CFMutableArrayRef = struct CFArray*;
using CFDictionaryRef = const struct CFDictionary*;
using CFMutableDictionaryRef = struct CFDictionary*;
using CFDataRef = const struct CFData*;
using CFNumberRef = const struct CFNumber*;
using CFBundleRef = struct CFBundle*;
using CFURLRef = const struct CFURL*;
using CFIndex = long;
using CFHashCode = unsigned long;
using CFOptionFlags = unsigned long;
using CFStringEncoding = uint32_t;
using CFNumberType = CFIndex; // an enumeration of CFIndex size
using CFComparisonResult = CFIndex;
using Boolean = unsigned char;
using UInt8 = uint8_t;

// Passed as the CFStringEncoding argument of CFStringCreateWithCString, CFStringGetCString and
// CFStringGetMaximumSizeForEncoding; as a constexpr it needs no binding.
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
// The CFNumberType that CFNumberCreate and CFNumberGetValue take so they read or write a 32-bit
// signed integer through their void pointer.
constexpr CFNumberType kCFNumberSInt32Type = 3;

using CFArrayRetainCallBack = const void* (*)(CFAllocatorRef, const void*);
using CFArrayReleaseCallBack = void (*)(CFAllocatorRef, const void*);
using CFArrayCopyDescriptionCallBack = CFStringRef (*)(const void*);
using CFArrayEqualCallBack = Boolean (*)(const void*, const void*);
using CFDictionaryHashCallBack = CFHashCode (*)(const void*);

// The record CFArrayCreateMutable reads to learn how the array keeps its elements: five
// pointer-sized fields, so 40 bytes on LP64, with equal at offset 32.
struct CFArrayCallBacks
{
    CFIndex version;
    // Called as an element is stored; its result is what the array keeps.
    CFArrayRetainCallBack retain;
    // Called when an element leaves the array or the array itself is freed.
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};
// Has the same leading fields as CFArrayCallBacks with hash appended, giving 48 bytes. Reusing the
// array callback types works because the retain, release, description and equality signatures are
// identical.
struct CFDictionaryKeyCallBacks
{
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
    // Hash of a key, used together with equal to place and find keys.
    CFDictionaryHashCallBack hash;
};
// Values need no hash, so this record stops at equal and has the 40-byte layout of
// CFArrayCallBacks.
struct CFDictionaryValueCallBacks
{
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};
// Stops the build if padding or pointer size moved a field away from the offset the framework
// reads the callback from.
static_assert(sizeof(CFArrayCallBacks) == 40 && offsetof(CFArrayCallBacks, equal) == 32);
static_assert(sizeof(CFDictionaryKeyCallBacks) == 48 && offsetof(CFDictionaryKeyCallBacks, hash) == 40);
static_assert(sizeof(CFDictionaryValueCallBacks) == 40);

// Each entry is X(name, result type, parenthesised parameters), and the parameter list is pasted
// as written, so a variadic entry such as CFStringCreateWithFormat becomes a pointer to a variadic
// function.
#define DYNBIND_COREFOUNDATION_SYMBOLS(X)                                                                         \
    X(CFRetain, CFTypeRef, (CFTypeRef))                                                                          \
    X(CFRelease, void, (CFTypeRef))                                                                              \
    X(CFEqual, Boolean, (CFTypeRef, CFTypeRef))                                                                  \
    X(CFHash, CFHashCode, (CFTypeRef))                                                                           \
    X(CFCopyDescription, CFStringRef, (CFTypeRef))                                                               \
    X(CFArrayCreateMutable, CFMutableArrayRef, (CFAllocatorRef, CFIndex, const CFArrayCallBacks*))               \
    X(CFArrayAppendValue, void, (CFMutableArrayRef, const void*))                                                \
    X(CFAllocatorAllocate, void*, (CFAllocatorRef, CFIndex, CFOptionFlags))                                      \
    X(CFAllocatorDeallocate, void, (CFAllocatorRef, void*))                                                      \
    X(CFBundleGetMainBundle, CFBundleRef, (void))                                                                \
    X(CFBundleGetBundleWithIdentifier, CFBundleRef, (CFStringRef))                                               \
    X(CFBundleCopyBundleURL, CFURLRef, (CFBundleRef))                                                            \
    X(CFBundleCopyResourcesDirectoryURL, CFURLRef, (CFBundleRef))                                                \
    X(CFURLGetFileSystemRepresentation, Boolean, (CFURLRef, Boolean, UInt8*, CFIndex))                           \
    X(CFStringCreateWithCString, CFStringRef, (CFAllocatorRef, const char*, CFStringEncoding))                   \
    X(CFStringGetLength, CFIndex, (CFStringRef))                                                                 \
    X(CFStringGetCString, Boolean, (CFStringRef, char*, CFIndex, CFStringEncoding))                              \
    X(CFStringCreateCopy, CFStringRef, (CFAllocatorRef, CFStringRef))                                            \
    X(CFStringCompare, CFComparisonResult, (CFStringRef, CFStringRef, CFOptionFlags))                            \
    X(CFStringCreateWithFormat, CFStringRef, (CFAllocatorRef, CFDictionaryRef, CFStringRef, ...))                \
    X(CFDataCreate, CFDataRef, (CFAllocatorRef, const UInt8*, CFIndex))                                          \
    X(CFDataGetLength, CFIndex, (CFDataRef))                                                                     \
    X(CFDataGetBytePtr, const UInt8*, (CFDataRef))                                                               \
    X(CFDictionaryCreateMutable, CFMutableDictionaryRef,                                                         \
      (CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*))             \
    X(CFDictionaryGetValue, const void*, (CFDictionaryRef, const void*))                                         \
    X(CFDictionarySetValue, void, (CFMutableDictionaryRef, const void*, const void*))                            \
    X(CFNumberCreate, CFNumberRef, (CFAllocatorRef, CFNumberType, const void*))                                  \
    X(CFNumberGetValue, Boolean, (CFNumberRef, CFNumberType, void*))

using CFTypeID = unsigned long;

// Kinds of objects and string sizes: what reading a property list from a host needs to check before
// it trusts a value.
#define DYNBIND_COREFOUNDATION_TYPE_SYMBOLS(X)                                                                    \
    X(CFGetTypeID, CFTypeID, (CFTypeRef))                                                                        \
    X(CFNumberGetTypeID, CFTypeID, (void))                                                                       \
    X(CFStringGetTypeID, CFTypeID, (void))                                                                       \
    X(CFDataGetTypeID, CFTypeID, (void))                                                                         \
    X(CFDictionaryGetTypeID, CFTypeID, (void))                                                                   \
    X(CFStringGetMaximumSizeForEncoding, CFIndex, (CFIndex, CFStringEncoding))

// Expands one entry into a pointer declaration named after the function; for example, X(CFRelease,
// void, (CFTypeRef)) becomes extern void(*CFRelease)(CFTypeRef);.
#define DYNBIND_DECLARE(name, ret, args) extern ret(*name) args;
DYNBIND_COREFOUNDATION_SYMBOLS(DYNBIND_DECLARE)
DYNBIND_COREFOUNDATION_TYPE_SYMBOLS(DYNBIND_DECLARE)
#undef DYNBIND_DECLARE

// The bindings' own callback tables (Apple's exported tables of these names are not used): the
// containers retain what they store and release it when it leaves.
extern CFArrayCallBacks kCFTypeArrayCallBacks;
// Passed to CFDictionaryCreateMutable as the key callbacks; unlike the value table, it carries
// hash.
extern CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

// Retain and release shims of the tables; both ignore the allocator.
const void* myRetainCallBack(CFAllocatorRef allocator, const void* value) noexcept;
// Has the CFArrayReleaseCallBack signature, so it fits the release slot of any of the three
// tables.
void myReleaseCallBack(CFAllocatorRef allocator, const void* value) noexcept;

// Shared-library loader for Core Foundation; its loadSymbols override is where pointers like those
// above are bound, as in the Core Graphics and CoreServices loaders.
class DynCoreFoundationLoader final : public nemra::SharedLibLoader
{
public:
    DynCoreFoundationLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

// Kept in an atomic so that threads reading and setting the loader pointer do not race.
extern std::atomic<DynCoreFoundationLoader*> DynCoreFoundation;
// The Core Graphics and CoreServices counterparts acquire their loader by passing their atomic
// pointer to nemra::acquireLoader.
void acquireCoreFoundationFunctions() noexcept;

} // namespace dynbind
