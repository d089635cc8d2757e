// The console report of a benchmark run, then one line per group of runs that compares two
// benchmarks by one counter measured in the same run.

#pragma once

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
    /** The group of a run (runs of one group compare with each other), or none to leave it out. */
    using Group = std::function<std::optional<std::string>(const Run&)>;
    /** Prints the line of a group in which both benchmarks reported the counter. */
    using Print = std::function<void(const std::string& group, double ours, double theirs)>;

    RatioReporter(std::string counter, std::string ours, std::string theirs, Group group, Print print)
        : ConsoleReporter(OO_Tabular)
        , counter_(std::move(counter))
        , ours_(std::move(ours))
        , theirs_(std::move(theirs))
        , group_(std::move(group))
        , print_(std::move(print))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find(counter_);
            if (run.error_occurred || counter == run.counters.end())
                continue;
            if (const std::optional<std::string> group = group_(run))
                values_[*group][run.run_name.function_name] = counter->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (auto& [group, byName] : values_)
            if (byName.count(ours_) != 0 && byName.count(theirs_) != 0)
                print_(group, byName[ours_], byName[theirs_]);
    }

private:
    std::string counter_;
    std::string ours_;
    std::string theirs_;
    Group group_;
    Print print_;
    std::map<std::string, std::map<std::string, double>> values_; // by group, then by benchmark
};
