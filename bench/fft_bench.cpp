// Times the project's real FFT against FFTW3 (single precision, FFTW_MEASURE) and KissFFT (kiss_fftr)
// on the same input in one run, and prints the time ratios.

#include <benchmark/benchmark.h>

#include "usage.h"
#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "nemra/dsp/fft.h"

namespace {

const int kSizes[] = {256, 512, 1024};

std::vector<float> makeInput(int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint32_t state = 1u;
    for (float& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
    return x;
}

void nemraRFFT(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    nemra::RFFT fft;
    fft.initialize(n);
    const std::vector<float> in = makeInput(n);
    std::vector<nemra::Complexf> out(static_cast<size_t>(n / 2 + 1));
    for (auto _ : state)
    {
        fft.forwardTransform(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void fftw3(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); // measuring overwrites in
    const std::vector<float> x = makeInput(n);
    std::copy(x.begin(), x.end(), in);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

void kissfft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    const std::vector<float> in = makeInput(n);
    std::vector<kiss_fft_cpx> out(static_cast<size_t>(n / 2 + 1));
    for (auto _ : state)
    {
        kiss_fftr(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
}

// Keeps the console output and collects each benchmark's real time per iteration.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

// The same transform is being timed: the largest difference to FFTW, relative to FFTW's largest bin.
double differenceToFFTW(int n)
{
    const std::vector<float> x = makeInput(n);
    nemra::RFFT fft;
    fft.initialize(n);
    std::vector<nemra::Complexf> ours(static_cast<size_t>(n / 2 + 1));
    fft.forwardTransform(x.data(), ours.data());
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(x.begin(), x.end(), in);
    fftwf_execute(plan);
    double maxDiff = 0, maxRef = 0;
    for (int k = 0; k <= n / 2; ++k)
    {
        maxDiff = std::max(maxDiff, std::hypot(double(ours[k].re) - out[k][0], double(ours[k].im) - out[k][1]));
        maxRef = std::max(maxRef, std::hypot(double(out[k][0]), double(out[k][1])));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    return maxDiff / maxRef;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printedUsage(argc, argv, "usage: fft_bench [Google Benchmark options below]\nThe real FFT against FFTW3 and KissFFT, per size.\n\n");
    for (int n : kSizes)
    {
        benchmark::RegisterBenchmark("nemra", nemraRFFT)->Arg(n);
        benchmark::RegisterBenchmark("fftw3", fftw3)->Arg(n);
        benchmark::RegisterBenchmark("kissfft", kissfft)->Arg(n);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nreal forward FFT, time per transform (ns) and ratios (nemra / other; below 1 = nemra faster)\n");
    std::printf("%6s %10s %10s %10s %12s %14s %16s\n", "n", "nemra", "fftw3", "kissfft", "nemra/fftw3",
                "nemra/kissfft", "diff to fftw3");
    int status = 0;
    for (int n : kSizes)
    {
        char name[3][32];
        std::snprintf(name[0], sizeof name[0], "nemra/%d", n);
        std::snprintf(name[1], sizeof name[1], "fftw3/%d", n);
        std::snprintf(name[2], sizeof name[2], "kissfft/%d", n);
        const auto ours = reporter.nanoseconds.find(name[0]);
        const auto fftw = reporter.nanoseconds.find(name[1]);
        const auto kiss = reporter.nanoseconds.find(name[2]);
        if (ours == reporter.nanoseconds.end() || fftw == reporter.nanoseconds.end()
            || kiss == reporter.nanoseconds.end())
            continue; // filtered out
        const double diff = differenceToFFTW(n);
        std::printf("%6d %10.1f %10.1f %10.1f %12.3f %14.3f %16.2e\n", n, ours->second, fftw->second,
                    kiss->second, ours->second / fftw->second, ours->second / kiss->second, diff);
        if (diff > 1e-5)
            status = 1;
    }
    benchmark::Shutdown();
    return status;
}
