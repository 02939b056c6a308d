/*
 * Defines the Objective-C runtime and Cocoa pointers, the run-loop mode string, the Core Image
 * format numbers, and the loader that binds them from the Cocoa umbrella. registerSubclass builds
 * a class at run time whose instances carry a pointer-sized ivar named this, which setThis and
 * getThis store and read.
 */
#include "dynbind/cocoa/cocoa.h"

#include "dynbind/cocoa/foundation.h"
#include "dynbind/frameworkroot.h"

namespace dynbind {

#define DYNBIND_DEFINE(name, ret, args) ret(*name) args = nullptr;
DYNBIND_COCOA_SYMBOLS(DYNBIND_DEFINE)
#undef DYNBIND_DEFINE
BOOL (*NSApplicationLoad)() = nullptr;

id NSRunLoopCommonModes = nullptr;
int kCIFormatARGB8 = 0;
int kCIFormatRGBA16 = 0;
int kCIFormatRGBAf = 0;
int kCIFormatRGBAh = 0;

std::atomic<DynCocoaLoader*> DynCocoa{nullptr};

DynCocoaLoader::DynCocoaLoader() noexcept : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/Cocoa.framework/Cocoa")) {}

void DynCocoaLoader::loadSymbols() noexcept
{
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_COCOA_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
    // stringWith answers an autoreleased string: keep it, it outlives every autorelease pool.
    static const char16_t commonModes[] = u"kCFRunLoopCommonModes";
    // Runs after the symbol list is bound, because stringWith sends through objc_msgSend; the
    // length is 22 char16_t units minus the terminator, so 21.
    NSRunLoopCommonModes = NSString::stringWith(commonModes, sizeof(commonModes) / sizeof(char16_t) - 1).retain().ptr;
    bindSymbol(NSApplicationLoad, "NSApplicationLoad");
    kCIFormatARGB8 = 23;
    kCIFormatRGBA16 = 27;
    kCIFormatRGBAf = 34;
    kCIFormatRGBAh = 31;
}

void acquireCocoaFunctions() noexcept { nemra::acquireLoader(DynCocoa); }

Class registerSubclass(const char* name, const char* superclassName, const MethodEntry* methods, size_t methodCount,
                       const ProtocolEntry* protocol) noexcept
{
    Class superclass = objc_getClass(superclassName);
    if (superclass == nullptr)
        return nullptr;
    Class cls = objc_allocateClassPair(superclass, name, 0);
    if (cls == nullptr)
        return nullptr;
    for (size_t i = 0; i < methodCount; ++i)
        class_addMethod(cls, sel_registerName(methods[i].selector), methods[i].implementation, methods[i].types);
    // Instance variables can only be added before objc_registerClassPair. Alignment 3 is the log2
    // of 8 bytes, matching a pointer, and ^v encodes void*.
    class_addIvar(cls, "this", sizeof(void*), 3, "^v");
    if (protocol != nullptr)
    {
        Protocol* p = objc_getProtocol(protocol->name);
        if (p == nullptr)
        {
            p = objc_allocateProtocol(protocol->name);
            if (p != nullptr)
            {
                // Methods are added as required instance methods, before objc_registerProtocol
                // fixes the protocol.
                for (size_t i = 0; i < protocol->requiredMethodCount; ++i)
                    protocol_addMethodDescription(p, sel_registerName(protocol->requiredMethods[i].selector),
                                                  protocol->requiredMethods[i].types, YES, YES);
                objc_registerProtocol(p);
            }
            else
                p = objc_getProtocol(protocol->name); // made meanwhile by someone else
        }
        if (p != nullptr)
            class_addProtocol(cls, p);
    }
    // Once registered, the class can be instantiated and its ivar layout no longer changes.
    objc_registerClassPair(cls);
    return cls;
}

void setThis(id object, void* owner) noexcept { object_setInstanceVariable(object, "this", owner); }

void* getThis(id object) noexcept
{
    void* owner = nullptr;
    // owner starts null and receives the pointer stored in the ivar.
    object_getInstanceVariable(object, "this", &owner);
    return owner;
}

} // namespace dynbind
