// engine_ref_bench's calls into an engine (see enginefacade.h); built with the present engine and,
// with QUILTRA_REFERENCE_ENGINE defined, with the reference.

#include "enginefacade.h"

#include "main.h"
#include "nemra/core/cpuid.h"
#include "nemra/core/nogc.h"

// Expands the declarations of enginefacade.h in namespace quiltra, so the definitions below must
// match their signatures.
ENGINE_FACADE(quiltra)

namespace quiltra {

namespace {

// Caps the kernels the next reset may choose: the reference engine can only force SSE2 for level 0
// or lift that force, while the present engine takes the level as given.
void limitLevel(int level)
{
#ifdef QUILTRA_REFERENCE_ENGINE
    nemra::forceBaselineKernels(level == 0);
#else
    nemra::limitKernelLevel(static_cast<nemra::KernelLevel>(level));
#endif
}

} // namespace

struct BenchEngine
{
    QuiltraClient* client;
};

BenchEngine* benchEngineCreate(int preset, double dryDb, double rate, int block, int channels, int level)
{
    limitLevel(level);
    auto* e = new BenchEngine{nemra::makeClient<QuiltraClient>()};
    e->client->bank()->applyPreset(preset);
    auto* dry = static_cast<nemra::FloatParameter*>(e->client->param(paramDryMix));
    dry->setFromHost(dry->toNormalized(dryDb));
    e->client->resetFromHost(rate, block, channels, channels); // the kernels are chosen here
    // Lifts the cap again so it does not carry over to later engines; the returned level is
    // discarded.
    limitLevel(benchEngineHighestLevel());
    return e;
}

void benchEngineProcess(BenchEngine* e, float** in, float** out, int frames)
{
    e->client->processAudioFromHost(in, out, frames, nemra::TimeInfo());
}

void benchEngineDestroy(BenchEngine* e)
{
    nemra::destroyAndFree(e->client);
    delete e;
}

int benchEnginePresetCount()
{
    // A client is made and freed only to read how many presets its bank holds.
    nemra::Client* c = nemra::makeClient<QuiltraClient>();
    const int n = c->bank()->presetCount();
    nemra::destroyAndFree(c);
    return n;
}

// Besides reporting the level, lifting any cap here is what benchEngineCreate relies on to undo
// limitLevel.
int benchEngineHighestLevel()
{
#ifdef QUILTRA_REFERENCE_ENGINE
    nemra::forceBaselineKernels(false);
#else
    nemra::limitKernelLevel(nemra::KernelLevel::highest);
#endif
    return static_cast<int>(nemra::kernelLevel());
}

} // namespace quiltra
