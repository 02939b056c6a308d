#pragma once
// Our own declarations of the component framework's basic binary interface: 16-byte identifiers,
// result codes, the unknown interface every host object starts with, and the way the plug-in calls a
// host object through its slot table. Host objects are built by Microsoft's compiler: a table pointer
// at offset 0, the object passed first, one slot per operation in declaration order. Only x86-64 is
// supported, where Windows and the native test build have one calling convention per platform and no
// stdcall decoration.

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 8, "the AAX client is built for x86-64 only");

namespace nemra::aax {

using ACFRESULT = int32_t;

// A 16-byte identifier as it lies in memory.
struct acfUID
{
    uint8_t bytes[16];

    bool operator==(const acfUID& o) const noexcept { return std::memcmp(bytes, o.bytes, 16) == 0; }
};
static_assert(sizeof(acfUID) == 16);
using acfIID = acfUID;
using acfCLSID = acfUID;

namespace detail {

constexpr uint8_t hexDigit(char c)
{
    return c >= '0' && c <= '9' ? uint8_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
         : throw "not a hexadecimal digit";
}

constexpr uint8_t hexByte(const char* s)
{
    return uint8_t(hexDigit(s[0]) << 4 | hexDigit(s[1]));
}

} // namespace detail

// An identifier from its published text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": the first three
// groups are stored least significant byte first, the last two byte by byte as written.
consteval acfUID uidFromText(const char (&text)[39])
{
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
        throw "not an identifier in text form";
    acfUID u{};
    for (int i = 0; i < 4; ++i)
        u.bytes[i] = detail::hexByte(text + 1 + 2 * (3 - i));
    for (int i = 0; i < 2; ++i)
        u.bytes[4 + i] = detail::hexByte(text + 10 + 2 * (1 - i));
    for (int i = 0; i < 2; ++i)
        u.bytes[6 + i] = detail::hexByte(text + 15 + 2 * (1 - i));
    for (int i = 0; i < 2; ++i)
        u.bytes[8 + i] = detail::hexByte(text + 20 + 2 * i);
    for (int i = 0; i < 6; ++i)
        u.bytes[10 + i] = detail::hexByte(text + 25 + 2 * i);
    return u;
}

// Results of the framework's own operations.
inline constexpr ACFRESULT ACF_OK = 0;
inline constexpr ACFRESULT ACF_E_NOINTERFACE = static_cast<ACFRESULT>(0x80000004u);

inline constexpr acfIID IID_IACFUnknown = uidFromText("{00000000-0000-0000-C000-000000000046}");
inline constexpr acfIID IID_IACFComponentFactory = uidFromText("{382B6A96-7FD0-11D6-BCFE-00306542A024}");
inline constexpr acfIID IID_IACFPluginDefinition = uidFromText("{00EEF015-7FD0-11D6-8485-00306542A024}");

// Any object of the other side: its first word is the address of its slot table.
struct IACFUnknown
{
    const void* const* vtbl;
};

// The three operations every interface starts with, as the plug-in's own objects lay them out.
struct IACFUnknownVtbl
{
    ACFRESULT (*QueryInterface)(IACFUnknown* self, const acfIID& iid, void** out) noexcept;
    uint32_t (*AddRef)(IACFUnknown* self) noexcept;
    uint32_t (*Release)(IACFUnknown* self) noexcept;
};
static_assert(offsetof(IACFUnknownVtbl, QueryInterface) == 0 * sizeof(void*));
static_assert(offsetof(IACFUnknownVtbl, AddRef) == 1 * sizeof(void*));
static_assert(offsetof(IACFUnknownVtbl, Release) == 2 * sizeof(void*));

// Calls slot `slot` of a host object with the object first. The caller names the result type and
// passes arguments of exactly the operation's types.
template <class R, class... Args>
R callSlot(const void* object, int slot, Args... args) noexcept
{
    using Fn = R (*)(const void*, Args...);
    const void* const* table = *static_cast<const void* const* const*>(object);
    return reinterpret_cast<Fn>(const_cast<void*>(table[slot]))(object, args...);
}

// The unknown operations of a host object.
inline ACFRESULT queryHost(IACFUnknown* object, const acfIID& iid, void** out) noexcept
{
    return callSlot<ACFRESULT>(object, 0, &iid, out);
}

inline uint32_t addRefHost(IACFUnknown* object) noexcept
{
    return callSlot<uint32_t>(object, 1);
}

inline uint32_t releaseHost(IACFUnknown* object) noexcept
{
    return callSlot<uint32_t>(object, 2);
}

// Releases and clears a host pointer; nothing for null.
template <class T>
void releaseAndClear(T*& object) noexcept
{
    if (object != nullptr)
    {
        releaseHost(reinterpret_cast<IACFUnknown*>(object));
        object = nullptr;
    }
}

// Asks a host object for an interface into a field, releasing what the field held first. A failed
// question leaves the field null (and holds nothing).
inline ACFRESULT queryInto(IACFUnknown* object, const acfIID& iid, IACFUnknown*& field) noexcept
{
    releaseAndClear(field);
    if (object == nullptr)
        return ACF_E_NOINTERFACE;
    void* out = nullptr;
    const ACFRESULT r = queryHost(object, iid, &out);
    field = r >= 0 ? static_cast<IACFUnknown*>(out) : nullptr;
    return r;
}

} // namespace nemra::aax
