#pragma once
// Immutable text held as (length, pointer) and never freed: names, labels and the plug-in's
// description point at string literals that live as long as the library. And the one bounded copy
// of text into a fixed field that every format uses.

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

// How copyText ends a field.
enum class TextFill
{
    // At most fieldSize - 1 bytes, then a zero byte; bytes after it are left as they were.
    terminated,
    // At most fieldSize bytes and zeros up to the end of the field, as strncpy does: a text that fills
    // the field has no terminator (VST3's fixed class-info fields are read this way).
    zeroFilled,
};

// Copies text into a field of fieldSize bytes and returns the number of text bytes copied. The text
// ends at its length or at its first zero byte; a null text reads as empty. A field of 0 bytes is
// left untouched.
size_t copyText(char* field, size_t fieldSize, const char* text, size_t length,
                TextFill fill = TextFill::terminated) noexcept;

inline size_t copyText(char* field, size_t fieldSize, const TextRef& text,
                       TextFill fill = TextFill::terminated) noexcept
{
    return copyText(field, fieldSize, text.ptr, text.length, fill);
}

} // namespace nemra
