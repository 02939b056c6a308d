// The stand-in Objective-C runtime: classes, metaclasses, methods, instance variables and protocols
// made at run time, selectors, the lookup behind the message-send trampolines, and the root class
// NSObject with reference counting and an autorelease pool.

#include "objc/objcstandin.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Every object and class record starts with isa. standin_objc_lookup reads only this field to
// choose where the method search begins, so the layout must stay first in both.
struct objc_object
{
    Class isa;
};

struct objc_method
{
    SEL name;
    IMP imp;
    // The type encoding is kept as given, or as an empty string when the caller passes null.
    // method_getTypeEncoding returns a pointer into this string.
    std::string types;
};

struct objc_ivar
{
    std::string name;
    std::string types;
    // This is the byte offset from the object's start, which is the address after the
    // ObjectHeader. It is not measured from the start of the allocation.
    size_t offset;
    size_t size;
};

struct objc_protocol_standin
{
    std::string name;
    // objc_getProtocol only finds the protocol once this flag is set. After that,
    // protocol_addMethodDescription ignores any further additions.
    bool registered = false;
    struct Description
    {
        SEL name;
        std::string types;
        bool required;
        bool instance;
    };
    std::vector<Description> methods;
};

// A class and its metaclass are both objc_class records. For a metaclass, isMeta is true, and its
// methods table holds the class methods.
struct objc_class : objc_object
{
    Class superclass = nullptr;
    std::string name;
    bool isMeta = false;
    bool registered = false;
    // The table is keyed by the SEL pointer. This works because sel_registerName hands out one
    // pointer per distinct name.
    std::map<SEL, objc_method*> methods;
    std::vector<objc_ivar*> ivars;
    // This size is inherited from the superclass when the pair is allocated, and each
    // class_addIvar grows it. class_createInstance allocates this many bytes after the header.
    size_t instanceSize = sizeof(objc_object);
    std::vector<Protocol*> protocols;
};

namespace {

// Every object made by alloc has this header in front of it.
struct ObjectHeader
{
    // The count starts at 1 in class_createInstance. It is atomic so that retain and release can
    // skip the runtime lock.
    std::atomic<long> retainCount;
    uint64_t magic;
};
constexpr uint64_t kObjectMagic = 0x6f626a6563745354ull;
// This is the atomic long plus the 64-bit magic. The object pointer handed out is always the block
// address plus these 16 bytes.
constexpr size_t kHeaderSize = 16;
static_assert(sizeof(ObjectHeader) == kHeaderSize);

struct Runtime
{
    std::recursive_mutex lock;
    // Each name maps to its own strdup copy, and that copy's address is the SEL. Equal names
    // therefore always give equal selectors.
    std::unordered_map<std::string, char*> selectors;
    std::unordered_map<std::string, Class> classes; // registered only
    std::set<std::string> pendingNames;              // allocated, not yet registered
    // Every class allocated, registered or not, is recorded here. objc_disposeClassPair does not
    // remove entries. isClassObject scans this list.
    std::vector<Class> allClasses;
    std::unordered_map<std::string, Protocol*> protocols;
    // These objects wait here for one release each at the next drainAutoreleasePool. An object
    // autoreleased twice appears twice and gets two releases.
    std::vector<id> autoreleased;
    std::atomic<long> live{0};
};

Runtime& rt()
{
    static Runtime* r = new Runtime; // lives until the process ends, as Apple's runtime does
    return *r;
}

// This is valid only for objects made by class_createInstance. Class records have no header in
// front of them, which is why retain and release check isClassObject first.
ObjectHeader* headerOf(id obj)
{
    return reinterpret_cast<ObjectHeader*>(reinterpret_cast<char*>(obj) - kHeaderSize);
}

// A class object is recognised by comparing it against each recorded class and its metaclass. The
// cost grows linearly with the number of classes.
bool isClassObject(id obj)
{
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    for (Class c : r.allClasses)
        if (reinterpret_cast<id>(c) == obj || reinterpret_cast<id>(c->isa) == obj)
            return true;
    return false;
}

[[noreturn]] void die(const char* what, const char* a, const char* b)
{
    std::fprintf(stderr, "objc stand-in: %s %s %s\n", what, a ? a : "", b ? b : "");
    std::fflush(stderr);
    std::abort();
}

// The search walks the superclass chain, nearest class first. A metaclass chain ends at the root
// metaclass, whose superclass is the root class. As a result, class objects also answer NSObject
// instance methods such as retain and release.
objc_method* findMethod(Class cls, SEL sel)
{
    for (Class c = cls; c != nullptr; c = c->superclass)
    {
        auto it = c->methods.find(sel);
        if (it != c->methods.end())
            return it->second;
    }
    return nullptr;
}

objc_ivar* findIvar(Class cls, const char* name)
{
    for (Class c = cls; c != nullptr; c = c->superclass)
        for (objc_ivar* v : c->ivars)
            if (v->name == name)
                return v;
    return nullptr;
}

// NSObject
id nsobjectAlloc(id self, SEL) { return class_createInstance(reinterpret_cast<Class>(self), 0); }
// Sending init through objc_msgSend means a subclass's own init is used.
id nsobjectNew(id self, SEL)
{
    id obj = class_createInstance(reinterpret_cast<Class>(self), 0);
    return standin::objc::send<id>(obj, "init");
}
id nsobjectInit(id self, SEL) { return self; }
// Class objects are not counted: retain returns them unchanged.
id nsobjectRetain(id self, SEL)
{
    if (!isClassObject(self))
        headerOf(self)->retainCount.fetch_add(1);
    return self;
}
void nsobjectRelease(id self, SEL)
{
    if (isClassObject(self))
        return;
    // fetch_sub returns the previous value. A result of 1 means this release took the count to 0,
    // so exactly one caller sends dealloc, and a subclass dealloc override runs before this root
    // one frees the block.
    if (headerOf(self)->retainCount.fetch_sub(1) == 1)
        standin::objc::send(self, "dealloc");
}
id nsobjectAutorelease(id self, SEL)
{
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    r.autoreleased.push_back(self);
    return self;
}
// The root dealloc frees the whole calloc block, header included, and lowers the live-object
// count.
void nsobjectDealloc(id self, SEL)
{
    ObjectHeader* h = headerOf(self);
    // A magic mismatch means the pointer did not come from class_createInstance. In that case the
    // process aborts rather than freeing memory it did not allocate.
    if (h->magic != kObjectMagic)
        die("dealloc of an object not made by alloc:", object_getClassName(self), "");
    h->magic = 0;
    rt().live.fetch_sub(1);
    std::free(h);
}
unsigned long nsobjectRetainCount(id self, SEL) { return static_cast<unsigned long>(standin::objc::retainCount(self)); }
Class nsobjectClass(id self, SEL) { return object_getClass(self); }

// Bootstrap builds the root class during static initialisation. This works whatever the order of
// static initialisers, because rt() creates the Runtime on its first call.
struct Bootstrap
{
    Bootstrap()
    {
        Class root = objc_allocateClassPair(nullptr, "NSObject", 0);
        using standin::objc::addClassMethod;
        using standin::objc::addMethod;
        addClassMethod(root, "alloc", reinterpret_cast<IMP>(&nsobjectAlloc));
        addClassMethod(root, "new", reinterpret_cast<IMP>(&nsobjectNew));
        addMethod(root, "init", reinterpret_cast<IMP>(&nsobjectInit), "@@:");
        addMethod(root, "retain", reinterpret_cast<IMP>(&nsobjectRetain), "@@:");
        addMethod(root, "release", reinterpret_cast<IMP>(&nsobjectRelease), "v@:");
        addMethod(root, "autorelease", reinterpret_cast<IMP>(&nsobjectAutorelease), "@@:");
        addMethod(root, "dealloc", reinterpret_cast<IMP>(&nsobjectDealloc), "v@:");
        addMethod(root, "retainCount", reinterpret_cast<IMP>(&nsobjectRetainCount), "Q@:");
        addMethod(root, "class", reinterpret_cast<IMP>(&nsobjectClass), "#@:");
        objc_registerClassPair(root);
    }
};
// NSObject is therefore registered before main runs, and defineClass can name it as a superclass.
Bootstrap bootstrap;

} // namespace

extern "C" {

// Called by the trampolines (hidden: reached without the PLT).
__attribute__((visibility("hidden"))) IMP standin_objc_lookup(id self, SEL sel)
{
    // The search starts from the receiver's isa. For an instance this is its class; for a class
    // object it is the metaclass, so class methods are found.
    Class cls = self->isa;
    objc_method* m;
    {
        std::lock_guard<std::recursive_mutex> g(rt().lock);
        m = findMethod(cls, sel);
    }
    // The lock is released before the implementation is returned, so the trampoline calls it
    // without holding the lock. The temporary string in the message lives until die aborts.
    if (m == nullptr)
        die("unrecognized selector", sel_getName(sel), ("sent to an instance of " + cls->name).c_str());
    return m->imp;
}

// The search starts at super_class instead of the receiver's isa. This lets an override call the
// implementation it replaced.
__attribute__((visibility("hidden"))) IMP standin_objc_lookupSuper(objc_super* super, SEL sel)
{
    objc_method* m;
    {
        std::lock_guard<std::recursive_mutex> g(rt().lock);
        m = findMethod(super->super_class, sel);
    }
    if (m == nullptr)
        die("unrecognized selector (super)", sel_getName(sel), super->super_class ? super->super_class->name.c_str() : "");
    return m->imp;
}

Class objc_getClass(const char* name)
{
    if (name == nullptr)
        return nullptr;
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second;
}

Class objc_lookUpClass(const char* name) { return objc_getClass(name); }

Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes)
{
    (void)extraBytes;
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // A name that is already registered, or allocated and still pending, is refused with null.
    // extraBytes is ignored.
    if (name == nullptr || r.classes.count(name) || r.pendingNames.count(name))
        return nullptr;
    Class cls = new objc_class;
    Class meta = new objc_class;
    cls->name = name;
    meta->name = name;
    meta->isMeta = true;
    cls->isa = meta;
    cls->superclass = superclass;
    // A non-root class inherits its superclass's instance size. Its metaclass inherits from the
    // superclass's metaclass.
    if (superclass != nullptr)
    {
        cls->instanceSize = superclass->instanceSize;
        meta->superclass = superclass->isa;
        // Every metaclass's isa is the root metaclass.
        Class rootMeta = superclass->isa;
        // The loop climbs while the next superclass is still a metaclass. For a class C below B
        // below NSObject, it goes from B's metaclass to NSObject's metaclass, then stops, because
        // that metaclass's superclass is NSObject itself.
        while (rootMeta->superclass != nullptr && rootMeta->superclass->isMeta)
            rootMeta = rootMeta->superclass;
        meta->isa = rootMeta;
    }
    else
    {
        // The root metaclass is its own isa, which ends the isa chain.
        meta->superclass = cls; // the root metaclass inherits the root class's instance methods
        meta->isa = meta;
    }
    r.pendingNames.insert(name);
    r.allClasses.push_back(cls);
    return cls;
}

// Registering moves the name from pendingNames to classes. Only after this can objc_getClass, and
// so defineClass, find it.
void objc_registerClassPair(Class cls)
{
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    if (cls->registered)
        die("class registered twice:", cls->name.c_str(), "");
    cls->registered = true;
    cls->isa->registered = true;
    r.pendingNames.erase(cls->name);
    r.classes[cls->name] = cls;
}

void objc_disposeClassPair(Class cls)
{
    if (cls == nullptr)
        return;
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // Removing the name lets a later objc_allocateClassPair reuse it.
    r.classes.erase(cls->name);
    r.pendingNames.erase(cls->name);
    // The class records stay allocated: objects of the class may still point at them.
}

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types)
{
    if (cls == nullptr || name == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    if (cls->methods.count(name))
        return 0; // Apple's runtime keeps the existing method and answers NO
    // The method is added only to this class's own table. Subclasses see it through findMethod's
    // walk up the chain.
    cls->methods[name] = new objc_method{name, imp, types ? types : ""};
    return 1;
}

BOOL class_addIvar(Class cls, const char* name, size_t size, uint8_t alignment, const char* types)
{
    if (cls == nullptr || name == nullptr || cls->registered || cls->isMeta)
        return 0;
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    if (findIvar(cls, name) != nullptr)
        return 0;
    // The alignment argument is a power-of-two exponent. For example, addIvar passes 3, meaning 8
    // bytes.
    const size_t align = size_t(1) << alignment;
    // The offset is rounded up to the alignment. For example, with an instanceSize of 17 and an
    // alignment of 8: (17 + 7) & ~7 gives 24, and the new instanceSize is 24 + size.
    const size_t offset = (cls->instanceSize + align - 1) & ~(align - 1);
    cls->ivars.push_back(new objc_ivar{name, types ? types : "", offset, size});
    cls->instanceSize = offset + size;
    return 1;
}

BOOL class_addProtocol(Class cls, Protocol* protocol)
{
    if (cls == nullptr || protocol == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    // Only the class's own list is checked, so adding the same protocol twice answers 0.
    if (class_conformsToProtocol(cls, protocol))
        return 0;
    cls->protocols.push_back(protocol);
    return 1;
}

BOOL class_conformsToProtocol(Class cls, Protocol* protocol)
{
    if (cls == nullptr || protocol == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    for (Protocol* p : cls->protocols)
        if (p == protocol)
            return 1;
    return 0;
}

Method class_getInstanceMethod(Class cls, SEL name)
{
    if (cls == nullptr || name == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    return findMethod(cls, name);
}

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }
Class class_getSuperclass(Class cls) { return cls ? cls->superclass : nullptr; }

// calloc zeroes the block, so every instance variable starts as zero or null.
id class_createInstance(Class cls, size_t extraBytes)
{
    if (cls == nullptr)
        return nullptr;
    void* block = std::calloc(1, kHeaderSize + cls->instanceSize + extraBytes);
    if (block == nullptr)
        die("out of memory", "", "");
    auto* h = static_cast<ObjectHeader*>(block);
    h->retainCount.store(1);
    h->magic = kObjectMagic;
    // The caller receives the address just past the header; headerOf undoes this offset.
    id obj = reinterpret_cast<id>(static_cast<char*>(block) + kHeaderSize);
    obj->isa = cls;
    rt().live.fetch_add(1);
    return obj;
}

IMP method_setImplementation(Method m, IMP imp)
{
    if (m == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    IMP old = m->imp;
    m->imp = imp;
    return old;
}

IMP method_getImplementation(Method m) { return m ? m->imp : nullptr; }
const char* method_getTypeEncoding(Method m) { return m ? m->types.c_str() : nullptr; }

Class object_getClass(id obj) { return obj ? obj->isa : nullptr; }
const char* object_getClassName(id obj) { return obj ? obj->isa->name.c_str() : "nil"; }

Ivar object_getInstanceVariable(id obj, const char* name, void** outValue)
{
    objc_ivar* v = (obj && name) ? findIvar(obj->isa, name) : nullptr;
    if (v == nullptr)
    {
        if (outValue != nullptr)
            *outValue = nullptr;
        return nullptr;
    }
    // Exactly one pointer's worth of bytes is copied, whatever size the ivar was declared with.
    if (outValue != nullptr)
        std::memcpy(outValue, reinterpret_cast<char*>(obj) + v->offset, sizeof(void*));
    return v;
}

Ivar object_setInstanceVariable(id obj, const char* name, void* value)
{
    objc_ivar* v = (obj && name) ? findIvar(obj->isa, name) : nullptr;
    if (v == nullptr)
        return nullptr;
    std::memcpy(reinterpret_cast<char*>(obj) + v->offset, &value, sizeof(void*));
    return v;
}

// The first call for a name stores a copy of it. Later calls return the same pointer.
SEL sel_registerName(const char* name)
{
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.selectors.find(name);
    if (it == r.selectors.end())
        it = r.selectors.emplace(name, strdup(name)).first;
    // A SEL is the copied C string itself, so sel_getName only casts it back.
    return reinterpret_cast<SEL>(it->second);
}

const char* sel_getName(SEL sel) { return sel ? reinterpret_cast<const char*>(sel) : "<null selector>"; }

Protocol* objc_getProtocol(const char* name)
{
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.protocols.find(name);
    // A protocol that has been allocated but not yet registered is not found here.
    return (it != r.protocols.end() && it->second->registered) ? it->second : nullptr;
}

Protocol* objc_allocateProtocol(const char* name)
{
    auto& r = rt();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // A name already allocated is refused even if that protocol is not yet registered.
    if (r.protocols.count(name))
        return nullptr;
    Protocol* p = new Protocol;
    p->name = name;
    r.protocols[name] = p;
    return p;
}

void objc_registerProtocol(Protocol* protocol)
{
    if (protocol != nullptr)
        protocol->registered = true;
}

void protocol_addMethodDescription(Protocol* protocol, SEL name, const char* types, BOOL isRequired, BOOL isInstanceMethod)
{
    // Descriptions can only be added between objc_allocateProtocol and objc_registerProtocol.
    if (protocol == nullptr || protocol->registered)
        return;
    protocol->methods.push_back({name, types ? types : "", isRequired != 0, isInstanceMethod != 0});
}

const char* protocol_getName(Protocol* protocol) { return protocol ? protocol->name.c_str() : nullptr; }

} // extern "C"

namespace standin::objc {

Class defineClass(const char* name, const char* superclass)
{
    Class super = objc_getClass(superclass);
    if (super == nullptr)
        die("no superclass", superclass, name);
    return objc_allocateClassPair(super, name, 0);
}

// A method the class already has itself is replaced.
void addMethod(Class cls, const char* selector, IMP imp, const char* types)
{
    // class_addMethod refuses when cls already has the selector in its own table.
    // class_getInstanceMethod then finds that entry first, and only its implementation is
    // replaced.
    if (!class_addMethod(cls, sel_registerName(selector), imp, types))
        method_setImplementation(class_getInstanceMethod(cls, sel_registerName(selector)), imp);
}

void addClassMethod(Class cls, const char* selector, IMP imp, const char* types)
{
    addMethod(cls->isa, selector, imp, types);
}

void addIvar(Class cls, const char* name, size_t size)
{
    // The ivar gets 8-byte alignment and a pointer type encoding.
    class_addIvar(cls, name, size, 3, "^v");
}

void finishClass(Class cls) { objc_registerClassPair(cls); }

void* ivarAddress(id obj, const char* name)
{
    objc_ivar* v = findIvar(obj->isa, name);
    return v ? reinterpret_cast<char*>(obj) + v->offset : nullptr;
}

// Class objects answer -1, since they carry no header.
long retainCount(id obj) { return isClassObject(obj) ? -1 : headerOf(obj)->retainCount.load(); }

void drainAutoreleasePool()
{
    std::vector<id> objects;
    {
        auto& r = rt();
        std::lock_guard<std::recursive_mutex> g(r.lock);
        // The list is swapped out under the lock. Objects autoreleased while these releases run go
        // into the fresh list and wait for the next drain.
        objects.swap(r.autoreleased);
    }
    for (id obj : objects)
        send(obj, "release");
}

long liveObjects() { return rt().live.load(); }

size_t registeredClassCount()
{
    std::lock_guard<std::recursive_mutex> g(rt().lock);
    return rt().classes.size();
}

} // namespace standin::objc

extern "C" objc_method_description protocol_getMethodDescription(Protocol* protocol, SEL name, BOOL isRequiredMethod,
                                                                 BOOL isInstanceMethod)
{
    // The first description matching the selector and both flags is returned. Types point into the
    // protocol's own string.
    if (protocol != nullptr)
        for (auto& m : protocol->methods)
            if (m.name == name && m.required == (isRequiredMethod != 0) && m.instance == (isInstanceMethod != 0))
                return {m.name, m.types.data()};
    return {nullptr, nullptr};
}
