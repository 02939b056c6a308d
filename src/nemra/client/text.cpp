/*
 * Bounded copy of text into a fixed field: the text stops at its length, its first zero byte or
 * the field's room.
 */
#include "nemra/client/text.h"

#include <cstring>

namespace nemra {

size_t copyText(char* field, size_t fieldSize, const char* text, size_t length, TextFill fill) noexcept
{
    if (field == nullptr || fieldSize == 0)
        return 0;
    // A terminated field keeps one byte for the zero; for example, fieldSize 8 gives room 7.
    const size_t room = fill == TextFill::terminated ? fieldSize - 1 : fieldSize;
    size_t n = 0;
    if (text != nullptr)
        while (n < room && n < length && text[n] != '\0')
            ++n;
    if (n > 0)
        std::memcpy(field, text, n);
    if (fill == TextFill::terminated)
        field[n] = '\0';
    else
        std::memset(field + n, 0, fieldSize - n);
    return n;
}

} // namespace nemra
