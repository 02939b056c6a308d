#pragma once
// Once-per-process identification of the processor. Nothing in the system depends on the result;
// guarded entries only make sure it has run.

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

// Identifies the processor that the source describes.
void identifyProcessor(ProcessorDescription& out, const CpuidSource& source) noexcept;

} // namespace nemra
