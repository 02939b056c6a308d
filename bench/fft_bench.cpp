// Times the project's real FFT against FFTW3 (single precision, FFTW_MEASURE) and KissFFT (kiss_fftr)
// on the same input in one run, and prints the time ratios. Then the batched transforms (several
// segments at once, one per lane) against the same segments' weighted powers one at a time, on each
// kernel level the processor has, as the spectral detector takes them: windowed, a period of n/16.

#include <benchmark/benchmark.h>

#include "usage.h"
#include <fftw3.h>
#include <kiss_fftr.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nemra/core/cpuid.h"
#include "nemra/dsp/fft.h"

namespace {

// The sizes the three benchmarks are registered with, walked again by the summary and the batch
// tables; each summary row looks up names such as "nemra/256" built from these.
const int kSizes[] = {256, 512, 1024};

// A linear congruential generator with a fixed seed, so every call for the same n yields the same
// samples, and a shorter call yields a prefix of a longer one.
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
    // Initialized once outside the timed loop, so only forwardTransform is measured; the output
    // holds n/2 + 1 bins, from DC to Nyquist.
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
    // Zero as the second argument asks for a forward transform; with the nullptr pair
    // kiss_fftr_alloc allocates its own configuration, which is freed after the loop.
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

// Parallel to kLevelNames; an index into these also serves as the batch-width exponent in main, 4
// << index.
const nemra::KernelLevel kLevels[] = {nemra::KernelLevel::sse2, nemra::KernelLevel::avx2, nemra::KernelLevel::avx512};
const char* const kLevelNames[] = {"SSE2", "AVX2", "AVX-512"};

// The segments of a batch as the detector holds them: a signal of (lanes - 1) period + n samples split
// into its period phases, a window and weights.
struct Segments
{
    int n, period, lanes;
    std::vector<float> signal, phases, window, weights;
    size_t phaseStride;

    Segments(int size, int lanesInBatch) : n(size), period(size / 16), lanes(lanesInBatch)
    {
        // Segment l starts at l * period and is n long, so the last one ends exactly at length;
        // for n 256 and 4 lanes the period is 16 and length is 3 * 16 + 256 = 304.
        const int length = (lanes - 1) * period + n;
        signal = makeInput(length);
        // Ceiling of length / period, the samples each phase row holds: 304 / 16 gives 19, and 368
        // (8 lanes) / 16 gives 23.
        phaseStride = static_cast<size_t>((length + period - 1) / period);
        // Row p holds samples p, p + period, p + 2 period and so on, in order; the zero fill
        // leaves any unused tail of a row at zero.
        phases.assign(phaseStride * static_cast<size_t>(period), 0.0f);
        for (int i = 0; i < length; ++i)
            phases[static_cast<size_t>(i % period) * phaseStride + static_cast<size_t>(i / period)] =
                signal[static_cast<size_t>(i)];
        window = makeInput(n);
        weights.assign(static_cast<size_t>(n / 2 + 1), 0.5f);
    }
};

// The caller owns the returned transform and deletes it. Limiting the level before initialize
// makes the transform take kernels of at most that level; the cap is raised to AVX-512 again
// before prepareLanes and for all later code.
nemra::RFFT* makeAtLevel(int n, nemra::KernelLevel level)
{
    auto* fft = new nemra::RFFT;
    nemra::limitKernelLevel(level);
    fft->initialize(n);
    nemra::limitKernelLevel(nemra::KernelLevel::avx512);
    fft->prepareLanes();
    return fft;
}

// The processor time of this thread: on a busy machine wall-clock time also counts waiting for a processor.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Takes a copy so the caller's order is kept; for an even count it returns the upper of the two
// middle values, index 20 of 40 figures, and it needs at least one value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct BatchFigures
{
    int lanes;
    double oneAtATime, batched; // ns per segment, medians
    double ratio;               // median of the rounds' batched / one at a time
};

// The weighted powers of the level's lane count of segments, one at a time and in one batched
// transform, alternated in rounds so that both see the same state of the machine.
BatchFigures timeBatch(int n, nemra::KernelLevel level, int lanes)
{
    nemra::RFFT* fft = makeAtLevel(n, level);
    const Segments s(n, lanes);
    const size_t bins = static_cast<size_t>(n / 2 + 1);
    // Both hold lanes * bins powers: one goes lane after lane (l * bins + k), batched goes bin
    // after bin with the lanes interleaved (k * lanes + l), matching the lanes passed last to
    // forwardPowersLanes.
    std::vector<float> one(static_cast<size_t>(s.lanes) * bins), batched(one.size());
    // The batched call reads the segments from the phase rows, while the one-at-a-time calls read
    // the same samples straight from signal at l * period.
    const nemra::PhaseSplitSegments segments{s.phases.data(), s.phaseStride, s.period};
    // Keeps each timed half near 400000 transformed samples: n 256 with 4 lanes gives 390 repeats,
    // n 1024 with 16 lanes gives 24; max keeps at least one.
    const int repeats = std::max(1, 400000 / (n * s.lanes));
    std::vector<double> a, b, ratios;
    // Of the 41 rounds, the first is discarded, leaving the 40 figures the table header announces.
    for (int round = 0; round < 41; ++round)
    {
        const double t0 = cpuSeconds();
        for (int r = 0; r < repeats; ++r)
        {
            for (int l = 0; l < s.lanes; ++l)
                fft->forwardPowersWindowed(s.signal.data() + l * s.period, s.window.data(), 0.1f, s.weights.data(),
                                           one.data() + static_cast<size_t>(l) * bins);
            benchmark::DoNotOptimize(one.data());
            benchmark::ClobberMemory();
        }
        const double t1 = cpuSeconds();
        for (int r = 0; r < repeats; ++r)
        {
            fft->forwardPowersLanes(segments, s.lanes, s.window.data(), 0.1f, s.weights.data(), batched.data(),
                                    static_cast<size_t>(s.lanes));
            benchmark::DoNotOptimize(batched.data());
            benchmark::ClobberMemory();
        }
        const double t2 = cpuSeconds();
        if (round == 0)
            continue; // warming up
        // Converts a half's seconds into ns per segment by dividing by the repeats times the lanes
        // it transformed.
        const double perSegment = 1e9 / (static_cast<double>(repeats) * s.lanes);
        a.push_back((t1 - t0) * perSegment);
        b.push_back((t2 - t1) * perSegment);
        // Each round's ratio pairs two halves run back to back; the median of these ratios need
        // not equal the ratio of the two medians.
        ratios.push_back((t2 - t1) / (t1 - t0));
    }
    // The same bits, or the comparison is void.
    for (size_t k = 0; k < bins; ++k)
        for (int l = 0; l < s.lanes; ++l)
            if (std::memcmp(&one[static_cast<size_t>(l) * bins + k], &batched[k * static_cast<size_t>(s.lanes) + l],
                            sizeof(float))
                != 0)
            {
                // memcmp demands identical bits, so even a zero whose sign differs fails; only the
                // outputs of the last repeat are checked, and a mismatch ends the process with
                // status 1.
                std::fprintf(stderr, "batched powers differ from the one-segment powers (n %d, lane %d, bin %zu)\n", n,
                             l, k);
                std::exit(1);
            }
    delete fft;
    return {s.lanes, median(a), median(b), median(ratios)};
}

// Keeps the console output and collects each benchmark's real time per iteration.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    // Only RT_Iteration runs are kept, so aggregate rows added by repetitions are skipped; the
    // time is stored under the benchmark's name, as "fftw3/512", in the run's time unit,
    // nanoseconds unless a benchmark sets another.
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
    // FFTW_ESTIMATE plans without running transforms, and the input is copied only after planning.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(x.begin(), x.end(), in);
    fftwf_execute(plan);
    double maxDiff = 0, maxRef = 0;
    for (int k = 0; k <= n / 2; ++k)
    {
        // Differences and magnitudes are taken in double from both outputs' real and imaginary
        // parts, over bins 0 to n/2.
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
    // The result is not checked, so the run goes on and Initialize sees the same arguments; the
    // text ends by pointing to Google Benchmark's own options.
    bench::printedUsage(argc, argv, "usage: fft_bench [Google Benchmark options below]\nThe real FFT against FFTW3 and KissFFT, per size.\n\n");
    for (int n : kSizes)
    {
        // Registration precedes Initialize, so --benchmark_filter and the other flags apply to
        // these; Arg appends "/n" to each name.
        benchmark::RegisterBenchmark("nemra", nemraRFFT)->Arg(n);
        benchmark::RegisterBenchmark("fftw3", fftw3)->Arg(n);
        benchmark::RegisterBenchmark("kissfft", kissfft)->Arg(n);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; anything left is reported and ends the run
    // with status 1.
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
        // A relative difference above 1e-5 sets the exit status to 1, but the batch tables still
        // run first.
        if (diff > 1e-5)
            status = 1;
    }

    std::printf("\nweighted powers of a batch of segments (period n/16), processor time per segment (ns), one at a "
                "time and batched, alternated in 40 rounds, on each kernel level the processor has and each batch "
                "width it offers (ratio: median of the rounds' batched / one at a time; below 1 = batching faster)\n");
    std::printf("%6s %-8s %6s %14s %10s %8s\n", "n", "level", "lanes", "one at a time", "batched", "ratio");
    // Levels are walked from SSE2 upward and stop at the first one the processor lacks; lanes run
    // from 4 up to 4 << level, so SSE2 gets 4, AVX2 gets 4 and 8, and AVX-512 gets 4, 8 and 16.
    for (int n : kSizes)
        for (int level = 0; level < 3 && nemra::kernelLevel() >= kLevels[level]; ++level)
            for (int lanes = 4; lanes <= 4 << level; lanes *= 2)
            {
                const BatchFigures f = timeBatch(n, kLevels[level], lanes);
                std::printf("%6d %-8s %6d %14.1f %10.1f %8.3f\n", n, kLevelNames[level], f.lanes, f.oneAtATime,
                            f.batched, f.ratio);
                std::fflush(stdout);
            }
    benchmark::Shutdown();
    return status;
}
