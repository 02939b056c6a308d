/*
 * Makes version-4 UUIDs from one process-wide 32-bit xorshift state. nextOutput seeds that atomic
 * state on first use from a time stamp (the time-stamp counter on x86, the clock elsewhere), then
 * claims one value per call with a compare-and-swap loop. generateRandomUUID takes four values,
 * lowest byte first, and sets the version and variant bits. uuidToText renders the text form, and
 * writeUUIDText copies prefix and text into buffers of each character width.
 */
#include "nemra/core/random.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

namespace nemra {

namespace {

// 32-bit xorshift state, process-wide. 0 means not yet seeded: seeding never gives 0, and a step
// never leads from a non-zero state to 0.
std::atomic<uint32_t> gState{0};

uint32_t step(uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 15;
    return s;
}

uint32_t seededState(uint32_t x) noexcept
{
    // A zero result is forced to 1, because a xorshift step keeps 0 at 0 and 0 marks an unseeded
    // state.
    uint32_t s = 1812433253u * (x ^ (x >> 30)) + 1u;
    if (s == 0)
        s = 1;
    return step(s);
}

uint32_t timeStampWord() noexcept
{
#if defined(__i386__) || defined(__x86_64__)
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(std::time(nullptr));
#endif
}

// Returns the current state and moves to the next; concurrent callers each get their own outputs.
uint32_t nextOutput() noexcept
{
    uint32_t s = gState.load(std::memory_order_relaxed);
    if (s == 0)
    {
        const uint32_t seeded = seededState(timeStampWord());
        // When another thread seeds first, the failed exchange loads its state into s, so both
        // callers go on from one sequence.
        if (gState.compare_exchange_strong(s, seeded, std::memory_order_relaxed))
            s = seeded;
    }
    // On failure s is reloaded with the current state, so each returned value is claimed by
    // exactly one caller.
    while (!gState.compare_exchange_weak(s, step(s), std::memory_order_relaxed))
    {
    }
    return s;
}

template <class C>
void writeUUIDText(C* buffer, const C* prefix) noexcept
{
    if (prefix != nullptr)
    {
        while (*prefix != 0)
            *buffer++ = *prefix++;
    }
    char text[37];
    uuidToText(generateRandomUUID(), text);
    // All 37 characters are copied, the closing zero included, starting just past the prefix.
    for (int i = 0; i < 37; ++i)
        buffer[i] = static_cast<C>(text[i]);
}

} // namespace

UUID generateRandomUUID() noexcept
{
    UUID u;
    for (int w = 0; w < 4; ++w)
    {
        const uint32_t v = nextOutput();
        for (int b = 0; b < 4; ++b)
            u.bytes[4 * w + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40); // version 4
    return u;
}

void uuidToText(const UUID& uuid, char text[37]) noexcept
{
    static constexpr char kDigits[] = "0123456789abcdef";
    int n = 0;
    for (int i = 0; i < 16; ++i)
    {
        text[n++] = kDigits[uuid.bytes[i] >> 4];
        text[n++] = kDigits[uuid.bytes[i] & 0xF];
        // 32 hex digits plus 4 hyphens give the 36 characters, in groups of 8, 4, 4, 4 and 12; the
        // zero lands at index 36.
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text[n++] = '-';
    }
    text[n] = 0;
}

void generateNullTerminatedRandomUUID(char* buffer, const char* prefix) noexcept
{
    writeUUIDText(buffer, prefix);
}

void generateNullTerminatedRandomUUID(char16_t* buffer, const char16_t* prefix) noexcept
{
    writeUUIDText(buffer, prefix);
}

void generateNullTerminatedRandomUUID(wchar_t* buffer, const wchar_t* prefix) noexcept
{
    writeUUIDText(buffer, prefix);
}

void seedRandomUUIDForTesting(uint32_t timeStampWord) noexcept
{
    gState.store(seededState(timeStampWord), std::memory_order_relaxed);
}

} // namespace nemra
