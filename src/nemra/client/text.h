#pragma once
// Immutable text held as (length, pointer) and never freed: names, labels and the plug-in's
// description point at string literals that live as long as the library.

#include <cstddef>
#include <cstring>

namespace nemra {

struct TextRef
{
    size_t length = 0;
    const char* ptr = "";

    constexpr TextRef() noexcept = default;
    constexpr TextRef(const char* s, size_t n) noexcept : length(n), ptr(s) {}
    // From a zero-terminated text; ptr then stays zero-terminated for callers that need a C string.
    constexpr TextRef(const char* s) noexcept : length(s != nullptr ? lengthOf(s) : 0), ptr(s != nullptr ? s : "") {}

    // True when the text equals the zero-terminated s byte for byte (case and length must match).
    bool equals(const char* s) const noexcept
    {
        return s != nullptr && std::strlen(s) == length && std::memcmp(s, ptr, length) == 0;
    }

private:
    static constexpr size_t lengthOf(const char* s) noexcept
    {
        size_t n = 0;
        while (s[n] != '\0')
            ++n;
        return n;
    }
};

} // namespace nemra
