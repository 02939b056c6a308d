#pragma once
// Test controls of the CoreServices stand-in: the Component Manager's table of open instances and
// the calls it makes into a component's entry (the AudioUnit stand-in's calls go through it).

#include <cstdint>
#include <initializer_list>

namespace standin::coreservices {

// A component's entry: (parameter block, instance storage) -> status.
using ComponentEntry = int32_t (*)(const uint8_t* block, void* storage);

// Records which component entry serves an instance (as opening it through the Component Manager
// does); null forgets the instance as closeInstance does.
void registerInstance(const void* instance, ComponentEntry entry);

// Forgets everything the Component Manager knows of an instance: its entry, its storage and its
// description, as closing a component ends its instance. A later instance record at the same address
// starts with no storage.
void closeInstance(const void* instance);

// Calls the instance's entry with the block a 64-bit Component Manager builds: flags 0, the size of
// the parameters, the selector, the instance at byte 8 and the words from byte 16; the storage is the
// instance's. An instance that was never registered answers badComponentInstance (0x80008001).
int32_t callInstance(const void* instance, int16_t what, std::initializer_list<uint64_t> words);

} // namespace standin::coreservices
