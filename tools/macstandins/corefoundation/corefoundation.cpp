// Core Foundation stand-in: the default allocator, strings, numbers, data, mutable arrays and
// dictionaries that honour their callback tables, bundles and URLs.

#include "corefoundation/corefoundationstandin.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

extern "C" {

// Implements part of Core Foundation over one C++ object hierarchy. Every reference handed out
// points at a CFObject whose marker and kind are checked by obj() and as() before use, so a
// pointer that does not carry the marker, or that holds the wrong kind, aborts with a message.
// Each object keeps its own reference count, and CFRelease deletes it at zero. Array and
// dictionary destructors pass their elements to the release callbacks the container was made with.
// Bundles sit in a process-wide map keyed by identifier and are never freed. Test hooks at the end
// read the live counters and retain counts and register bundles.
typedef const void* CFTypeRef;
typedef const void* CFAllocatorRef;
typedef long CFIndex;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef unsigned char Boolean;
typedef uint32_t CFStringEncoding;

typedef const void* (*CFRetainCallBack)(CFAllocatorRef, const void*);
typedef void (*CFReleaseCallBack)(CFAllocatorRef, const void*);
typedef CFTypeRef (*CFCopyDescriptionCallBack)(const void*);
typedef Boolean (*CFEqualCallBack)(const void*, const void*);
typedef CFHashCode (*CFHashCallBack)(const void*);

// Copied by value into each array when it is created, so the caller's table need not outlive that
// call. A zeroed table means elements are stored and dropped without any retain or release.
struct CFArrayCallBacks
{
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
};
// retain and release bracket each entry's lifetime, and equal decides key matches (see equalKeys).
// hash is copied, but lookups never call it because they scan the entries linearly.
struct CFDictionaryKeyCallBacks
{
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
    CFHashCallBack hash;
};
struct CFDictionaryValueCallBacks
{
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
};

} // extern "C"

namespace {

// These values double as the CFTypeID answers, so CFGetTypeID of a string is 1 and of a dictionary
// is 5.
enum Kind
{
    kString = 1,
    kNumber,
    kData,
    kArray,
    kDictionary,
    kURL,
    kBundle
};

// Stored in every CFObject. obj() refuses any pointer whose magic field differs, and the
// destructor clears the field.
constexpr uint64_t kMagic = 0x43467374616e6469ull;

// Common header of every object. The virtual destructor lets CFRelease delete through the base
// pointer and still run the kind's own cleanup.
struct CFObject
{
    uint64_t magic = kMagic;
    Kind kind;
    // Starts at 1 for the creator's reference.
    std::atomic<long> refs{1};
    explicit CFObject(Kind k) : kind(k) {}
    virtual ~CFObject() { magic = 0; }
};

// Counts objects of every kind except bundles, which never change it. It is read by liveObjects().
std::atomic<long> live{0};

struct CFStringObj : CFObject
{
    std::string utf8;
    CFStringObj() : CFObject(kString) { ++live; }
    ~CFStringObj() override { --live; }
};
struct CFNumberObj : CFObject
{
    bool isFloat = false;
    int64_t i = 0;
    double f = 0;
    CFNumberObj() : CFObject(kNumber) { ++live; }
    ~CFNumberObj() override { --live; }
};
struct CFDataObj : CFObject
{
    std::vector<uint8_t> bytes;
    CFDataObj() : CFObject(kData) { ++live; }
    ~CFDataObj() override { --live; }
};
struct CFArrayObj : CFObject
{
    CFArrayCallBacks cb{};
    std::vector<const void*> values;
    CFArrayObj() : CFObject(kArray) { ++live; }
    // Elements were retained through cb.retain when appended, so they are released through
    // cb.release when the array dies. Without callbacks, nothing is released.
    ~CFArrayObj() override
    {
        if (cb.release)
            for (const void* v : values)
                cb.release(nullptr, v);
        --live;
    }
};
struct CFDictionaryObj : CFObject
{
    CFDictionaryKeyCallBacks kcb{};
    CFDictionaryValueCallBacks vcb{};
    std::vector<std::pair<const void*, const void*>> entries;
    CFDictionaryObj() : CFObject(kDictionary) { ++live; }
    // Each key and value is released through its own table, and only when that table has a release
    // callback.
    ~CFDictionaryObj() override
    {
        for (auto& e : entries)
        {
            if (kcb.release)
                kcb.release(nullptr, e.first);
            if (vcb.release)
                vcb.release(nullptr, e.second);
        }
        --live;
    }
};
struct CFURLObj : CFObject
{
    std::string path;
    CFURLObj() : CFObject(kURL) { ++live; }
    ~CFURLObj() override { --live; }
};
// Bundles are not counted in live, and CFRelease ignores them, so each one stays alive as long as
// the bundles map holds it.
struct CFBundleObj : CFObject
{
    std::string folder;
    CFBundleObj() : CFObject(kBundle) {}
};

// Every public entry point goes through here. A null pointer, or a block without kMagic, prints
// the pointer and aborts the process.
CFObject* obj(CFTypeRef ref)
{
    auto* o = static_cast<CFObject*>(const_cast<void*>(ref));
    if (o == nullptr || o->magic != kMagic)
    {
        std::fprintf(stderr, "CoreFoundation stand-in: %p is not a live object\n", ref);
        std::abort();
    }
    return o;
}
// Adds a kind check to obj(). For example, passing a number to CFStringGetLength aborts with
// "object of kind 2 used as kind 1".
template <class T>
T* as(CFTypeRef ref, Kind k)
{
    CFObject* o = obj(ref);
    if (o->kind != k)
    {
        std::fprintf(stderr, "CoreFoundation stand-in: object of kind %d used as kind %d\n", o->kind, k);
        std::abort();
    }
    return static_cast<T*>(o);
}

std::mutex bundleLock;
std::map<std::string, CFBundleObj*>& bundles = *new std::map<std::string, CFBundleObj*>; // never ended, as loaded bundles

// A registered identifier answers its bundle, and an unknown non-empty identifier answers null.
// The empty identifier, if not yet registered, creates the main bundle on first use with a default
// folder and keeps it for later calls.
CFBundleObj* bundleFor(const std::string& identifier)
{
    std::lock_guard<std::mutex> g(bundleLock);
    auto it = bundles.find(identifier);
    if (it != bundles.end())
        return it->second;
    if (!identifier.empty())
        return nullptr;
    auto* b = new CFBundleObj;
    b->folder = "/Applications/Standin Host.app";
    bundles[""] = b;
    return b;
}

// The new string carries one reference, which belongs to the caller.
CFStringObj* makeString(std::string text)
{
    auto* s = new CFStringObj;
    s->utf8 = std::move(text);
    return s;
}

// Declared here because the extern "C" functions below call them before their definitions further
// down.
bool equalKeys(const CFDictionaryObj* d, const void* a, const void* b);
void countAllocation(const void* block, int change);

} // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef ref)
{
    obj(ref)->refs.fetch_add(1);
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    CFObject* o = obj(ref);
    // Bundles return before their count changes, so releasing a bundle never frees it.
    if (o->kind == kBundle)
        return;
    // Only the call that takes the count from 1 to 0 deletes the object.
    if (o->refs.fetch_sub(1) == 1)
        delete o;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    // Identical pointers are equal before any check. Arrays, dictionaries and bundles fall to the
    // default case, so each is equal only to itself.
    if (a == b)
        return 1;
    CFObject* x = obj(a);
    CFObject* y = obj(b);
    if (x->kind != y->kind)
        return 0;
    switch (x->kind)
    {
    case kString: return static_cast<CFStringObj*>(x)->utf8 == static_cast<CFStringObj*>(y)->utf8;
    case kNumber:
    {
        auto* m = static_cast<CFNumberObj*>(x);
        auto* n = static_cast<CFNumberObj*>(y);
        // If either side is a float, both are compared as doubles, so the integer 2 equals the
        // float 2.0. Two integers compare exactly as 64-bit values.
        return m->isFloat || n->isFloat ? (m->isFloat ? m->f : double(m->i)) == (n->isFloat ? n->f : double(n->i)) : m->i == n->i;
    }
    case kData: return static_cast<CFDataObj*>(x)->bytes == static_cast<CFDataObj*>(y)->bytes;
    case kURL: return static_cast<CFURLObj*>(x)->path == static_cast<CFURLObj*>(y)->path;
    default: return 0;
    }
}

// Strings hash with 64-bit FNV-1a over their UTF-8 bytes, so equal strings hash alike. Numbers
// hash their integer field, and every other kind hashes its address.
CFHashCode CFHash(CFTypeRef ref)
{
    CFObject* o = obj(ref);
    if (o->kind == kString)
    {
        CFHashCode h = 1469598103934665603ull;
        for (unsigned char c : static_cast<CFStringObj*>(o)->utf8)
            h = (h ^ c) * 1099511628211ull;
        return h;
    }
    if (o->kind == kNumber)
        return static_cast<CFHashCode>(static_cast<CFNumberObj*>(o)->i);
    return reinterpret_cast<CFHashCode>(ref);
}

CFTypeRef CFCopyDescription(CFTypeRef ref)
{
    CFObject* o = obj(ref);
    char buf[64];
    switch (o->kind)
    {
    case kString: return makeString(static_cast<CFStringObj*>(o)->utf8);
    case kNumber:
    {
        auto* n = static_cast<CFNumberObj*>(o);
        if (n->isFloat)
            std::snprintf(buf, sizeof buf, "%g", n->f);
        else
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n->i));
        return makeString(buf);
    }
    default: std::snprintf(buf, sizeof buf, "<CFType %d %p>", o->kind, ref); return makeString(buf);
    }
}

void* CFAllocatorAllocate(CFAllocatorRef, CFIndex size, CFOptionFlags)
{
    // A size of zero or less gives null without calling malloc. countAllocation ignores null, so
    // such calls leave liveAllocatorBlocks unchanged.
    void* block = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    countAllocation(block, +1);
    return block;
}

void CFAllocatorDeallocate(CFAllocatorRef, void* ptr) { countAllocation(ptr, -1); std::free(ptr); }

// The capacity is ignored and the vector grows as needed. With a null table, the zeroed cb stores
// values exactly as given.
CFTypeRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks)
{
    auto* a = new CFArrayObj;
    if (callBacks != nullptr)
        a->cb = *callBacks;
    return a;
}

void CFArrayAppendValue(CFTypeRef array, const void* value)
{
    auto* a = as<CFArrayObj>(array, kArray);
    // Whatever the retain callback answers is what gets stored.
    a->values.push_back(a->cb.retain ? a->cb.retain(nullptr, value) : value);
}

CFIndex CFArrayGetCount(CFTypeRef array) { return static_cast<CFIndex>(as<CFArrayObj>(array, kArray)->values.size()); }
// vector::at throws std::out_of_range for an index outside 0 to count-1.
const void* CFArrayGetValueAtIndex(CFTypeRef array, CFIndex i) { return as<CFArrayObj>(array, kArray)->values.at(static_cast<size_t>(i)); }
void CFArrayRemoveValueAtIndex(CFTypeRef array, CFIndex i)
{
    auto* a = as<CFArrayObj>(array, kArray);
    const void* v = a->values.at(static_cast<size_t>(i));
    // The value is erased before its release callback runs, so the callback sees an array that no
    // longer holds it.
    a->values.erase(a->values.begin() + i);
    if (a->cb.release)
        a->cb.release(nullptr, v);
}

// A null table leaves that side's callbacks zeroed. Keys then match only by identity, and nothing
// is retained or released.
CFTypeRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                    const CFDictionaryValueCallBacks* valueCallBacks)
{
    auto* d = new CFDictionaryObj;
    if (keyCallBacks != nullptr)
        d->kcb = *keyCallBacks;
    if (valueCallBacks != nullptr)
        d->vcb = *valueCallBacks;
    return d;
}

// Scans in insertion order. It answers null both for a missing key and for a key whose stored
// value is null.
const void* CFDictionaryGetValue(CFTypeRef dict, const void* key)
{
    auto* d = as<CFDictionaryObj>(dict, kDictionary);
    for (auto& e : d->entries)
        if (equalKeys(d, e.first, key))
            return e.second;
    return nullptr;
}

void CFDictionarySetValue(CFTypeRef dict, const void* key, const void* value)
{
    auto* d = as<CFDictionaryObj>(dict, kDictionary);
    // The new value is retained before the old one is released. Setting a key to the value it
    // already holds therefore never lets that value's count reach zero in between.
    const void* v = d->vcb.retain ? d->vcb.retain(nullptr, value) : value;
    for (auto& e : d->entries)
        if (equalKeys(d, e.first, key))
        {
            const void* old = e.second;
            e.second = v;
            if (d->vcb.release)
                d->vcb.release(nullptr, old);
            return;
        }
    // Only a new entry retains its key. Replacing a value keeps the key that was first stored.
    d->entries.push_back({d->kcb.retain ? d->kcb.retain(nullptr, key) : key, v});
}

void CFDictionaryRemoveValue(CFTypeRef dict, const void* key)
{
    auto* d = as<CFDictionaryObj>(dict, kDictionary);
    for (size_t i = 0; i < d->entries.size(); ++i)
        if (equalKeys(d, d->entries[i].first, key))
        {
            // The entry is copied because erase invalidates the reference. Both callbacks then run
            // on the copy after the entry is gone. A missing key does nothing.
            auto e = d->entries[i];
            d->entries.erase(d->entries.begin() + static_cast<long>(i));
            if (d->kcb.release)
                d->kcb.release(nullptr, e.first);
            if (d->vcb.release)
                d->vcb.release(nullptr, e.second);
            return;
        }
}

CFIndex CFDictionaryGetCount(CFTypeRef dict) { return static_cast<CFIndex>(as<CFDictionaryObj>(dict, kDictionary)->entries.size()); }

CFTypeRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding)
{
    // A null text gives null. The encoding is ignored, and the bytes are kept as given.
    return text ? makeString(text) : nullptr;
}

CFIndex CFStringGetLength(CFTypeRef string)
{
    // UTF-16 code units of the UTF-8 text.
    CFIndex n = 0;
    const std::string& s = as<CFStringObj>(string, kString)->utf8;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        // Continuation bytes (10xxxxxx) are skipped, and a four-byte lead (0xF0 and up) counts two
        // units for its surrogate pair. So "aé" (61 C3 A9) counts 2, and F0 9F 98 80 also counts
        // 2.
        if ((c & 0xC0) != 0x80)
            n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

Boolean CFStringGetCString(CFTypeRef string, char* buffer, CFIndex bufferSize, CFStringEncoding)
{
    const std::string& s = as<CFStringObj>(string, kString)->utf8;
    // The buffer must hold the text and its terminator, so "abc" needs bufferSize 4 or more. A
    // smaller buffer is left untouched and 0 is answered.
    if (buffer == nullptr || bufferSize <= static_cast<CFIndex>(s.size()))
        return 0;
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 1;
}

CFTypeRef CFStringCreateCopy(CFAllocatorRef, CFTypeRef string) { return makeString(as<CFStringObj>(string, kString)->utf8); }

CFIndex CFStringCompare(CFTypeRef a, CFTypeRef b, CFOptionFlags flags)
{
    std::string x = as<CFStringObj>(a, kString)->utf8, y = as<CFStringObj>(b, kString)->utf8;
    // Lowers ASCII letters in both copies before a byte-wise compare. For example, "a" against "B"
    // gives 1 without the flag and -1 with it.
    if (flags & 1) // kCFCompareCaseInsensitive
    {
        for (char& c : x)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : y)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const int r = x.compare(y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// %@ takes a CF object (its description); the other conversions are the C library's.
CFTypeRef CFStringCreateWithFormat(CFAllocatorRef, CFTypeRef, CFTypeRef format, ...)
{
    const std::string f = as<CFStringObj>(format, kString)->utf8;
    std::string out;
    va_list ap;
    va_start(ap, format);
    for (size_t i = 0; i < f.size(); ++i)
    {
        if (f[i] != '%')
        {
            out += f[i];
            continue;
        }
        // Flag, width, precision and length characters are skipped to reach the conversion letter.
        // A format that ends inside a directive stops the output there.
        size_t j = i + 1;
        while (j < f.size() && std::strchr("0123456789.-+ #lhzq", f[j]) != nullptr)
            ++j;
        if (j >= f.size())
            break;
        // Holds the whole directive from '%' through the letter, such as "%5.2f", which is handed
        // to snprintf as its own format.
        std::string conversionText = f.substr(i, j - i + 1);
        const char conv = f[j];
        char buf[128] = {};
        // An l, q or z anywhere in the directive makes the argument read as long, so "%zu" takes a
        // long while "%d" takes an int.
        const bool isLong = conversionText.find('l') != std::string::npos || conversionText.find('q') != std::string::npos || conversionText.find('z') != std::string::npos;
        switch (conv)
        {
        case '%': out += '%'; break;
        case '@':
        {
            // The description is a fresh string, released right after its text is appended. A
            // number 3 adds "3", and a string adds its own text.
            CFTypeRef d = CFCopyDescription(va_arg(ap, CFTypeRef));
            out += as<CFStringObj>(d, kString)->utf8;
            CFRelease(d);
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'c':
            if (isLong)
                std::snprintf(buf, sizeof buf, conversionText.c_str(), va_arg(ap, long));
            else
                std::snprintf(buf, sizeof buf, conversionText.c_str(), va_arg(ap, int));
            out += buf;
            break;
        case 'f': case 'g': case 'e': case 'F': case 'G': case 'E':
            std::snprintf(buf, sizeof buf, conversionText.c_str(), va_arg(ap, double));
            out += buf;
            break;
        // The C string is appended whole, so any width or precision in the directive is not
        // applied.
        case 's': out += va_arg(ap, const char*); break;
        case 'p': std::snprintf(buf, sizeof buf, "%p", va_arg(ap, void*)); out += buf; break;
        // An unknown letter copies the directive unchanged and consumes no argument, so "%k" stays
        // "%k".
        default: out += conversionText; break;
        }
        // Resumes at the letter, and the loop's ++i moves past it.
        i = j;
    }
    va_end(ap);
    return makeString(out);
}

CFTypeRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length)
{
    auto* d = new CFDataObj;
    // With a length of zero or less the data stays empty, and bytes is never read.
    if (length > 0)
        d->bytes.assign(bytes, bytes + length);
    return d;
}
CFIndex CFDataGetLength(CFTypeRef data) { return static_cast<CFIndex>(as<CFDataObj>(data, kData)->bytes.size()); }
const uint8_t* CFDataGetBytePtr(CFTypeRef data)
{
    auto* d = as<CFDataObj>(data, kData);
    // Empty data answers null rather than a pointer into an empty vector.
    return d->bytes.empty() ? nullptr : d->bytes.data();
}

// CFNumberType: SInt8 1, SInt16 2, SInt32 3, SInt64 4, Float32 5, Float64 6, Char 7, Short 8, Int 9,
// Long 10, LongLong 11, Float 12, Double 13, CFIndex 14, NSInteger 15, CGFloat 16.
CFTypeRef CFNumberCreate(CFAllocatorRef, CFIndex type, const void* value)
{
    auto* n = new CFNumberObj;
    switch (type)
    {
    case 1: case 7: n->i = *static_cast<const int8_t*>(value); break;
    case 2: case 8: n->i = *static_cast<const int16_t*>(value); break;
    case 3: case 9: n->i = *static_cast<const int32_t*>(value); break;
    case 4: case 10: case 11: case 14: case 15: n->i = *static_cast<const int64_t*>(value); break;
    case 5: case 12: n->isFloat = true; n->f = *static_cast<const float*>(value); break;
    case 6: case 13: case 16: n->isFloat = true; n->f = *static_cast<const double*>(value); break;
    // An unknown type deletes the half-made object and answers null.
    default: delete n; return nullptr;
    }
    return n;
}

Boolean CFNumberGetValue(CFTypeRef number, CFIndex type, void* value)
{
    auto* n = as<CFNumberObj>(number, kNumber);
    // The stored value is converted both ways up front. Each case then answers whether the write
    // lost nothing.
    const int64_t i = n->isFloat ? static_cast<int64_t>(n->f) : n->i;
    const double f = n->isFloat ? n->f : static_cast<double>(n->i);
    switch (type)
    {
    // Storing 300 as an 8-bit type writes 44 and answers 0. A float read as any integer type is
    // truncated and answers 0.
    case 1: case 7: *static_cast<int8_t*>(value) = static_cast<int8_t>(i); return i == static_cast<int8_t>(i) && !n->isFloat;
    case 2: case 8: *static_cast<int16_t*>(value) = static_cast<int16_t>(i); return i == static_cast<int16_t>(i) && !n->isFloat;
    case 3: case 9: *static_cast<int32_t*>(value) = static_cast<int32_t>(i); return i == static_cast<int32_t>(i) && !n->isFloat;
    case 4: case 10: case 11: case 14: case 15: *static_cast<int64_t*>(value) = i; return !n->isFloat;
    // The float case succeeds only for a float number, while the double case always succeeds.
    case 5: case 12: *static_cast<float*>(value) = static_cast<float>(f); return n->isFloat;
    case 6: case 13: case 16: *static_cast<double*>(value) = f; return 1;
    default: return 0;
    }
}

// Creates the default main bundle on the first call, unless addBundle has registered one under the
// empty identifier.
CFTypeRef CFBundleGetMainBundle() { return bundleFor(""); }
CFTypeRef CFBundleGetBundleWithIdentifier(CFTypeRef identifier)
{
    return identifier ? bundleFor(as<CFStringObj>(identifier, kString)->utf8) : nullptr;
}
// Each call makes a new URL with one reference, which belongs to the caller.
CFTypeRef CFBundleCopyBundleURL(CFTypeRef bundle)
{
    auto* u = new CFURLObj;
    u->path = as<CFBundleObj>(bundle, kBundle)->folder;
    return u;
}
CFTypeRef CFBundleCopyResourcesDirectoryURL(CFTypeRef bundle)
{
    auto* u = new CFURLObj;
    u->path = as<CFBundleObj>(bundle, kBundle)->folder + "/Contents/Resources";
    return u;
}
Boolean CFURLGetFileSystemRepresentation(CFTypeRef url, Boolean, uint8_t* buffer, CFIndex maxLength)
{
    const std::string& p = as<CFURLObj>(url, kURL)->path;
    // The resolve flag is ignored. The path and its terminator must fit in maxLength.
    if (buffer == nullptr || maxLength <= static_cast<CFIndex>(p.size()))
        return 0;
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    return 1;
}

} // extern "C"

namespace {
// Without an equal callback, only identical pointers match, so two equal strings used as keys
// become separate entries.
bool equalKeys(const CFDictionaryObj* d, const void* a, const void* b)
{
    if (a == b)
        return true;
    return d->kcb.equal ? d->kcb.equal(a, b) != 0 : false;
}
} // namespace

namespace standin::corefoundation {

long liveObjects() { return live.load(); }
// Aborts like every other entry point if the pointer is not a live object.
long retainCountOf(const void* object) { return obj(object)->refs.load(); }
void addBundle(const std::string& identifier, const std::string& folder)
{
    std::lock_guard<std::mutex> g(bundleLock);
    // An existing bundle gets its folder replaced in place, so a main bundle already handed out
    // sees the new folder.
    CFBundleObj*& b = bundles[identifier];
    if (b == nullptr)
        b = new CFBundleObj;
    b->folder = folder;
}

} // namespace standin::corefoundation

// Object kinds and string sizes, and the blocks of the default allocator still given out.

namespace {
std::atomic<long> allocatorBlocks{0};
// Null blocks, from zero-size requests or from freeing null, are not counted.
void countAllocation(const void* block, int change)
{
    if (block != nullptr)
        allocatorBlocks += change;
}
} // namespace

extern "C" {

typedef unsigned long CFTypeID;
// The kind doubles as the type ID, so these answers match the GetTypeID functions below.
CFTypeID CFGetTypeID(CFTypeRef ref) { return static_cast<CFTypeID>(obj(ref)->kind); }
CFTypeID CFStringGetTypeID() { return kString; }
CFTypeID CFNumberGetTypeID() { return kNumber; }
CFTypeID CFDataGetTypeID() { return kData; }
CFTypeID CFDictionaryGetTypeID() { return kDictionary; }

// UTF-8 takes at most three bytes per UTF-16 unit (four per surrogate pair); kCFNotFound on overflow.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    // The encoding tested here gets three bytes per unit and any other encoding gets four, so a
    // length of 10 gives 30 or 40.
    const CFIndex perUnit = encoding == 0x08000100u ? 3 : 4;
    // Negative lengths, and lengths whose product would exceed the largest CFIndex, answer -1
    // instead of wrapping.
    if (length < 0 || length > 0x7FFFFFFFFFFFFFFFl / perUnit)
        return -1;
    return length * perUnit;
}

} // extern "C"

namespace standin::corefoundation {
long liveAllocatorBlocks() { return allocatorBlocks.load(); }
// Points into the array object itself, so it stays valid only while the array lives.
const void* arrayCallBacks(const void* array) { return &as<CFArrayObj>(array, kArray)->cb; }
} // namespace standin::corefoundation
