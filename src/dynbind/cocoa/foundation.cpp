/*
 * Builds NSStrings from UTF-16 text by copying it into a terminated heap buffer that lasts only
 * for the send.
 */
#include "dynbind/cocoa/foundation.h"

#include <cstdlib>
#include <cstring>

#include "nemra/core/nogc.h"

namespace dynbind {

NSString NSString::stringWith(const char16_t* text, size_t length) noexcept
{
    Class cls = getClass("NSString");
    // Empty input sends a static one-unit buffer, so text is not read in this case.
    if (length == 0)
    {
        static const char16_t empty[1] = {0};
        return {sendMessage<id>(cls, "stringWithCharacters:length:", empty, NSUInteger(0))};
    }
    // For length 3, this allocates 8 bytes, copies 6 and writes the terminator at index 3.
    auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (copy == nullptr)
        nemra::onOutOfMemory();
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    NSString s{sendMessage<id>(cls, "stringWithCharacters:length:", static_cast<const char16_t*>(copy), NSUInteger(length))};
    std::free(copy);
    return s;
}

} // namespace dynbind
