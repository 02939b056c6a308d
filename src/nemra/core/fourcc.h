#pragma once
// Four-character codes, the identifiers of the host interfaces (Mac OSType, the VST2 magic, AAX and
// Audio Unit type, manufacturer and chunk IDs): four bytes read as one number, the first character in
// the most significant byte, so that "VstP" is 0x56737450 on every platform.

#include <cstddef>
#include <cstdint>

namespace nemra {

constexpr uint32_t fourCharCode(char a, char b, char c, char d) noexcept
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}

// From a field of four characters (PluginInfo's codes) or a literal of four ("Nemr").
template <size_t N>
constexpr uint32_t fourCharCode(const char (&code)[N]) noexcept
{
    static_assert(N == 4 || N == 5, "a four-character code has four characters");
    return fourCharCode(code[0], code[1], code[2], code[3]);
}

} // namespace nemra
