#pragma once
// The stand-in host's side of state and presets: the Core Foundation calls a host makes on the
// property lists and preset arrays a unit hands over (declared here from Apple's published
// signatures, host side), and registering the component description the host opened an instance
// with, as the Component Manager knows it.

#include <cstdint>
#include <string>

#include "auhost.h"
#include "coreservices/coreservicesstandin.h"

extern "C" {
const void* CFRetain(const void*);
void CFRelease(const void*);
unsigned char CFEqual(const void*, const void*);
unsigned long CFHash(const void*);
const void* CFCopyDescription(const void*);
unsigned long CFGetTypeID(const void*);
unsigned long CFStringGetTypeID();
unsigned long CFNumberGetTypeID();
unsigned long CFDataGetTypeID();
const void* CFDictionaryCreateMutable(const void*, long, const void*, const void*);
const void* CFDictionaryGetValue(const void*, const void*);
void CFDictionarySetValue(const void*, const void*, const void*);
void CFDictionaryRemoveValue(const void*, const void*);
long CFDictionaryGetCount(const void*);
const void* CFStringCreateWithCString(const void*, const char*, uint32_t);
long CFStringGetLength(const void*);
unsigned char CFStringGetCString(const void*, char*, long, uint32_t);
const void* CFNumberCreate(const void*, long, const void*);
unsigned char CFNumberGetValue(const void*, long, void*);
const void* CFDataCreate(const void*, const uint8_t*, long);
long CFDataGetLength(const void*);
const uint8_t* CFDataGetBytePtr(const void*);
long CFArrayGetCount(const void*);
const void* CFArrayGetValueAtIndex(const void*, long);
}

namespace auhost {

constexpr uint32_t kUTF8 = 0x08000100;
constexpr long kSInt32 = 3;

// A four-character code, first byte most significant.
inline uint32_t fourCC(const char code[4])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

// An effect ('aufx') of the subtype and manufacturer the component's resource names.
inline void registerEffect(Host& host, const char subtype[4], const char manufacturer[4])
{
    standin::coreservices::registerComponent(host.instance(), 0x61756678u, fourCC(subtype), fourCC(manufacturer));
}

// Retain and release for the dictionaries the host makes, as Apple's CFType tables do.
inline const void* hostRetain(const void*, const void* v) { return CFRetain(v); }
inline void hostRelease(const void*, const void* v) { CFRelease(v); }
struct HostKeyCallBacks
{
    long version = 0;
    const void* (*retain)(const void*, const void*) = &hostRetain;
    void (*release)(const void*, const void*) = &hostRelease;
    const void* (*copyDescription)(const void*) = &CFCopyDescription;
    unsigned char (*equal)(const void*, const void*) = &CFEqual;
    unsigned long (*hash)(const void*) = &CFHash;
};
inline const void* makeDictionary()
{
    static const HostKeyCallBacks callbacks;
    return CFDictionaryCreateMutable(nullptr, 0, &callbacks, &callbacks); // the value table is a prefix
}

// A CF string owned by the caller's scope.
class String
{
public:
    explicit String(const char* text) : _s(CFStringCreateWithCString(nullptr, text, kUTF8)) {}
    ~String() { CFRelease(_s); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    const void* get() const { return _s; }

private:
    const void* _s;
};

inline std::string text(const void* string)
{
    std::string out(static_cast<size_t>(CFStringGetLength(string)) * 3 + 1, '\0');
    if (!CFStringGetCString(string, out.data(), static_cast<long>(out.size()), kUTF8))
        return "<not convertible>";
    out.resize(out.find('\0'));
    return out;
}

inline void setValue(const void* dict, const char* key, const void* value)
{
    String k(key);
    CFDictionarySetValue(dict, k.get(), value);
    CFRelease(value);
}
inline const void* value(const void* dict, const char* key)
{
    String k(key);
    return CFDictionaryGetValue(dict, k.get());
}
inline void removeValue(const void* dict, const char* key)
{
    String k(key);
    CFDictionaryRemoveValue(dict, k.get());
}

} // namespace auhost
