// The console report of a benchmark run, then one line per group of runs that compares two
// benchmarks by one counter measured in the same run: the median of the repetitions (five unless the
// command line or the benchmark says otherwise), the single measurement when told to run once.

#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    /** The group of a run (runs of one group compare with each other), or none to leave it out.
        Only the runs that carry the compared value reach it.
    */
    using Group = std::function<std::optional<std::string>(const Run&)>;
    /** Prints the line of a group in which both benchmarks reported the counter. */
    using Print = std::function<void(const std::string& group, double ours, double theirs)>;

    /** Reports without comparisons until Compare adds them. */
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    /** The group of runs with the same arguments; the one group of benchmarks without arguments. */
    static std::optional<std::string> ByArguments(const Run& run) { return run.run_name.args; }

    /** Compares the benchmark named ours with the one named theirs by the counter, in each group. */
    void Compare(std::string counter, std::string ours, std::string theirs, Print print,
                 Group group = ByArguments)
    {
        comparisons_.push_back(
            {std::move(counter), std::move(ours), std::move(theirs), std::move(group), std::move(print), {}});
    }

    /** Runs the benchmarks the command line selects and reports them, comparisons last; the exit
        status of the program. Unless the command line says otherwise, each benchmark repeats five
        times and only the aggregates are listed. An argument the library does not know fails the
        run, so that a mistyped flag cannot pass for a run with it.
    */
    int RunBenchmarks(int argc, char** argv)
    {
        // The defaults come first: a flag given later on the command line takes their place.
        char repetitions[] = "--benchmark_repetitions=5";
        char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
        std::vector<char*> arguments{argv[0], repetitions, aggregatesOnly};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        int count = static_cast<int>(arguments.size());
        benchmark::Initialize(&count, arguments.data());
        if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
            return 1;
        benchmark::RunSpecifiedBenchmarks(this);
        benchmark::Shutdown();
        return 0;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || !IsComparedValue(run))
                continue;
            repetitions_ = std::max<long long>(repetitions_, run.repetitions);
            for (auto& comparison : comparisons_)
            {
                const auto counter = run.counters.find(comparison.counter);
                if (counter == run.counters.end())
                    continue;
                if (const std::optional<std::string> group = comparison.group(run))
                    comparison.values[*group][run.run_name.function_name] = counter->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool headed = false;
        for (auto& comparison : comparisons_)
            for (auto& [group, byName] : comparison.values)
                if (byName.count(comparison.ours) != 0 && byName.count(comparison.theirs) != 0)
                {
                    if (!headed)
                        PrintHeading();
                    headed = true;
                    comparison.print(group, byName[comparison.ours], byName[comparison.theirs]);
                }
    }

private:
    struct Comparison
    {
        std::string counter;
        std::string ours;
        std::string theirs;
        Group group;
        Print print;
        std::map<std::string, std::map<std::string, double>> values; // by group, then by benchmark
    };

    void PrintHeading() const
    {
        if (repetitions_ > 1)
            std::printf("ratios of the medians of %lld repetitions:\n", repetitions_);
        else
            std::printf("ratios of one measurement each (--benchmark_repetitions=N for medians):\n");
    }

    // With repetitions the single runs and the other aggregates (mean, standard deviation,
    // coefficient of variation) are left out: only the median stands for the benchmark.
    static bool IsComparedValue(const Run& run)
    {
        if (run.run_type == Run::RT_Aggregate)
            return run.aggregate_name == "median";
        return run.repetitions <= 1;
    }

    std::vector<Comparison> comparisons_;
    long long repetitions_ = 1;
};
