#pragma once
// Every goal of the benchmarks is a comparison with a reference measured in the same run on the
// same machine: absolute figures drift from machine to machine, the distance to the floor does
// not. A benchmark reports one row per measure; each row is printed as a tab-separated line that
// scripts/run-benchmarks.sh gathers into the closing table of `make bench`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef LANJIE_BUILD_TYPE
#define LANJIE_BUILD_TYPE "unknown"
#endif

namespace lanjie::bench {

struct Goal
{
    enum class Kind {
        RatioAtMost,  // figure / reference <= limit (times, sizes)
        RatioAtLeast, // figure / reference >= limit (speeds)
        AddedAtMost,  // figure - reference <= limit, in the figure's unit
    };
    Kind kind;
    double limit;

    static Goal RatioAtMost(double limit) { return {Kind::RatioAtMost, limit}; }
    static Goal RatioAtLeast(double limit) { return {Kind::RatioAtLeast, limit}; }
    static Goal AddedAtMost(double limit) { return {Kind::AddedAtMost, limit}; }
};

struct Row
{
    std::string measure;
    std::string unit; // of figure and reference: "ms", "MB/s", "MB", "requests/s"
    double figure = 0;
    double reference = 0;
    Goal goal = Goal::RatioAtMost(1);

    // The ratio (or the difference, for an added-cost goal) the goal is about.
    double Compared() const
    {
        if (goal.kind == Goal::Kind::AddedAtMost)
            return figure - reference;
        return reference > 0 ? figure / reference : 0;
    }
    bool Met() const
    {
        const double v = Compared();
        switch (goal.kind) {
        case Goal::Kind::RatioAtMost:
            return reference > 0 && v <= goal.limit;
        case Goal::Kind::RatioAtLeast:
            return reference > 0 && v >= goal.limit;
        case Goal::Kind::AddedAtMost:
            return v <= goal.limit;
        }
        return false;
    }
    std::string ComparedText() const
    {
        char buf[64];
        if (goal.kind == Goal::Kind::AddedAtMost)
            std::snprintf(buf, sizeof buf, "%+.1f %s", Compared(), unit.c_str());
        else
            std::snprintf(buf, sizeof buf, "%.2f ×", Compared());
        return buf;
    }
    std::string GoalText() const
    {
        char buf[64];
        switch (goal.kind) {
        case Goal::Kind::RatioAtMost:
            std::snprintf(buf, sizeof buf, "≤ %.2g ×", goal.limit);
            break;
        case Goal::Kind::RatioAtLeast:
            std::snprintf(buf, sizeof buf, "≥ %.2g ×", goal.limit);
            break;
        case Goal::Kind::AddedAtMost:
            std::snprintf(buf, sizeof buf, "≤ +%g %s", goal.limit, unit.c_str());
            break;
        }
        return buf;
    }
};

inline std::string Figure(double value, const std::string& unit)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, value >= 100 ? "%.0f %s" : "%.2f %s", value, unit.c_str());
    return buf;
}

// Prints the row for the closing table (a line starting "LANJIE-ROW") and puts its numbers beside
// the benchmark's own counters.
inline void Report(benchmark::State& state, const Row& row)
{
    state.counters["figure"] = row.figure;
    state.counters["reference"] = row.reference;
    state.counters["compared"] = row.Compared();
    std::printf("LANJIE-ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", row.measure.c_str(), Figure(row.figure, row.unit).c_str(),
                Figure(row.reference, row.unit).c_str(), row.ComparedText().c_str(), row.GoalText().c_str(),
                row.Met() ? "met" : "NOT MET");
    std::fflush(stdout);
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The console reporter, remembering whether any benchmark could not run.
class FailureAwareReporter : public benchmark::ConsoleReporter
{
public:
    FailureAwareReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                failed = true;
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    bool failed = false;
};

// Runs the benchmarks named on the command line; non-zero when one of them could not run, so
// `make bench` fails loudly instead of printing a table with a hole in it.
inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::AddCustomContext("build type", LANJIE_BUILD_TYPE);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FailureAwareReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0 || reporter.failed) {
        std::fprintf(stderr, "%s: a benchmark could not run\n", argv[0]);
        return 1;
    }
    return 0;
}

} // namespace lanjie::bench

#define LANJIE_BENCHMARK_MAIN()                                                                                        \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return lanjie::bench::RunBenchmarks(argc, argv);                                                               \
    }
