#pragma once
// The Objective-C runtime, Foundation and AppKit functions, bound at run time through the Cocoa
// umbrella (whose dependencies include them), and declaring Objective-C classes at run time.
// Declared from Apple's published signatures (x86-64, objc2 ABI).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nemra/core/sharedlib.h"

namespace dynbind {

using id = struct objc_object*;
using Class = struct objc_class*;
using SEL = const struct objc_selector*;
using IMP = void (*)();
using Method = struct objc_method*;
using Ivar = struct objc_ivar*;
using Protocol = struct objc_protocol;
using BOOL = signed char; // "c" on x86-64
using NSUInteger = unsigned long;
using NSInteger = long;
constexpr BOOL YES = 1;
constexpr BOOL NO = 0;

// What objc_msgSendSuper takes: the receiver and the first class searched.
struct objc_super
{
    id receiver;
    Class super_class;
};
static_assert(sizeof(objc_super) == 16);

#define DYNBIND_COCOA_SYMBOLS(X)                                                                     \
    X(objc_registerClassPair, void, (Class))                                                        \
    X(class_addIvar, BOOL, (Class, const char*, size_t, uint8_t, const char*))                      \
    X(class_addMethod, BOOL, (Class, SEL, IMP, const char*))                                        \
    X(objc_allocateClassPair, Class, (Class, const char*, size_t))                                  \
    X(objc_disposeClassPair, void, (Class))                                                         \
    X(objc_getClass, Class, (const char*))                                                          \
    X(objc_lookUpClass, Class, (const char*))                                                       \
    X(objc_msgSend, void, (void))                                                                   \
    X(objc_msgSendSuper, void, (void))                                                              \
    X(objc_msgSend_stret, void, (void))                                                             \
    X(object_getClassName, const char*, (id))                                                       \
    X(object_getInstanceVariable, Ivar, (id, const char*, void**))                                  \
    X(object_setInstanceVariable, Ivar, (id, const char*, void*))                                   \
    X(sel_registerName, SEL, (const char*))                                                         \
    X(class_getInstanceMethod, Method, (Class, SEL))                                                \
    X(method_setImplementation, IMP, (Method, IMP))                                                 \
    X(class_addProtocol, BOOL, (Class, Protocol*))                                                  \
    X(objc_getProtocol, Protocol*, (const char*))                                                   \
    X(objc_allocateProtocol, Protocol*, (const char*))                                              \
    X(objc_registerProtocol, void, (Protocol*))                                                     \
    X(class_conformsToProtocol, BOOL, (Class, Protocol*))                                           \
    X(protocol_addMethodDescription, void, (Protocol*, SEL, const char*, BOOL, BOOL))               \
    X(NSLog, void, (id, ...))                                                                       \
    X(NSAllocateMemoryPages, void*, (NSUInteger))                                                   \
    X(NSDeallocateMemoryPages, void, (void*, NSUInteger))

#define DYNBIND_DECLARE(name, ret, args) extern ret(*name) args;
DYNBIND_COCOA_SYMBOLS(DYNBIND_DECLARE)
#undef DYNBIND_DECLARE
extern BOOL (*NSApplicationLoad)();

// The run-loop mode "kCFRunLoopCommonModes" as an NSString (kept for the life of the process).
extern id NSRunLoopCommonModes;
// Core Image pixel formats: fixed numbers, the framework's data symbols are not read.
extern int kCIFormatARGB8;
extern int kCIFormatRGBA16;
extern int kCIFormatRGBAf;
extern int kCIFormatRGBAh;

class DynCocoaLoader final : public nemra::SharedLibLoader
{
public:
    DynCocoaLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

extern std::atomic<DynCocoaLoader*> DynCocoa;
void acquireCocoaFunctions() noexcept;

// Message sends, typed at the call: R is the method's result, A its arguments after self and _cmd.
// The selector is registered at each use.
template <class R = void, class... A>
inline R sendMessage(id self, const char* selector, A... args) noexcept
{
    using F = R (*)(id, SEL, A...);
    return reinterpret_cast<F>(objc_msgSend)(self, sel_registerName(selector), args...);
}
template <class R = void, class... A>
inline R sendMessage(Class cls, const char* selector, A... args) noexcept
{
    return sendMessage<R>(reinterpret_cast<id>(cls), selector, args...);
}
// For results returned in memory (records larger than 16 bytes, such as NSRect).
template <class R, class... A>
inline R sendMessageStret(id self, const char* selector, A... args) noexcept
{
    using F = R (*)(id, SEL, A...);
    return reinterpret_cast<F>(objc_msgSend_stret)(self, sel_registerName(selector), args...);
}
// To the implementation of the given superclass, with self as the receiver.
template <class R = void, class... A>
inline R sendMessageSuper(id self, Class superclass, const char* selector, A... args) noexcept
{
    objc_super super{self, superclass};
    using F = R (*)(objc_super*, SEL, A...);
    return reinterpret_cast<F>(objc_msgSendSuper)(&super, sel_registerName(selector), args...);
}

// Declaring a class at run time.
struct MethodEntry
{
    const char* selector;
    IMP implementation; // a C function taking (self, _cmd, arguments...)
    const char* types;
};
struct ProtocolMethodEntry
{
    const char* selector;
    const char* types;
};
struct ProtocolEntry
{
    const char* name;
    const ProtocolMethodEntry* requiredMethods;
    size_t requiredMethodCount;
};

// Allocates a subclass of the named superclass under the given (unique) name, adds the methods and
// the pointer-sized instance variable "this", adopts the protocol (declaring it first when the
// runtime does not know it) and registers the class. Returns null when the superclass is unknown
// or the name is taken.
Class registerSubclass(const char* name, const char* superclassName, const MethodEntry* methods, size_t methodCount,
                       const ProtocolEntry* protocol) noexcept;

// The framework object whose address an instance of such a class keeps in "this".
void setThis(id object, void* owner) noexcept;
void* getThis(id object) noexcept;

} // namespace dynbind
