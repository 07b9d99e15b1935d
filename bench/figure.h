// One line per measured figure on standard output, gathered by bench/run into the table that
// ends "make bench":  FIGURE <TAB> name <TAB> value <TAB> goal <TAB> yes|no|-
// Any bench may print them; a figure that bench/figures.tsv lists takes that row, any other
// one is added below.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline void Figure(const std::string& name, const std::string& value, const std::string& goal, bool holds) {
  std::printf("FIGURE\t%s\t%s\t%s\t%s\n", name.c_str(), value.c_str(), goal.c_str(), holds ? "yes" : "no");
  std::fflush(stdout);
}

// A figure with no goal of its own, shown for what it is.
inline void Measured(const std::string& name, const std::string& value) {
  std::printf("FIGURE\t%s\t%s\t-\t-\n", name.c_str(), value.c_str());
  std::fflush(stdout);
}

// printf-style formatting for a figure's value.
inline std::string Format(const char* format, ...) {
  char buf[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// One run of a Google Benchmark, as its table shows it.
struct Result {
  std::string name;  // "BM_Name/arg/repeats:5_median"
  double seconds = 0;  // real time of one iteration
  std::map<std::string, double> counters;
  bool failed = false;
};

// Runs the registered benchmarks as BENCHMARK_MAIN does, with their usual table, and returns
// every run (aggregates included) for the bench to turn into figures.
inline std::vector<Result> RunBenchmarks(int argc, char** argv) {
  class Collector : public benchmark::ConsoleReporter {
   public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colours: the output goes to a log
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs) {
        Result r;
        r.name = run.benchmark_name();
        r.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        for (const auto& [key, counter] : run.counters) r.counters[key] = counter.value;
        r.failed = run.error_occurred;
        results.push_back(r);
      }
    }
    std::vector<Result> results;
  };
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return collector.results;
}

// The run of that name, or nullptr when it did not run or failed.
inline const Result* Find(const std::vector<Result>& results, const std::string& name) {
  for (const Result& r : results)
    if (r.name == name && !r.failed) return &r;
  return nullptr;
}

}  // namespace bench
