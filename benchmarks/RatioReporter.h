#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// Prints the usual table and keeps the CPU time per iteration of every run, so that the
// ratio can be taken over the medians of repeated runs (--benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    // The library's context, less its warning that it "was built as DEBUG": that is Debian's
    // package, built without NDEBUG, whose checks run outside the timed loops. What counts
    // is how the measured code was built, which is said instead.
    bool ReportContext(const Context& context) override
    {
        std::ostream& err = GetErrorStream();
        std::ostringstream basic;
        SetErrorStream(&basic);
        const bool ok = ConsoleReporter::ReportContext(context);
        SetErrorStream(&err);
        std::istringstream lines(basic.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Library was built as DEBUG") == std::string::npos)
                err << line << '\n';
        }
#if defined(__OPTIMIZE__) && defined(NDEBUG)
        err << "The measured code is built with optimisation and NDEBUG. (Debian's Google "
               "Benchmark library is built without NDEBUG; its checks run outside the timed "
               "code.)\n";
#else
        err << "***WARNING*** The measured code was built without optimisation or with "
               "assertions: these figures mean nothing. Build with the ci preset.\n";
#endif
        return ok;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = key(run);
            if (run.run_type == Run::RT_Iteration)
                m_times[name].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median") // --benchmark_report_aggregates_only
                m_medians[name] = run.GetAdjustedCPUTime();
        }
    }

    // By function name, followed by "/" and the arguments for a benchmark that has them.
    double median(const std::string& name) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty()) {
            const auto reported = m_medians.find(name);
            return reported == m_medians.end() ? 0.0 : reported->second;
        }
        std::vector<double> times = it->second;
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

private:
    static std::string key(const Run& run)
    {
        const auto& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + '/' + name.args;
    }

    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, double> m_medians;
};

// Runs the benchmarks the command line asks for through a RatioReporter, then hands it to
// `report` to print the figures taken from its medians. Answers main's exit status.
template <typename Report>
int runBenchmarks(int argc, char** argv, Report report)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    report(reporter);
    return 0;
}

// Prints "<label>: <numerator / denominator>" when both medians were measured; `goal` is
// appended in brackets when given.
inline void printRatio(const RatioReporter& reporter, const char* label,
                       const std::string& numerator, const std::string& denominator,
                       const char* goal = nullptr, int digits = 2)
{
    const double n = reporter.median(numerator);
    const double d = reporter.median(denominator);
    if (n <= 0 || d <= 0)
        return;
    if (goal)
        std::printf("%s: %.*f (%s)\n", label, digits, n / d, goal);
    else
        std::printf("%s: %.*f\n", label, digits, n / d);
}
