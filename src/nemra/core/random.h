#pragma once
// Random version-4 UUIDs, to make the names of classes registered at run time unique.

#include <cstdint>

namespace nemra {

// 16 bytes in the order of the text form (byte 0 is written first).
struct UUID
{
    uint8_t bytes[16];
};

// A new random version-4 UUID. The generator is seeded from the time-stamp counter on first use.
UUID generateRandomUUID() noexcept;

// Writes the prefix (null: none), then the 36 characters of a new UUID's text form, then a zero.
// The buffer must hold at least prefix length + 37 characters.
void generateNullTerminatedRandomUUID(char* buffer, const char* prefix) noexcept;
void generateNullTerminatedRandomUUID(char16_t* buffer, const char16_t* prefix) noexcept;
void generateNullTerminatedRandomUUID(wchar_t* buffer, const wchar_t* prefix) noexcept;

// The 36-character lower-case text form of a UUID, followed by a zero.
void uuidToText(const UUID& uuid, char text[37]) noexcept;

// Tests only: reseeds the generator as if the time-stamp counter's low word were the given value.
void seedRandomUUIDForTesting(uint32_t timeStampWord) noexcept;

} // namespace nemra
