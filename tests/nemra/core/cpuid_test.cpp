/*
 * Drives processor identification with recorded CPUID answers and checks the resulting description
 * and the kernel level chosen from it. FakeProcessor holds a table of register sets keyed by
 * (leaf, subleaf), plus an extended-state mask. identify() hands both to nemra::identifyProcessor
 * through a CpuidSource whose context points back at the fake, so a test can edit leaves and
 * identify again. Unrecorded leaves answer all zeros. The later tests use the real processor
 * instead: kernelLevel() combines its description with a process-wide limit and a baseline switch,
 * and those settings persist between tests, so each test sets or resets them explicitly.
 */
#include "nemra/core/cpuid.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nemra::CpuidRegisters;
using nemra::ProcessorDescription;
using nemra::KernelLevel;
using nemra::forceBaselineKernels;
using nemra::kernelLevel;
using nemra::kernelLevelOf;
using nemra::processorDescription;

// A recorded processor: leaves not listed answer zeros.
struct FakeProcessor
{
    // Keyed by (leaf, subleaf); leaves that ignore the subleaf are recorded under subleaf 0.
    std::map<std::pair<uint32_t, uint32_t>, CpuidRegisters> leaves;
    // Returned as the extended-state mask; the AVX and AVX-512 flags depend on its bits as well as
    // on the CPUID bits.
    uint64_t xcr0 = 0;

    // Replaces any earlier answer for the same leaf and subleaf, which the tests use to change a
    // feature mid-test and identify again.
    void set(uint32_t leaf, uint32_t sub, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        leaves[{leaf, sub}] = CpuidRegisters{a, b, c, d};
    }

    // Reads exactly 12 bytes from vendor, so it needs a 12-character name; the highest standard
    // leaf goes in EAX.
    void setVendor(const char* vendor, uint32_t highestLeaf)
    {
        uint32_t w[3];
        std::memcpy(w, vendor, 12);
        set(0, 0, highestLeaf, w[0], w[2], w[1]); // EBX, EDX, ECX order
    }

    // Zero-pads or truncates the brand to 48 bytes and spreads it over leaves 0x80000002 to
    // 0x80000004, 16 bytes (four registers) each, so a short brand ends in NUL bytes.
    void setBrand(const std::string& brand)
    {
        char bytes[48] = {};
        std::memcpy(bytes, brand.data(), brand.size() < 48 ? brand.size() : 48);
        for (uint32_t i = 0; i < 3; ++i)
        {
            uint32_t r[4];
            std::memcpy(r, bytes + 16 * i, 16);
            set(0x80000002u + i, 0, r[0], r[1], r[2], r[3]);
        }
    }

    // Each call fills a fresh description, so changes made with set or xcr0 since the last call
    // take effect.
    ProcessorDescription identify()
    {
        nemra::CpuidSource source;
        source.context = this;
        // A missing leaf yields a value-initialised CpuidRegisters, that is, zeros in all four
        // registers.
        source.query = [](void* c, uint32_t leaf, uint32_t sub) {
            auto& self = *static_cast<FakeProcessor*>(c);
            auto it = self.leaves.find({leaf, sub});
            return it == self.leaves.end() ? CpuidRegisters{} : it->second;
        };
        source.extendedStateMask = [](void* c) { return static_cast<FakeProcessor*>(c)->xcr0; };
        ProcessorDescription d;
        nemra::identifyProcessor(d, source);
        return d;
    }
};

// Leaf-1 EDX feature bits given to every recorded processor; the tests expect SSE2 to come from
// these, and SYSENTER on the models that expose it.
constexpr uint32_t kLeaf1EdxBasics = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 11) | (1u << 15) | (1u << 23)
                                     | (1u << 24) | (1u << 25) | (1u << 26);

// Leaf 4 entry: type, level, ways, line size, sets.
void setLeaf4(FakeProcessor& p, uint32_t sub, uint32_t type, uint32_t level, uint32_t ways, uint32_t line,
              uint32_t sets, uint32_t coresMinusOne = 0)
{
    // EAX holds the type, the level at bit 5 and cores minus one at bit 26. EBX holds ways minus
    // one at bit 22 and line size minus one, with the partition field left at zero (one
    // partition). ECX holds sets minus one. The size is then ways × partitions × line × sets, for
    // example 8 × 1 × 64 × 64 = 32768 bytes = 32 KiB.
    p.set(4, sub, type | (level << 5) | (coresMinusOne << 26), ((ways - 1) << 22) | (line - 1), sets - 1, 0);
}

TEST(Cpuid, ModernIntel)
{
    FakeProcessor p;
    p.setVendor("GenuineIntel", 0x16);
    // Family 6, model 0x9E, stepping 10; 16 logical processors; AVX, FMA, F16C, OSXSAVE, SSE4.2...
    p.set(1, 0, 0x000906EA, 16u << 16,
          (1u << 0) | (1u << 1) | (1u << 9) | (1u << 12) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 23)
              | (1u << 25) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29) | (1u << 30),
          kLeaf1EdxBasics | (1u << 28));
    p.set(7, 0, 0, (1u << 5) | (1u << 18) | (1u << 29), 0, 0);
    p.xcr0 = 0x7;
    setLeaf4(p, 0, 1, 1, 8, 64, 64);     // 32 KiB data
    setLeaf4(p, 1, 2, 1, 8, 64, 64);     // instruction cache: skipped
    // 4 ways × 64-byte lines × 1024 sets = 262144 bytes.
    setLeaf4(p, 2, 3, 2, 4, 64, 1024);   // 256 KiB
    setLeaf4(p, 3, 3, 3, 16, 64, 12288); // 12 MiB
    p.set(0xB, 0, 1, 2, 1u << 8, 0);     // two threads per core
    p.set(0xB, 1, 4, 16, 2u << 8, 0);    // sixteen per package
    p.set(0x80000000u, 0, 0x80000008u, 0, 0, 0);
    p.set(0x80000001u, 0, 0, 0, (1u << 0) | (1u << 5) | (1u << 8), (1u << 29));
    p.setBrand("  Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");

    const ProcessorDescription d = p.identify();
    EXPECT_STREQ(d.vendor, "GenuineIntel");
    // The brand's two leading spaces are expected to be stripped from the name.
    EXPECT_STREQ(d.name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    // Signature 0x000906EA decodes as stepping 0xA = 10, model 0xE plus extended model 9 shifted
    // left four = 0x9E, and family 6.
    EXPECT_EQ(d.family, 6);
    EXPECT_EQ(d.model, 0x9E);
    EXPECT_EQ(d.stepping, 10);
    EXPECT_TRUE(d.hasSSE2 && d.hasSSE42 && d.hasPOPCNT && d.hasAES && d.hasCMPXCHG16B && d.hasRDRAND);
    EXPECT_TRUE(d.hasAVX && d.hasAVX2 && d.hasFMA && d.hasF16C);
    EXPECT_TRUE(d.hasRDSEED && d.hasSHA && d.has64BitMode && d.hasLZCNT && d.hasLAHFSAHF64);
    EXPECT_FALSE(d.hasSSE4a || d.has3DNow || d.hasHLE || d.hasVAES);
    EXPECT_TRUE(d.hasSYSENTER);
    // Threads come from leaf 0xB's package level (16); cores are that divided by the first level's
    // two threads per core, 16 / 2 = 8.
    EXPECT_EQ(d.threadsPerPackage, 16);
    EXPECT_EQ(d.coresPerPackage, 8);
    EXPECT_TRUE(d.hyperThreading);
    // Only the three data or unified entries count; the instruction cache at subleaf 1 is not a
    // level.
    ASSERT_EQ(d.dataCacheLevels, 3);
    EXPECT_EQ(d.dataCaches[0].sizeInKiB, 32u);
    EXPECT_EQ(d.dataCaches[0].associativity, 8);
    EXPECT_EQ(d.dataCaches[1].sizeInKiB, 256u);
    EXPECT_EQ(d.dataCaches[2].sizeInKiB, 12288u);
    EXPECT_EQ(d.dataCaches[3].sizeInKiB, SIZE_MAX / 1024u); // missing levels: unbounded, 1-way
    EXPECT_EQ(d.dataCaches[3].associativity, 1);
    // Absent levels are still expected to report the 64-byte line size of the levels that were
    // found.
    EXPECT_EQ(d.dataCaches[4].lineSize, 64u);
    EXPECT_FALSE(d.preferAthlon || d.preferPentium4 || d.preferPentium1);
}

TEST(Cpuid, AVXNeedsTheOperatingSystemToSaveItsState)
{
    FakeProcessor p;
    p.setVendor("GenuineIntel", 7);
    // Signature 0x000306C3 gives model 0xC plus extended model 3 = 0x3C; ECX advertises FMA (bit
    // 12), OSXSAVE (27), AVX (28) and F16C (29).
    p.set(1, 0, 0x000306C3, 0, (1u << 12) | (1u << 27) | (1u << 28) | (1u << 29), kLeaf1EdxBasics);
    p.set(7, 0, 0, 1u << 5, 0, 0);
    p.xcr0 = 0x3; // SSE state only
    const ProcessorDescription d = p.identify();
    // All four are reported missing because the mask lacks the upper-half AVX state, even though
    // CPUID advertises them.
    EXPECT_FALSE(d.hasAVX || d.hasAVX2 || d.hasFMA || d.hasF16C);
    EXPECT_EQ(d.model, 0x3C);
    EXPECT_EQ(kernelLevelOf(d), KernelLevel::sse2);

    // The wide kernels need AVX2 as well as the saved state.
    p.xcr0 = 0x7;
    EXPECT_EQ(kernelLevelOf(p.identify()), KernelLevel::avx2);
    p.set(7, 0, 0, 0, 0, 0);
    const ProcessorDescription avxOnly = p.identify();
    EXPECT_TRUE(avxOnly.hasAVX);
    // AVX without AVX2 stays at the baseline level.
    EXPECT_EQ(kernelLevelOf(avxOnly), KernelLevel::sse2);

    // AVX-512 F and VL: their own bits, and the mask and 512-bit register state saved as well.
    p.set(7, 0, 0, (1u << 5) | (1u << 16) | (1u << 31), 0, 0);
    // With mask 0x7 the AVX-512 bits are ignored, so AVX2 is the highest level reached.
    EXPECT_EQ(kernelLevelOf(p.identify()), KernelLevel::avx2);
    p.xcr0 = 0x67; // registers 16 to 31 not saved
    EXPECT_FALSE(p.identify().hasAVX512F);
    p.xcr0 = 0xE7;
    EXPECT_TRUE(p.identify().hasAVX512F);
    EXPECT_EQ(kernelLevelOf(p.identify()), KernelLevel::avx512);
    p.set(7, 0, 0, 1u << 16, 0, 0); // no AVX2: none of the wide levels
    EXPECT_EQ(kernelLevelOf(p.identify()), KernelLevel::sse2);
}

TEST(Cpuid, AVX512NeedsItsOwnStateSavedAndTheVectorLengthExtensions)
{
    FakeProcessor p;
    p.setVendor("AuthenticAMD", 0x10);
    p.set(1, 0, 0x00B20F40, 0, (1u << 12) | (1u << 27) | (1u << 28) | (1u << 29), kLeaf1EdxBasics);
    const uint32_t avx2 = 1u << 5, avx512f = 1u << 16, avx512vl = 1u << 31;
    p.set(7, 0, 0, avx2 | avx512f | avx512vl, 0, 0);
    p.xcr0 = 0xE7;
    ProcessorDescription d = p.identify();
    EXPECT_TRUE(d.hasAVX512F && d.hasAVX512VL);
    EXPECT_EQ(kernelLevelOf(d), KernelLevel::avx512);

    // The operating system saves the AVX state but not the opmask and 512-bit state.
    p.xcr0 = 0x7;
    d = p.identify();
    EXPECT_FALSE(d.hasAVX512F || d.hasAVX512VL);
    EXPECT_EQ(kernelLevelOf(d), KernelLevel::avx2);

    // AVX-512 F without VL.
    p.xcr0 = 0xE7;
    p.set(7, 0, 0, avx2 | avx512f, 0, 0);
    // VL is required in addition to F for the avx512 level.
    EXPECT_EQ(kernelLevelOf(p.identify()), KernelLevel::avx2);

    // AVX-512 without AVX2 (no such processor, but the level needs both).
    p.set(7, 0, 0, avx512f | avx512vl, 0, 0);
    EXPECT_EQ(kernelLevelOf(p.identify()), KernelLevel::sse2);
}

TEST(Cpuid, KernelLevelFollowsThisProcessorUnderTheLimitInForce)
{
    // Read before any limit is applied; the loop assumes no limit below highest is in force on
    // entry.
    const KernelLevel own = kernelLevel();
    ASSERT_NE(processorDescription(), nullptr);
    for (KernelLevel limit : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
    {
        nemra::limitKernelLevel(limit);
        // The effective level is the smaller of the processor's own level and the limit; this
        // relies on KernelLevel comparing in the order sse2, avx2, avx512.
        EXPECT_EQ(kernelLevel(), own < limit ? own : limit);
    }
    // The limit persists beyond this test, so it is lifted again here.
    nemra::limitKernelLevel(KernelLevel::highest);
    EXPECT_EQ(kernelLevel(), own);
}

TEST(Cpuid, KernelLevelFollowsThisProcessorUnlessTheBaselineIsForced)
{
    const KernelLevel own = kernelLevel();
    ASSERT_NE(processorDescription(), nullptr);
    // kernelLevel() is expected to match kernelLevelOf applied to the cached description.
    EXPECT_EQ(own, kernelLevelOf(*processorDescription()));
    forceBaselineKernels(true);
    EXPECT_EQ(kernelLevel(), KernelLevel::sse2);
    forceBaselineKernels(false);
    EXPECT_EQ(kernelLevel(), own);
    // A limit above the processor's own level changes nothing.
    nemra::limitKernelLevel(KernelLevel::avx2);
    EXPECT_EQ(kernelLevel(), own < KernelLevel::avx2 ? own : KernelLevel::avx2);
    nemra::limitKernelLevel(KernelLevel::avx512);
    EXPECT_EQ(kernelLevel(), own);
}

TEST(Cpuid, AMDWithExtendedCacheLeaves)
{
    FakeProcessor p;
    p.setVendor("AuthenticAMD", 0xD);
    // Family 0x17 (15 + 8), model 0x71, stepping 0.
    p.set(1, 0, 0x00870F10, 16u << 16, (1u << 0) | (1u << 19) | (1u << 20), kLeaf1EdxBasics | (1u << 28));
    p.set(0x80000000u, 0, 0x8000001Fu, 0, 0, 0);
    p.set(0x80000001u, 0, 0, 0, (1u << 0) | (1u << 5) | (1u << 6) | (1u << 8), (1u << 22) | (1u << 29));
    // Leaf 0x80000005 ECX: L1 data size in KiB in bits 24–31 (32), ways in bits 16–23 (8), line
    // size in bits 0–7 (64).
    p.set(0x80000005u, 0, 0, 0, (32u << 24) | (8u << 16) | 64u, 0);
    // ECX gives L2 as 512 KiB in bits 16–31 with associativity code 6 in bits 12–15. EDX gives L3
    // in 512 KiB units in bits 18–31 (32 × 512 = 16384 KiB) with code 8. The expectations read
    // code 6 as 8 ways and code 8 as 16 ways.
    p.set(0x80000006u, 0, 0, 0, (512u << 16) | (6u << 12) | 64u, (32u << 18) | (8u << 12) | 64u);
    p.set(0x80000008u, 0, 0, 0, 7, 0); // eight cores
    const ProcessorDescription d = p.identify();
    EXPECT_EQ(d.family, 0x17);
    EXPECT_EQ(d.model, 0x71);
    EXPECT_TRUE(d.hasSSE4a && d.hasAMDMMX && d.has3DNowPrefetch);
    // No brand leaves are recorded, so the brand reads as zeros and the fallback name is used.
    EXPECT_STREQ(d.name, "Unknown CPU");
    EXPECT_EQ(d.dataCaches[0].sizeInKiB, 32u);
    EXPECT_EQ(d.dataCaches[0].associativity, 8);
    EXPECT_EQ(d.dataCaches[1].sizeInKiB, 64u); // 512 KiB shared by eight cores
    EXPECT_EQ(d.dataCaches[1].associativity, 8);
    EXPECT_EQ(d.dataCaches[2].sizeInKiB, 16384u);
    EXPECT_EQ(d.dataCaches[2].associativity, 16);
    EXPECT_EQ(d.dataCacheLevels, 3);
    // Threads come from leaf 1 EBX bits 16–23 (16); cores come from the low byte of leaf
    // 0x80000008 ECX plus one (7 + 1 = 8).
    EXPECT_EQ(d.threadsPerPackage, 16);
    EXPECT_EQ(d.coresPerPackage, 8);
    EXPECT_TRUE(d.preferAthlon);
    EXPECT_FALSE(d.preferPentium1);
}

TEST(Cpuid, OldIntelDescribedByLeaf2Descriptors)
{
    FakeProcessor p;
    p.setVendor("GenuineIntel", 2);
    // Pentium III: family 6, model 8, stepping 3.
    p.set(1, 0, 0x00000683, 0, 0, kLeaf1EdxBasics);
    // EAX's low byte 0x01 is the number of times leaf 2 must be queried; the remaining bytes of
    // EAX and EDX are descriptors.
    p.set(2, 0, 0x03020101, 0, 0, 0x0C040843); // L1 data 16 KiB (0x0C), L2 512 KiB (0x43)
    const ProcessorDescription d = p.identify();
    EXPECT_EQ(d.dataCaches[0].sizeInKiB, 16u);
    EXPECT_EQ(d.dataCaches[0].associativity, 4);
    EXPECT_EQ(d.dataCaches[0].lineSize, 32u);
    EXPECT_EQ(d.dataCaches[1].sizeInKiB, 512u);
    EXPECT_EQ(d.dataCacheLevels, 2);
    // Absent levels keep the 32-byte line size reported by the descriptors.
    EXPECT_EQ(d.dataCaches[2].lineSize, 32u);
    EXPECT_TRUE(d.hasSYSENTER);
    EXPECT_FALSE(d.preferPentium1);
}

TEST(Cpuid, SysenterHiddenOnEarlyPentiumPro)
{
    struct Case
    {
        uint32_t signature;
        bool sysenter;
    };
    // Signatures carry family, model and stepping nibbles. Family 6 model 1, and family 6 model 3
    // stepping 2, are expected to hide SYSENTER; model 3 stepping 3 and model 5 are expected to
    // show it; the family-5 case is expected not to report it.
    const Case cases[] = {{0x00000611, false}, {0x00000632, false}, {0x00000633, true}, {0x00000543, false},
                          {0x00000652, true}};
    for (const Case& c : cases)
    {
        FakeProcessor p;
        p.setVendor("GenuineIntel", 1);
        p.set(1, 0, c.signature, 0, 0, kLeaf1EdxBasics);
        // The signature is printed in hex on failure to tell the cases apart.
        EXPECT_EQ(p.identify().hasSYSENTER, c.sysenter) << std::hex << c.signature;
    }
}

TEST(Cpuid, UnknownProcessorWithoutCacheLeaves)
{
    FakeProcessor p;
    p.setVendor("CyrixInstead", 1);
    // EDX has only bit 0 set and there are no cache leaves, so the expectations below are the
    // fallback values: one 64 KiB 4-way level, one thread and one core.
    p.set(1, 0, 0x00000520, 0, 0, 1u);
    const ProcessorDescription d = p.identify();
    EXPECT_EQ(d.family, 5);
    EXPECT_EQ(d.dataCaches[0].sizeInKiB, 64u);
    EXPECT_EQ(d.dataCaches[0].associativity, 4);
    EXPECT_EQ(d.dataCacheLevels, 1);
    EXPECT_EQ(d.threadsPerPackage, 1);
    EXPECT_EQ(d.coresPerPackage, 1);
    EXPECT_FALSE(d.hyperThreading);
    EXPECT_TRUE(d.preferPentium1);
}

TEST(Cpuid, InitializeRunsOnceAndLaterCallsChangeNothing)
{
    // Four threads race on the first call; the shared description must come out whole and be
    // initialised once.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { nemra::initializeCpuid(); });
    for (auto& t : threads)
        t.join();
    nemra::initializeCpuid();
    const ProcessorDescription* d = nemra::processorDescription();
    ASSERT_NE(d, nullptr);
    ProcessorDescription copy;
    // A byte-for-byte snapshot, so any later rewrite of the cached description, padding included,
    // shows up in the memcmp.
    std::memcpy(&copy, d, sizeof copy);
    nemra::initializeCpuid();
    EXPECT_EQ(std::memcmp(&copy, nemra::processorDescription(), sizeof copy), 0);

    // This machine is an x86 processor with SSE2 and at least a first-level data cache.
    EXPECT_EQ(std::strlen(d->vendor), 12u);
    EXPECT_GT(std::strlen(d->name), 0u);
    EXPECT_TRUE(d->hasSSE2);
    EXPECT_GE(d->dataCacheLevels, 1);
    EXPECT_GT(d->dataCaches[0].sizeInKiB, 0u);
}

} // namespace
