/*
 * Identifies the x86 processor from its CPUID leaves and fills a ProcessorDescription with vendor,
 * signature, feature flags, brand string, data caches and package topology. An Identifier reads
 * leaves 0, 1, 7 and 0x80000001 and XCR0 once in run. Each later step derives its fields from
 * those registers or from further queries through the CpuidSource, so tests can replay a recorded
 * processor. The process-wide description is filled once and published by a release store. Readers
 * get it only after an acquire load sees that store. kernelLevel takes the lower of the
 * description's level and a limit that tests can set.
 */
#include "nemra/core/cpuid.h"

#include <atomic>
#include <cstring>

#include <cpuid.h>

namespace nemra {

namespace {

bool bit(uint32_t word, int n) noexcept
{
    return ((word >> n) & 1u) != 0;
}

// The context is unused: the instruction itself is the source.
CpuidRegisters nativeQuery(void*, uint32_t leaf, uint32_t subleaf) noexcept
{
    CpuidRegisters r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// XGETBV with ECX 0 reads XCR0; run calls this only when leaf 1 ECX bit 27 reports that the
// operating system enabled it.
uint64_t nativeExtendedStateMask(void*) noexcept
{
    uint32_t lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

// Data and unified cache descriptors of leaf 2 (the instruction-cache and TLB ones are skipped).
struct CacheDescriptor
{
    uint8_t code;
    uint8_t level;
    uint16_t sizeInKiB;
    uint8_t associativity;
    uint8_t lineSize;
};

// Searched linearly by code in cacheDescriptor; a code that is not listed sets nothing.
constexpr CacheDescriptor kCacheDescriptors[] = {
    {0x0A, 1, 8, 2, 32},      {0x0C, 1, 16, 4, 32},     {0x0D, 1, 16, 4, 64},     {0x0E, 1, 24, 6, 64},
    {0x1D, 2, 128, 2, 64},    {0x21, 2, 256, 8, 64},    {0x22, 3, 512, 4, 64},    {0x23, 3, 1024, 8, 64},
    {0x24, 2, 1024, 16, 64},  {0x25, 3, 2048, 8, 64},   {0x29, 3, 4096, 8, 64},   {0x2C, 1, 32, 8, 64},
    {0x39, 2, 128, 4, 64},    {0x3A, 2, 192, 6, 64},    {0x3B, 2, 128, 2, 64},    {0x3C, 2, 256, 4, 64},
    {0x3D, 2, 384, 6, 64},    {0x3E, 2, 512, 4, 64},    {0x41, 2, 128, 4, 32},    {0x42, 2, 256, 4, 32},
    {0x43, 2, 512, 4, 32},    {0x44, 2, 1024, 4, 32},   {0x45, 2, 2048, 4, 32},   {0x46, 3, 4096, 4, 64},
    {0x47, 3, 8192, 8, 64},   {0x48, 2, 3072, 12, 64},  {0x49, 2, 4096, 16, 64},  {0x4A, 3, 6144, 12, 64},
    {0x4B, 3, 8192, 16, 64},  {0x4C, 3, 12288, 12, 64}, {0x4D, 3, 16384, 16, 64}, {0x4E, 2, 6144, 24, 64},
    {0x60, 1, 16, 8, 64},     {0x66, 1, 8, 4, 64},      {0x67, 1, 16, 4, 64},     {0x68, 1, 32, 4, 64},
    {0x78, 2, 1024, 4, 64},   {0x79, 2, 128, 8, 64},    {0x7A, 2, 256, 8, 64},    {0x7B, 2, 512, 8, 64},
    {0x7C, 2, 1024, 8, 64},   {0x7D, 2, 2048, 8, 64},   {0x7F, 2, 512, 2, 64},    {0x80, 2, 512, 8, 64},
    {0x82, 2, 256, 8, 32},    {0x83, 2, 512, 8, 32},    {0x84, 2, 1024, 8, 32},   {0x85, 2, 2048, 8, 32},
    {0x86, 2, 512, 4, 64},    {0x87, 2, 1024, 8, 64},   {0xD0, 3, 512, 4, 64},    {0xD1, 3, 1024, 4, 64},
    {0xD2, 3, 2048, 4, 64},   {0xD6, 3, 1024, 8, 64},   {0xD7, 3, 2048, 8, 64},   {0xD8, 3, 4096, 8, 64},
    {0xDC, 3, 1536, 12, 64},  {0xDD, 3, 3072, 12, 64},  {0xDE, 3, 6144, 12, 64},  {0xE2, 3, 2048, 16, 64},
    {0xE3, 3, 4096, 16, 64},  {0xE4, 3, 8192, 16, 64},  {0xEA, 3, 12288, 24, 64}, {0xEB, 3, 18432, 24, 64},
    {0xEC, 3, 24576, 24, 64},
};

// Associativity codes of the extended cache leaf 0x80000006.
uint8_t extendedAssociativity(uint32_t code) noexcept
{
    // Only the low four bits index the table, so no code reads outside it; 255 is the fully
    // associative mark of DataCacheLevel.
    static constexpr uint8_t kWays[16] = {0, 1, 2, 3, 4, 6, 8, 0, 16, 0, 32, 48, 64, 96, 128, 255};
    return kWays[code & 0xF];
}

// Fills one description in a single run; a cached register set stays all zero when its leaf is not
// reported, so every flag read from it comes out false.
class Identifier
{
public:
    Identifier(ProcessorDescription& d, const CpuidSource& source) noexcept : d(d), source(source) {}

    void run() noexcept
    {
        // Reset first, so a reused description keeps nothing from an earlier run.
        d = ProcessorDescription{};
        const CpuidRegisters r0 = query(0);
        d.highestLeaf = r0.eax;
        // The vendor text is EBX, EDX, ECX in that order: twelve bytes, then a zero.
        std::memcpy(d.vendor + 0, &r0.ebx, 4);
        std::memcpy(d.vendor + 4, &r0.edx, 4);
        std::memcpy(d.vendor + 8, &r0.ecx, 4);
        d.vendor[12] = 0;
        intel = std::strcmp(d.vendor, "GenuineIntel") == 0;
        amd = std::strcmp(d.vendor, "AuthenticAMD") == 0;
        // The extended maximum is always queried; hasExtended checks it before any other extended
        // leaf is read.
        d.highestExtendedLeaf = query(0x80000000u).eax;

        if (d.highestLeaf >= 1)
            leaf1 = query(1);
        if (d.highestLeaf > 6)
            leaf7 = query(7);
        // XCR0 stays 0 without OSXSAVE or without a reader, which leaves every AVX flag false.
        if (bit(leaf1.ecx, 27) && source.extendedStateMask != nullptr)
            xcr0 = source.extendedStateMask(source.context);
        if (hasExtended(0x80000001u))
            ext1 = query(0x80000001u);

        signature();
        features();
        brandString();
        caches();
        topology();

        // Preferences from vendor and family: AMD above family 5, Intel family 15, and any family
        // below 6 or, outside Intel, family 6 below model 15.
        d.preferAthlon = amd && d.family > 5;
        d.preferPentium4 = intel && d.family == 15;
        d.preferPentium1 = d.family < 6 || (d.family == 6 && d.model < 15 && !intel);
    }

private:
    ProcessorDescription& d;
    const CpuidSource& source;
    bool intel = false;
    bool amd = false;
    CpuidRegisters leaf1, leaf7, ext1;
    uint64_t xcr0 = 0;
    // Which of the five data cache levels a cache step has set; caches() fills the others.
    bool found[5] = {};

    CpuidRegisters query(uint32_t leaf, uint32_t subleaf = 0) const noexcept
    {
        return source.query(source.context, leaf, subleaf);
    }

    bool hasExtended(uint32_t leaf) const noexcept
    {
        // True only when the extended range is reported up to the given leaf.
        return d.highestExtendedLeaf >= 0x80000000u && d.highestExtendedLeaf >= leaf;
    }

    // For example, EAX 0x000906EA gives stepping 0xA, base family 6 and base model 0xE; on Intel
    // the extended model 9 makes model 0x9E, and the family stays 6 because the extended family is
    // added only to base families 0 and 15.
    void signature() noexcept
    {
        const uint32_t a = leaf1.eax;
        const int baseFamily = static_cast<int>((a >> 8) & 0xF);
        const int baseModel = static_cast<int>((a >> 4) & 0xF);
        d.stepping = static_cast<int>(a & 0xF);
        d.family = baseFamily;
        if (baseFamily == 0 || baseFamily == 15)
            d.family += static_cast<int>((a >> 20) & 0xFF);
        d.model = baseModel;
        if (baseFamily == 15 || (baseFamily == 6 && intel))
            d.model |= static_cast<int>((a >> 16) & 0xF) << 4;
    }

    void features() noexcept
    {
        const uint32_t c = leaf1.ecx, e = leaf1.edx;
        d.hasX87 = bit(e, 0);
        d.hasRDTSC = bit(e, 4);
        d.hasCMPXCHG8B = bit(e, 8);
        d.hasSYSENTER = bit(e, 11);
        d.hasCMOV = bit(e, 15);
        d.hasMMX = bit(e, 23);
        d.hasFXSR = bit(e, 24);
        d.hasSSE = bit(e, 25);
        d.hasSSE2 = bit(e, 26);
        d.hasIA64 = bit(e, 30);
        d.hasSSE3 = bit(c, 0);
        d.hasPCLMULQDQ = bit(c, 1);
        d.hasSSSE3 = bit(c, 9);
        d.hasCMPXCHG16B = bit(c, 13);
        d.hasSSE41 = bit(c, 19);
        d.hasSSE42 = bit(c, 20);
        d.hasPOPCNT = bit(c, 23);
        d.hasAES = bit(c, 25);
        d.hasRDRAND = bit(c, 30);

        d.hasHLE = bit(leaf7.ebx, 4);
        d.hasRTM = bit(leaf7.ebx, 11);
        d.hasRDSEED = bit(leaf7.ebx, 18);
        d.hasSHA = bit(leaf7.ebx, 29);

        // The AVX family needs the operating system to save both the SSE and the AVX register state.
        const bool osSavesAVX = bit(c, 27) && (xcr0 & 6u) == 6u;
        // AVX is leaf 1 ECX bit 28. The flags set in this branch stay false when the operating
        // system does not save the state, even when the processor reports them.
        if (osSavesAVX && bit(c, 28))
        {
            d.hasAVX = true;
            d.hasFMA = bit(c, 12);
            d.hasF16C = bit(c, 29);
            d.hasAVX2 = bit(leaf7.ebx, 5);
            d.hasVAES = bit(leaf7.ecx, 9);
            d.hasVPCLMULQDQ = bit(leaf7.ecx, 10);
            // AVX-512 also needs the opmask and both halves of the 512-bit register state saved.
            if ((xcr0 & 0xE0u) == 0xE0u)
            {
                d.hasAVX512F = bit(leaf7.ebx, 16);
                // VL counts only together with F.
                d.hasAVX512VL = d.hasAVX512F && bit(leaf7.ebx, 31);
            }
        }

        // ext1 stays zero when extended leaf 1 is absent, so these flags are then false.
        d.hasLAHFSAHF64 = bit(ext1.ecx, 0);
        d.hasLZCNT = bit(ext1.ecx, 5);
        d.hasSSE4a = bit(ext1.ecx, 6);
        d.has3DNowPrefetch = bit(ext1.ecx, 8);
        d.hasAMDMMX = bit(ext1.edx, 22);
        d.has64BitMode = bit(ext1.edx, 29);
        d.has3DNowExt = bit(ext1.edx, 30);
        d.has3DNow = bit(ext1.edx, 31);

        // Early Pentium Pro parts report SYSENTER without supporting it.
        if (intel && (d.family < 6 || (d.family == 6 && d.model < 3) || (d.family == 6 && d.model == 3 && d.stepping <= 2)))
            d.hasSYSENTER = false;
    }

    void brandString() noexcept
    {
        // 49 bytes: three leaves of 16 bytes and a final zero that no copy overwrites.
        char brand[49] = {};
        if (hasExtended(0x80000004u))
        {
            for (uint32_t i = 0; i < 3; ++i)
            {
                const CpuidRegisters r = query(0x80000002u + i);
                std::memcpy(brand + 16 * i + 0, &r.eax, 4);
                std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
                std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
                std::memcpy(brand + 16 * i + 12, &r.edx, 4);
            }
        }
        const char* start = brand;
        // Leading spaces are skipped; a brand that is empty or all spaces gets the fixed name.
        while (*start == ' ')
            ++start;
        // Either copy fits name's 49 bytes, because start points into a 49-byte buffer whose last
        // byte is zero.
        if (*start == 0)
            std::memcpy(d.name, "Unknown CPU", sizeof "Unknown CPU");
        else
            std::memcpy(d.name, start, std::strlen(start) + 1); // the zero bytes after the text go
    }

    // Levels outside 1 to 5 are dropped; a later call for the same level overwrites an earlier
    // one.
    void setCache(int level, size_t sizeInKiB, uint8_t associativity, uint32_t lineSize) noexcept
    {
        if (level < 1 || level > 5)
            return;
        d.dataCaches[level - 1] = DataCacheLevel{sizeInKiB, associativity, lineSize};
        found[level - 1] = true;
    }

    void cachesFromLeaf4() noexcept
    {
        // Subleaves run until a null cache type, at most 32 of them.
        for (uint32_t sub = 0; sub < 32; ++sub)
        {
            const CpuidRegisters r = query(4, sub);
            const uint32_t type = r.eax & 0x1F;
            if (type == 0)
                break;
            if (type == 2)
                continue; // instruction cache
            const int level = static_cast<int>((r.eax >> 5) & 7);
            const uint64_t ways = (r.ebx >> 22) + 1u;
            const uint64_t partitions = ((r.ebx >> 12) & 0x3FF) + 1u;
            const uint64_t lineSize = (r.ebx & 0xFFF) + 1u;
            const uint64_t sets = uint64_t(r.ecx) + 1u;
            const uint8_t associativity = bit(r.eax, 9) ? 255 : static_cast<uint8_t>(ways > 254 ? 254 : ways);
            // Each field is stored minus one, and the size is ways × partitions × line size × sets
            // bytes. For example, 8 ways, 1 partition, 64-byte lines and 64 sets give 32768 bytes,
            // which is 32 KiB. EAX bit 9 marks full associativity as 255; other way counts are
            // capped at 254 so they stay below that mark.
            setCache(level, static_cast<size_t>(ways * partitions * lineSize * sets / 1024u), associativity,
                     static_cast<uint32_t>(lineSize));
        }
    }

    void cachesFromLeaf2() noexcept
    {
        const CpuidRegisters first = query(2);
        // The low byte of the first EAX says how many times leaf 2 must be queried; at most 16
        // rounds run.
        const uint32_t rounds = first.eax & 0xFF;
        CpuidRegisters r = first;
        for (uint32_t round = 0; round < rounds && round < 16; ++round)
        {
            if (round > 0)
                r = query(2);
            // The low byte of EAX is that count, not a descriptor, so it is masked out.
            const uint32_t regs[4] = {r.eax & 0xFFFFFF00u, r.ebx, r.ecx, r.edx};
            for (uint32_t reg : regs)
            {
                // A register with bit 31 clear holds four one-byte descriptors.
                if (bit(reg, 31))
                    continue; // no descriptors in this register
                for (int b = 0; b < 4; ++b)
                    cacheDescriptor(static_cast<uint8_t>(reg >> (8 * b)));
            }
        }
    }

    void cacheDescriptor(uint8_t code) noexcept
    {
        // Zero is the null descriptor.
        if (code == 0)
            return;
        if (code == 0xFF)
        {
            // The caches are only described by leaf 4.
            if (d.highestLeaf >= 4)
                cachesFromLeaf4();
            return;
        }
        for (const CacheDescriptor& c : kCacheDescriptors)
        {
            if (c.code != code)
                continue;
            int level = c.level;
            if (code == 0x49 && d.family == 15 && d.model == 6)
                level = 3; // this descriptor names the third level on that Xeon
            setCache(level, c.sizeInKiB, c.associativity, c.lineSize);
            return;
        }
    }

    void cachesFromExtendedLeaves() noexcept
    {
        // Reached only when hasExtended(0x80000005) holds. ECX bits 24-31 give the level-1 size in
        // KiB, bits 16-23 its ways and bits 0-7 its line size; a size of zero leaves level 1
        // unset.
        const uint32_t c5 = query(0x80000005u).ecx;
        if ((c5 >> 24) != 0)
            setCache(1, c5 >> 24, static_cast<uint8_t>((c5 >> 16) & 0xFF), c5 & 0xFF);
        if (!hasExtended(0x80000006u))
            return;
        const CpuidRegisters r6 = query(0x80000006u);
        // The level-2 size in KiB is divided by the core count, which is the low byte of
        // 0x80000008 ECX plus one; for example, 512 KiB with a low byte of 3 gives 4 cores and 128
        // KiB.
        uint32_t cores = 1;
        if (hasExtended(0x80000008u))
            cores = (query(0x80000008u).ecx & 0xFF) + 1u;
        const uint32_t l2Ways = (r6.ecx >> 12) & 0xF;
        if ((r6.ecx >> 16) != 0 && l2Ways != 0)
            setCache(2, (r6.ecx >> 16) / cores, extendedAssociativity(l2Ways), r6.ecx & 0xFF);
        const uint32_t l3Ways = (r6.edx >> 12) & 0xF;
        // The level-3 size counts 512 KiB units from EDX bit 18; for example, a field of 16 gives
        // 8192 KiB. An associativity code of zero sets neither level.
        if ((r6.edx >> 18) != 0 && l3Ways != 0)
            setCache(3, size_t(r6.edx >> 18) * 512u, extendedAssociativity(l3Ways), r6.edx & 0xFF);
    }

    // Intel uses leaf 4 when present, else leaf 2, and only with a highest leaf above 1. Other
    // vendors try the extended leaves, then leaf 4, then leaf 2. With none of these, level 1 is a
    // fixed 8 KiB on AMD and 64 KiB otherwise.
    void caches() noexcept
    {
        if (intel)
        {
            if (d.highestLeaf > 1)
            {
                if (d.highestLeaf >= 4)
                    cachesFromLeaf4();
                else
                    cachesFromLeaf2();
            }
        }
        else if (hasExtended(0x80000005u))
            cachesFromExtendedLeaves();
        else if (d.highestLeaf >= 4)
            cachesFromLeaf4();
        else if (d.highestLeaf >= 2)
            cachesFromLeaf2();
        else
            setCache(1, amd ? 8 : 64, 4, 32);

        // Level 1 is always set, falling back to 8 KiB, 2 ways and 32-byte lines.
        if (!found[0])
            setCache(1, 8, 2, 32);
        d.dataCacheLevels = 1;
        // dataCacheLevels is level 1 plus each higher level found, even past a gap. A missing
        // level gets SIZE_MAX / 1024 KiB, 1 way and the line size of the level below it.
        for (int i = 1; i < 5; ++i)
        {
            if (found[i])
            {
                ++d.dataCacheLevels;
                continue;
            }
            d.dataCaches[i] = DataCacheLevel{SIZE_MAX / 1024u, 1, d.dataCaches[i - 1].lineSize};
        }
    }

    void topology() noexcept
    {
        // Leaf 11 subleaves give a level type in ECX bits 8-15 and a count in EBX bits 0-15.
        // Threads come from the type 2 count, or the type 1 count without one, and cores are
        // threads divided by the type 1 count; for example, counts 2 and 16 give 16 threads and 8
        // cores.
        int threads = 0;
        int cores = 0;
        if (d.highestLeaf >= 11)
        {
            int perCore = 0;
            int perPackage = 0;
            for (uint32_t sub = 0; sub < 8; ++sub)
            {
                const CpuidRegisters r = query(0xB, sub);
                const uint32_t type = (r.ecx >> 8) & 0xFF;
                if (type == 0)
                    break;
                const int count = static_cast<int>(r.ebx & 0xFFFF);
                if (type == 1)
                    perCore = count;
                else if (type == 2)
                    perPackage = count;
            }
            threads = perPackage > 0 ? perPackage : perCore;
            cores = perCore > 0 ? threads / perCore : threads;
        }
        // Threads come from leaf 1 EBX bits 16-23 when EDX bit 28 is set, else 1. Cores come from
        // 0x80000008 outside Intel, from leaf 4 EAX bits 26-31 plus one on Intel, else 1.
        if (threads <= 0)
        {
            // No topology leaf, or one that describes nothing.
            threads = bit(leaf1.edx, 28) ? static_cast<int>((leaf1.ebx >> 16) & 0xFF) : 1;
            if (!intel && hasExtended(0x80000008u))
                cores = static_cast<int>(query(0x80000008u).ecx & 0xFF) + 1;
            else if (intel && d.highestLeaf >= 4)
                cores = static_cast<int>((query(4, 0).eax >> 26) & 0x3F) + 1;
            else
                cores = 1;
        }
        // Both counts are at least 1; hyperThreading means more threads than cores.
        d.threadsPerPackage = threads > 0 ? threads : 1;
        d.coresPerPackage = cores > 0 ? cores : 1;
        d.hyperThreading = d.coresPerPackage < d.threadsPerPackage;
    }
};

// Written only by the thread that wins gIdentificationStarted; others reach it through
// processorDescription once the done flag is set.
ProcessorDescription gDescription;
std::atomic<bool> gIdentificationStarted{false};
std::atomic<bool> gIdentificationDone{false};
// The cap that kernelLevel applies; highest means no cap.
std::atomic<int> gKernelLevelLimit{static_cast<int>(KernelLevel::highest)};

} // namespace

CpuidSource nativeCpuidSource() noexcept
{
    CpuidSource s;
    s.query = &nativeQuery;
    s.extendedStateMask = &nativeExtendedStateMask;
    return s;
}

void identifyProcessor(ProcessorDescription& out, const CpuidSource& source) noexcept
{
    Identifier(out, source).run();
}

void initializeCpuid() noexcept
{
    // The flag is claimed before the work, so exactly one thread identifies.
    if (gIdentificationStarted.load(std::memory_order_acquire) || gIdentificationStarted.exchange(true))
        return;
    // A thread that loses the race returns before this finishes, so processorDescription stays
    // null for it until the store below.
    identifyProcessor(gDescription, nativeCpuidSource());
    // The release pairs with the acquire in processorDescription, so a reader that sees true also
    // sees every field.
    gIdentificationDone.store(true, std::memory_order_release);
}

const ProcessorDescription* processorDescription() noexcept
{
    return gIdentificationDone.load(std::memory_order_acquire) ? &gDescription : nullptr;
}

KernelLevel kernelLevelOf(const ProcessorDescription& d) noexcept
{
    // avx2 needs both AVX and AVX2, and avx512 needs F and VL as well; no other flag, FMA
    // included, is read.
    if (!d.hasAVX || !d.hasAVX2)
        return KernelLevel::sse2;
    return d.hasAVX512F && d.hasAVX512VL ? KernelLevel::avx512 : KernelLevel::avx2;
}

KernelLevel kernelLevel() noexcept
{
    initializeCpuid();
    const ProcessorDescription* d = processorDescription();
    if (d == nullptr)
        return KernelLevel::sse2;
    const int own = static_cast<int>(kernelLevelOf(*d));
    const int limit = gKernelLevelLimit.load(std::memory_order_acquire);
    // The lower of the processor's level and the limit; for example, avx512 hardware under an avx2
    // limit gives avx2.
    return static_cast<KernelLevel>(own < limit ? own : limit);
}

void limitKernelLevel(KernelLevel highest) noexcept
{
    gKernelLevelLimit.store(static_cast<int>(highest), std::memory_order_release);
}

void forceBaselineKernels(bool force) noexcept
{
    limitKernelLevel(force ? KernelLevel::sse2 : KernelLevel::highest);
}

} // namespace nemra
