#pragma once
// Once-per-process identification of the processor. Guarded entries make sure it has run; the audio
// kernels choose their instruction set from it.

#include <cstddef>
#include <cstdint>

namespace nemra {

struct DataCacheLevel
{
    size_t sizeInKiB = 0;
    uint8_t associativity = 0; // 255 = fully associative
    uint32_t lineSize = 0;     // bytes
};

struct ProcessorDescription
{
    char vendor[13] = {};
    char name[49] = {}; // brand string, or "Unknown CPU"
    uint32_t highestLeaf = 0;
    uint32_t highestExtendedLeaf = 0;
    int family = 0;
    int model = 0;
    int stepping = 0;

    bool hasX87 = false;
    bool hasMMX = false;
    bool hasFXSR = false;
    bool hasSSE = false;
    bool hasSSE2 = false;
    bool hasSSE3 = false;
    bool hasSSSE3 = false;
    bool hasSSE41 = false;
    bool hasSSE42 = false;
    bool hasSSE4a = false;
    bool hasAES = false;
    bool hasPCLMULQDQ = false;
    bool hasRDRAND = false;
    bool hasAVX = false;
    bool hasVAES = false;
    bool hasVPCLMULQDQ = false;
    bool hasFMA = false;
    bool hasF16C = false;
    bool hasAVX2 = false;
    bool hasAVX512F = false;  // with the operating system saving the opmask and 512-bit state
    bool hasAVX512VL = false; // the AVX-512 instructions on 128- and 256-bit registers
    bool hasHLE = false;
    bool hasRTM = false;
    bool hasRDSEED = false;
    bool hasSHA = false;
    bool has3DNow = false;
    bool has3DNowExt = false;
    bool hasAMDMMX = false;
    bool hasCMOV = false;
    bool hasRDTSC = false;
    bool hasCMPXCHG8B = false;
    bool hasCMPXCHG16B = false;
    bool hasSYSENTER = false;
    bool has3DNowPrefetch = false;
    bool hasLAHFSAHF64 = false;
    bool hasPOPCNT = false;
    bool hasLZCNT = false;
    bool has64BitMode = false;
    bool hasIA64 = false;

    bool hyperThreading = false;
    int threadsPerPackage = 1;
    int coresPerPackage = 1;

    DataCacheLevel dataCaches[5];
    int dataCacheLevels = 0;

    bool preferAthlon = false;
    bool preferPentium4 = false;
    bool preferPentium1 = false;
};

// Fills the process-wide description the first time it is called; later calls cost one flag test.
// Not locked: a thread that enters while another is still identifying returns at once.
void initializeCpuid() noexcept;

// The process-wide description once it is complete, else null.
const ProcessorDescription* processorDescription() noexcept;

struct CpuidRegisters
{
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Where identification leaves come from: the processor itself, or a recorded processor in tests.
struct CpuidSource
{
    CpuidRegisters (*query)(void* context, uint32_t leaf, uint32_t subleaf) = nullptr;
    uint64_t (*extendedStateMask)(void* context) = nullptr; // XCR0, read only when the OS enabled it
    void* context = nullptr;
};

CpuidSource nativeCpuidSource() noexcept;

// The instruction sets of the audio kernels. Each level gives the same output bits as SSE2, the
// baseline of every x86 build: the wider registers only carry more lanes of the same operations.
enum class KernelLevel : int
{
    sse2 = 0,
    avx2 = 1,   // AVX and AVX2 with the operating system saving their state; never FMA
    avx512 = 2, // and AVX-512 F and VL (32 vector registers) with the operating system saving that state
    highest = avx512,
};

// The level a description allows.
KernelLevel kernelLevelOf(const ProcessorDescription& d) noexcept;

// The level for kernels set up now: identifies the processor on the first call (not on the audio
// thread's hot path: objects read it once, when they are set up). SSE2 while another thread is still
// identifying, or while the baseline is forced.
KernelLevel kernelLevel() noexcept;

// A function built for AVX2 with everything it calls that the compiler sees inlined into it, and so
// built for AVX2 as well; its out-of-line callees keep the baseline. Called only where kernelLevel()
// gave avx2 or higher. No FMA: every operation rounds as in the SSE2 build.
#define NEMRA_WIDE_KERNEL __attribute__((target("avx2"), flatten))

// The same built for AVX-512 (F and VL): the same operations, with 32 vector registers to keep them
// in. Called only where kernelLevel() gave avx512.
#define NEMRA_AVX512_KERNEL __attribute__((target("avx2,avx512f,avx512vl"), flatten))

// For tests and benchmarks only, never a user setting: kernels set up while a limit is in force run at
// most that level whatever the processor has (KernelLevel::highest lifts it).
void limitKernelLevel(KernelLevel highest) noexcept;

// limitKernelLevel (sse2) when force is true, else the limit lifted.
void forceBaselineKernels(bool force) noexcept;

// Identifies the processor that the source describes.
void identifyProcessor(ProcessorDescription& out, const CpuidSource& source) noexcept;

} // namespace nemra
