#pragma once
// Helpers for the framework stand-ins that publish Objective-C classes: the geometry records, a C++
// state object per instance kept in the instance variable "standin", and the dealloc that frees it.

#include "objc/objcstandin.h"

namespace standin {

struct NSPoint
{
    double x, y;
};
struct NSSize
{
    double width, height;
};
struct NSRect
{
    NSPoint origin;
    NSSize size;
};
static_assert(sizeof(NSRect) == 32);

template <class T>
T* stateOf(id obj)
{
    void* p = nullptr;
    object_getInstanceVariable(obj, "standin", &p);
    return static_cast<T*>(p);
}

template <class T>
void attachState(id obj, T* state)
{
    object_setInstanceVariable(obj, "standin", state);
}

// Sends dealloc to the implementation above the given class.
inline void deallocSuper(id self, Class cls)
{
    objc_super s{self, class_getSuperclass(cls)};
    reinterpret_cast<void (*)(objc_super*, SEL)>(&objc_msgSendSuper)(&s, sel_registerName("dealloc"));
}

// Defines a class whose instances carry a T made at alloc and deleted at dealloc.
template <class T>
Class defineStatefulClass(const char* name, const char* superclass)
{
    Class cls = objc::defineClass(name, superclass);
    objc::addIvar(cls, "standin", sizeof(void*));
    static Class self = cls; // one class per T
    objc::addClassMethod(cls, "alloc", reinterpret_cast<IMP>(+[](id c, SEL) -> id {
        id obj = class_createInstance(reinterpret_cast<Class>(c), 0);
        attachState(obj, new T);
        return obj;
    }));
    objc::addMethod(cls, "dealloc", reinterpret_cast<IMP>(+[](id obj, SEL) {
        delete stateOf<T>(obj);
        attachState<T>(obj, nullptr);
        deallocSuper(obj, self);
    }));
    return cls;
}

inline id makeInstance(Class cls) { return objc::send<id>(reinterpret_cast<id>(cls), "alloc"); }
inline id autoreleased(id obj) { return objc::send<id>(obj, "autorelease"); }

} // namespace standin
