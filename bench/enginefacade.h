#pragma once
// The few calls through which engine_ref_bench drives an engine: enginefacade.cpp is built once with
// the present engine and once inside the reference engine's library, whose namespaces carry another
// name. ENGINE_FACADE(ns) declares the calls in namespace ns.

#define ENGINE_FACADE(ns)                                                                                   \
    namespace ns {                                                                                          \
    struct BenchEngine;                                                                                     \
    /* An engine on a factory preset with "Dry Mix" at dryDb, reset for the rate, block and channels; its */ \
    /* kernels at most at level (0 SSE2, 1 AVX2, 2 AVX-512). */                                             \
    BenchEngine* benchEngineCreate(int preset, double dryDb, double rate, int block, int channels, int level); \
    void benchEngineProcess(BenchEngine* e, float** in, float** out, int frames);                          \
    void benchEngineDestroy(BenchEngine* e);                                                                \
    int benchEnginePresetCount();                                                                           \
    /* The highest kernel level of this processor that the engine knows (as above). */                     \
    int benchEngineHighestLevel();                                                                          \
    }
