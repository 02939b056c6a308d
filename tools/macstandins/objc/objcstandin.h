#pragma once
// The stand-in Objective-C runtime: the C functions of Apple's runtime that the project calls, the
// root class NSObject with reference counting and an autorelease pool, and the helpers the other
// stand-ins and the tests use. Declared here from the published signatures; no Apple header is used.

#include <cstddef>
#include <cstdint>

extern "C" {

struct objc_object;
struct objc_class;
struct objc_selector;
struct objc_method;
struct objc_ivar;
struct objc_protocol_standin;

typedef objc_object* id;
typedef objc_class* Class;
typedef const objc_selector* SEL;
typedef void (*IMP)(void);
typedef objc_method* Method;
typedef objc_ivar* Ivar;
typedef objc_protocol_standin Protocol;
typedef signed char BOOL;

struct objc_super
{
    id receiver;
    Class super_class; // the first class searched
};

Class objc_getClass(const char* name);
Class objc_lookUpClass(const char* name);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
void objc_disposeClassPair(Class cls);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
BOOL class_addIvar(Class cls, const char* name, size_t size, uint8_t alignment, const char* types);
BOOL class_addProtocol(Class cls, Protocol* protocol);
BOOL class_conformsToProtocol(Class cls, Protocol* protocol);
Method class_getInstanceMethod(Class cls, SEL name);
const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
id class_createInstance(Class cls, size_t extraBytes);
IMP method_setImplementation(Method m, IMP imp);
IMP method_getImplementation(Method m);
const char* method_getTypeEncoding(Method m);
Class object_getClass(id obj);
const char* object_getClassName(id obj);
Ivar object_getInstanceVariable(id obj, const char* name, void** outValue);
Ivar object_setInstanceVariable(id obj, const char* name, void* value);
SEL sel_registerName(const char* name);
const char* sel_getName(SEL sel);
Protocol* objc_getProtocol(const char* name);
Protocol* objc_allocateProtocol(const char* name);
void objc_registerProtocol(Protocol* protocol);
void protocol_addMethodDescription(Protocol* protocol, SEL name, const char* types, BOOL isRequired, BOOL isInstanceMethod);
const char* protocol_getName(Protocol* protocol);

// Declared without arguments, as Apple does: cast to the method's own type before calling.
void objc_msgSend(void);
void objc_msgSend_stret(void);
void objc_msgSendSuper(void);
void objc_msgSendSuper_stret(void);

} // extern "C"

namespace standin::objc {

// Typed message sends for the stand-ins and the tests.
template <class R = void, class... A>
R send(id self, const char* selector, A... args)
{
    using F = R (*)(id, SEL, A...);
    return reinterpret_cast<F>(&objc_msgSend)(self, sel_registerName(selector), args...);
}
template <class R, class... A>
R sendStret(id self, const char* selector, A... args)
{
    using F = R (*)(id, SEL, A...);
    return reinterpret_cast<F>(&objc_msgSend_stret)(self, sel_registerName(selector), args...);
}

// Makes and registers a class with the given methods (selector, implementation, types); class
// methods go to the metaclass. Used by the framework stand-ins to publish their classes.
Class defineClass(const char* name, const char* superclass);
void addMethod(Class cls, const char* selector, IMP imp, const char* types = "v@:");
void addClassMethod(Class cls, const char* selector, IMP imp, const char* types = "@@:");
void addIvar(Class cls, const char* name, size_t size);
void finishClass(Class cls);

// The address of an instance's extra bytes (after its instance variables).
void* ivarAddress(id obj, const char* name);

// Reference count of an object made by alloc (for tests).
long retainCount(id obj);
// Releases every object that was autoreleased since the last drain (as a run loop pass does).
void drainAutoreleasePool();
// Live objects made by alloc and not yet deallocated, of any class.
long liveObjects();
// Names of the classes registered so far, in order.
size_t registeredClassCount();

} // namespace standin::objc

// Protocol introspection: the description of a method the protocol declares ({null, null} when it
// declares none of that kind).
extern "C" {
struct objc_method_description
{
    SEL name;
    char* types;
};
objc_method_description protocol_getMethodDescription(Protocol* protocol, SEL name, BOOL isRequiredMethod, BOOL isInstanceMethod);
}
