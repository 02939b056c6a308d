#pragma once
// Benchmarks report their figures as ratios to a reference measured in the same run. This reporter
// keeps each run's time (in the unit the benchmark asked for) under its name without suffixes such as
// "/real_time", and prints the summary table.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

namespace bench {

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            {
                std::string name = run.benchmark_name();
                name = name.substr(0, name.find('/'));
                times[name] = run.GetAdjustedRealTime();
                cpuTimes[name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of a run, or a negative number when it did not run.
    double time(const std::string& name) const
    {
        const auto it = times.find(name);
        return it != times.end() ? it->second : -1.0;
    }

    // The processor time of a run (of every thread when the run measures the process), or a negative
    // number when it did not run.
    double cpuTime(const std::string& name) const
    {
        const auto it = cpuTimes.find(name);
        return it != cpuTimes.end() ? it->second : -1.0;
    }

    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
};

// One line per run that ran: its time in microseconds and its ratio to the reference run.
inline void printRatios(const CollectingReporter& reporter, const char* reference, std::initializer_list<const char*> names)
{
    const double ref = reporter.time(reference);
    std::printf("\n%-30s %14s %16s\n", "work", "microseconds", "ratio to copy");
    for (const char* name : names)
    {
        const double t = reporter.time(name);
        if (t < 0.0)
            continue;
        std::printf("%-30s %14.1f %16.2f\n", name, t, ref > 0.0 ? t / ref : 0.0);
    }
}

} // namespace bench
