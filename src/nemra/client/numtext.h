#pragma once
// Number texts that do not change with the process's locale: a host running under a locale with a
// decimal comma must still show "0.5" and read "0.5", on every platform alike.

#include <cstddef>

namespace nemra {

// Formats value with a one-conversion "%W.Pf"-style format into buffer (at most size - 1 bytes and
// a terminator when size >= 1, like snprintf), with '.' as the decimal point whatever the locale.
// Infinities print as the C library prints them ("-inf"). A value that rounds to zero prints as zero
// does, without a minus sign ("0.0" for -0.04 with "%2.1f"); the value itself is not changed.
void formatRealText(const char* format, double value, char* buffer, size_t size) noexcept;

// Replaces the locale's decimal point (one or more bytes between the integer digits and the
// fraction digits) in a text that printf made from "%f" by '.'. Texts without one stay as they are.
void useDotAsDecimalPoint(char* text) noexcept;

// Reads a decimal integer as the C library's "%d" conversion does: leading white space, an optional
// sign, then digits; the rest of the text is ignored. Values beyond 32 bits saturate.
// False when no digit is found.
bool parseIntegerText(const char* text, int& value) noexcept;

// Reads a number into a 32-bit float as the C library's "%f" conversion does in the "C" locale:
// leading white space, an optional sign, then decimal digits with an optional '.' and exponent,
// a hexadecimal number ("0x1.8p3"), "inf"/"infinity" or "nan" in any case; the rest of the text is
// ignored. False when no number is found.
bool parseRealText(const char* text, float& value) noexcept;

} // namespace nemra
