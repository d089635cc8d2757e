// The console report of a benchmark run, then one line per group of runs that compares two
// benchmarks by one counter measured in the same run. Unless the command line says otherwise, every
// benchmark repeats five times, its repetitions interleaved at random with the other benchmarks', so
// that a change in the machine's load falls on both sides of a comparison alike rather than on the one
// that happens to run then. A comparison takes both the median of each side's repetitions and its best
// repetition: the median is the usual run, the best the one least disturbed by whatever else ran.

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    /** A benchmark's value of the compared counter: the median of its repetitions and its best
        repetition (the highest rate, or the lowest value of any other counter: a time or a cost); the
        one measurement as the median when it ran once. The best is not a number then, and when the
        command line left the single repetitions out of the report.
    */
    struct Measured
    {
        double median = std::numeric_limits<double>::quiet_NaN();
        double best = std::numeric_limits<double>::quiet_NaN();
    };

    /** The group of a run (runs of one group compare with each other), or none to leave it out.
        Only the runs that carry the compared value reach it.
    */
    using Group = std::function<std::optional<std::string>(const Run&)>;
    /** Prints the line of a group in which both benchmarks reported the counter. */
    using Print = std::function<void(const std::string& group, const Measured& ours, const Measured& theirs)>;

    /** Reports without comparisons until Compare adds them. */
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    /** The group of runs with the same arguments; the one group of benchmarks without arguments. */
    static std::optional<std::string> ByArguments(const Run& run) { return run.run_name.args; }

    /** The median, then the best in brackets when it is known ("1.234 (best 1.105)"). */
    static std::string Text(const Measured& measured, int decimals = 3)
    {
        char text[64];
        if (std::isnan(measured.best))
            std::snprintf(text, sizeof text, "%.*f", decimals, measured.median);
        else
            std::snprintf(text, sizeof text, "%.*f (best %.*f)", decimals, measured.median, decimals,
                          measured.best);
        return text;
    }

    /** The numerator over the denominator, of the medians and of the best repetitions, as Text. */
    static std::string Ratio(const Measured& numerator, const Measured& denominator, int decimals = 3)
    {
        return Text({numerator.median / denominator.median, numerator.best / denominator.best}, decimals);
    }

    /** Compares the benchmark named ours with the one named theirs by the counter, in each group. */
    void Compare(std::string counter, std::string ours, std::string theirs, Print print,
                 Group group = ByArguments)
    {
        comparisons_.push_back(
            {std::move(counter), std::move(ours), std::move(theirs), std::move(group), std::move(print), {}});
    }

    /** Runs the benchmarks the command line selects and reports them, comparisons last; the exit
        status of the program. Unless the command line says otherwise, each benchmark repeats five
        times, the repetitions of all run interleaved at random, and the console lists only the
        aggregates (a file report, --benchmark_out, holds every repetition as well). An argument the
        library does not know fails the run, so that a mistyped flag cannot pass for a run with it.
    */
    int RunBenchmarks(int argc, char** argv)
    {
        // The defaults come first: a flag given later on the command line takes their place.
        char repetitions[] = "--benchmark_repetitions=5";
        char interleaving[] = "--benchmark_enable_random_interleaving=true";
        std::vector<char*> arguments{argv[0], repetitions, interleaving};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        // The best repetitions need the single ones, so this reporter leaves them off the console
        // itself, unless the command line says what to list.
        for (int i = 1; i < argc; ++i)
            for (std::string_view flag :
                 {"--benchmark_report_aggregates_only", "--benchmark_display_aggregates_only"})
                if (std::string_view(argv[i]).starts_with(flag))
                    listsAggregatesOnly_ = false;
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
        std::vector<Run> listed;
        for (const auto& run : runs)
            if (!listsAggregatesOnly_ || IsListed(run))
                listed.push_back(run);
        if (!listed.empty())
            ConsoleReporter::ReportRuns(listed);
        for (const auto& run : runs)
        {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration;
            if (run.error_occurred || (!median && !single))
                continue;
            repetitions_ = std::max<long long>(repetitions_, run.repetitions);
            for (auto& comparison : comparisons_)
            {
                const auto counter = run.counters.find(comparison.counter);
                if (counter == run.counters.end())
                    continue;
                const std::optional<std::string> group = comparison.group(run);
                if (!group)
                    continue;
                Measured& measured = comparison.values[*group][run.run_name.function_name];
                const double value = counter->second.value;
                if (median || run.repetitions <= 1)
                    measured.median = value;
                if (single && run.repetitions > 1)
                {
                    if (std::isnan(measured.best))
                        measured.best = value;
                    else
                        measured.best = IsRate(counter->second) ? std::max(measured.best, value)
                                                                : std::min(measured.best, value);
                    bestKnown_ = true;
                }
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool headed = false;
        for (auto& comparison : comparisons_)
            for (auto& [group, byName] : comparison.values)
            {
                const auto ours = byName.find(comparison.ours);
                const auto theirs = byName.find(comparison.theirs);
                if (ours == byName.end() || theirs == byName.end() || std::isnan(ours->second.median) ||
                    std::isnan(theirs->second.median))
                    continue;
                if (!headed)
                    PrintHeading();
                headed = true;
                comparison.print(group, ours->second, theirs->second);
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
        std::map<std::string, std::map<std::string, Measured>> values; // by group, then by benchmark
    };

    void PrintHeading() const
    {
        if (repetitions_ <= 1)
            std::printf("ratios of one measurement each (--benchmark_repetitions=N for medians):\n");
        else if (bestKnown_)
            std::printf(
                "ratios of the medians of %lld repetitions, and of the best repetitions in brackets:\n",
                repetitions_);
        else
            std::printf("ratios of the medians of %lld repetitions (the report of aggregates only leaves out "
                        "the best repetitions):\n",
                        repetitions_);
    }

    // With repetitions the console leaves out the single runs (their aggregates stand for them), but
    // not a failed one, which tells why it failed.
    static bool IsListed(const Run& run)
    {
        return run.run_type == Run::RT_Aggregate || run.repetitions <= 1 || run.error_occurred;
    }

    // A rate is better higher; a time per item (an inverted rate) or any other counter lower.
    static bool IsRate(const benchmark::Counter& counter)
    {
        return (counter.flags & benchmark::Counter::kIsRate) != 0 &&
               (counter.flags & benchmark::Counter::kInvert) == 0;
    }

    std::vector<Comparison> comparisons_;
    long long repetitions_ = 1;
    bool listsAggregatesOnly_ = true;
    bool bestKnown_ = false;
};
