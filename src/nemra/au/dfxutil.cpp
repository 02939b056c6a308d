/*
 * Stores numbers, UTF-8 texts and byte blocks in a Core Foundation dictionary and reads them back
 * with a check of their type. Each put builds a new CF value and hands it to put, which sets it
 * under a temporary key and releases its own reference. Each get goes through valueOfKind, which
 * gives null for a missing key or a value of another type. copyStringUTF8 turns a CFString into a
 * zero-terminated UTF-8 buffer; getStrFromDict uses it for dictionary strings, and it also serves
 * strings that come straight from the host.
 */
#include "nemra/au/dfxutil.h"

#include <cstring>

namespace nemra::au {

using namespace dynbind;

namespace {

// The key as a CFString for the time of one call.
class Key
{
public:
    // The string is null when creation fails, for example on text that is not valid UTF-8, so
    // every user checks get() first.
    explicit Key(const char* text) noexcept : _string(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)) {}
    ~Key() noexcept
    {
        if (_string != nullptr)
            CFRelease(_string);
    }
    // Copying is deleted because two copies would each release the same string.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    CFStringRef get() const noexcept { return _string; }

private:
    CFStringRef _string;
};

// Takes over the reference that the CF create call returned. The dictionary retains its own
// reference, so the release at the end leaves the dictionary as sole owner. When the key cannot be
// made, the value is still released, so nothing is set.
void put(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) noexcept
{
    // A null value means the CF create call failed, so nothing is set.
    if (value == nullptr)
        return;
    Key k(key);
    if (k.get() != nullptr)
        CFDictionarySetValue(dict, k.get(), value);
    CFRelease(value);
}

// The value under the key when it is of the given kind, else null.
CFTypeRef valueOfKind(CFDictionaryRef dict, const char* key, CFTypeID kind) noexcept
{
    Key k(key);
    if (k.get() == nullptr)
        return nullptr;
    // Under the Get rule the result is not retained; it stays valid only while the dictionary
    // holds it.
    CFTypeRef value = CFDictionaryGetValue(dict, k.get());
    if (value == nullptr || CFGetTypeID(value) != kind)
        return nullptr;
    return value;
}

} // namespace

void putNumberInDict(CFMutableDictionaryRef dict, const char* key, CFNumberType type, const void* value) noexcept
{
    put(dict, key, CFNumberCreate(nullptr, type, value));
}

void putStrInDict(CFMutableDictionaryRef dict, const char* key, const char* text) noexcept
{
    put(dict, key, CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

void putDataInDict(CFMutableDictionaryRef dict, const char* key, const uint8_t* bytes, size_t length) noexcept
{
    put(dict, key, CFDataCreate(nullptr, bytes, static_cast<CFIndex>(length)));
}

bool getNumberFromDict(CFDictionaryRef dict, const char* key, CFNumberType type, void* value) noexcept
{
    CFTypeRef number = valueOfKind(dict, key, CFNumberGetTypeID());
    return number != nullptr && CFNumberGetValue(static_cast<CFNumberRef>(number), type, value) != 0;
}

bool getStrFromDict(CFDictionaryRef dict, const char* key, Vec<char>& text) noexcept
{
    // Cleared first so that every false return leaves the text empty.
    text.clear();
    CFTypeRef string = valueOfKind(dict, key, CFStringGetTypeID());
    return string != nullptr && copyStringUTF8(static_cast<CFStringRef>(string), text);
}

bool getDataFromDict(CFDictionaryRef dict, const char* key, Vec<uint8_t>& bytes) noexcept
{
    bytes.clear();
    CFTypeRef data = valueOfKind(dict, key, CFDataGetTypeID());
    if (data == nullptr)
        return false;
    const CFIndex length = CFDataGetLength(static_cast<CFDataRef>(data));
    const UInt8* source = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    // An empty CFData still returns true, with an empty vector; the length check keeps memcpy away
    // from a null source.
    if (length > 0 && source != nullptr)
    {
        bytes.resize(static_cast<size_t>(length));
        std::memcpy(bytes.ptr(), source, static_cast<size_t>(length));
    }
    return true;
}

bool copyStringUTF8(CFStringRef string, Vec<char>& text) noexcept
{
    text.clear();
    if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID())
        return false;
    // Sized for the longest UTF-8 form of the string's UTF-16 units, plus the terminator.
    const CFIndex most = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
    // A negative size is CF's not-found result when the length overflows, so the string is
    // refused.
    if (most < 0)
        return false;
    // The added byte holds the terminator that CFStringGetCString writes.
    text.resize(static_cast<size_t>(most) + 1);
    if (CFStringGetCString(string, text.ptr(), static_cast<CFIndex>(text.length()), kCFStringEncodingUTF8) == 0)
    {
        text.clear();
        return false;
    }
    // Shrinks to the bytes actually written plus the terminator, so "abc" ends with length 4, as
    // the header promises.
    text.resize(std::strlen(text.ptr()) + 1);
    return true;
}

} // namespace nemra::au
