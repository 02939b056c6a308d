#pragma once
// Test controls of the Core Foundation stand-in.

#include <string>

namespace standin::corefoundation {

// Core Foundation objects alive (strings, numbers, data, arrays, dictionaries, URLs).
long liveObjects();
long retainCountOf(const void* object);
// Registers a bundle that CFBundleGetBundleWithIdentifier finds; the main bundle's folder is set the
// same way with an empty identifier.
void addBundle(const std::string& identifier, const std::string& folder);

// Blocks given out by CFAllocatorAllocate and not yet given back.
long liveAllocatorBlocks();
// The callback table an array was made with (Apple's CFArrayCallBacks layout), as the framework
// calls it to describe or compare elements.
const void* arrayCallBacks(const void* array);

} // namespace standin::corefoundation
