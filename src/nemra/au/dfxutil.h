#pragma once
// Property-list dictionary helpers for the class-info state: put and get numbers, texts and bytes
// under CFString keys (each key made from UTF-8 and released after use).
//
// Every read checks that the value is of the expected kind: a dictionary comes from the host (often
// from a preset file), and a value of another kind read as the expected one would crash the host.

#include <cstddef>
#include <cstdint>

#include "dynbind/carbon/corefoundation.h"
#include "nemra/core/vec.h"

namespace nemra::au {

// Control threads. Nothing is set when a CF object cannot be made.
void putNumberInDict(dynbind::CFMutableDictionaryRef dict, const char* key, dynbind::CFNumberType type,
                     const void* value) noexcept;
void putStrInDict(dynbind::CFMutableDictionaryRef dict, const char* key, const char* text) noexcept;
void putDataInDict(dynbind::CFMutableDictionaryRef dict, const char* key, const uint8_t* bytes, size_t length) noexcept;

// False when the key is absent, holds another kind of object, or (numbers) does not convert to the
// type without loss.
bool getNumberFromDict(dynbind::CFDictionaryRef dict, const char* key, dynbind::CFNumberType type, void* value) noexcept;
// The text in UTF-8, zero-terminated (the terminator is counted in the length). False as above, or
// when the string does not convert to UTF-8.
bool getStrFromDict(dynbind::CFDictionaryRef dict, const char* key, Vec<char>& text) noexcept;
// A copy of the bytes. False as above.
bool getDataFromDict(dynbind::CFDictionaryRef dict, const char* key, Vec<uint8_t>& bytes) noexcept;

// A host string in UTF-8, zero-terminated, in a buffer sized for the longest conversion. False for a
// null object, an object that is not a string, or a failed conversion; the text is then empty.
bool copyStringUTF8(dynbind::CFStringRef string, Vec<char>& text) noexcept;

} // namespace nemra::au
