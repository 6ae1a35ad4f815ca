// Shared by every benchmark program: each engine result is compared with its anchor (the best of the
// anchors named for it), all measured in the same run, and the program fails when a ratio misses its
// limit. A result is the median of its repetitions, judged so; the 90th percentile is shown beside it
// (and judged too where a comparison asks), so that rare stalls are seen rather than averaged away or
// hidden behind the luckiest run. The comparisons are printed as a table at the end of the run and, when
// BENCH_TABLE names a file, appended to it as tab-separated lines (program, comparison, engine median,
// anchor median, ratio of the medians, ratio of the 90th percentiles, limit, verdict) so that
// scripts/run-bench.sh can show every program's results in one table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

// The 90th percentile of repetitions, by the nearest rank.
inline double Percentile90(const std::vector<double>& v) {
  std::vector<double> sorted(v);
  std::sort(sorted.begin(), sorted.end());
  const size_t rank = (sorted.size() * 9 + 9) / 10;  // ceil(0.9 n)
  return sorted[std::max<size_t>(rank, 1) - 1];
}

// Repetitions report their median (Google Benchmark's own aggregate) and their 90th percentile ("p90").
inline void Setup(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, int repetitions) {
  b->Unit(unit)->Repetitions(repetitions)->ReportAggregatesOnly(true)->ComputeStatistics("p90", Percentile90);
}

// Google Benchmark's own flags, with the repetitions of all benchmarks interleaved in random order by
// default: an engine run and its anchor then see the same drift in the machine's load.
inline void Initialize(int argc, char** argv) {
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

// What a comparison reads from a run.
enum class Measure {
  kCpuTime,   // CPU time per iteration, in ms
  kRealTime,  // wall (or manual) time per iteration, in ms
  kCounter,   // the counter named in Comparison::counter
};

struct Comparison {
  std::string engine;                // benchmark name of the engine's run
  std::vector<std::string> anchors;  // the lowest of these is the anchor; none: `limit` is absolute
  double limit;                      // the ratio engine / anchor, or the absolute value, that must hold
  std::string label = {};            // printed instead of the engine's name when set
  Measure measure = Measure::kCpuTime;
  std::string counter = {};
  bool judgeP90 = false;  // the ratio of the 90th percentiles must hold the limit as well
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string program, std::vector<Comparison> comparisons)
      : program_(std::move(program)), comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (run.error_occurred) {
        errored_.insert(name);
        continue;
      }
      const double scale = Scale(run.time_unit);
      const auto store = [&](Values& v) {
        v.cpu_ms = run.GetAdjustedCPUTime() * scale;
        v.real_ms = run.GetAdjustedRealTime() * scale;
        for (const auto& [counter, value] : run.counters) v.counters[counter] = value.value;
      };
      if (run.aggregate_name == "median") {
        store(medians_[name]);
      } else if (run.aggregate_name == "p90") {
        store(p90s_[name]);
      } else if (run.aggregate_name.empty() && run.repetitions <= 1) {
        // A benchmark of one repetition reports no aggregates: its one run is its median and percentile.
        store(medians_[name]);
        store(p90s_[name]);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* table = nullptr;
    if (const char* path = std::getenv("BENCH_TABLE")) table = std::fopen(path, "a");
    std::printf("\n%-48s %12s %12s %8s %8s %8s\n", "comparison (medians; p90 ratio beside)", "engine",
                "anchor", "ratio", "p90", "limit");
    for (const Comparison& c : comparisons_) {
      const std::string label = c.label.empty() ? c.engine : c.label;
      const Outcome o = Evaluate(c, medians_);
      if (o.verdict == nullptr) continue;  // filtered out of this run
      const Outcome p90 = Evaluate(c, p90s_);
      const bool failed = o.failed || (c.judgeP90 && p90.failed);
      if (failed) failed_ = true;
      const char* verdict = o.failed ? o.verdict : c.judgeP90 && p90.failed ? "P90 OVER" : o.verdict;
      const std::string anchor = c.anchors.empty() ? "-" : Format(o.anchor);
      const std::string ratio = c.anchors.empty() ? "-" : Format(o.ratio);
      const std::string ratio90 = c.anchors.empty() ? Format(p90.engine) : Format(p90.ratio);
      std::printf("%-48s %12s %12s %8s %8s %8.2f %s\n", label.c_str(), Format(o.engine).c_str(),
                  anchor.c_str(), ratio.c_str(), ratio90.c_str(), c.limit, verdict);
      if (table)
        std::fprintf(table, "%s\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\n", program_.c_str(), label.c_str(),
                     Format(o.engine).c_str(), anchor.c_str(), ratio.c_str(), ratio90.c_str(), c.limit,
                     verdict);
    }
    if (table) std::fclose(table);
  }

  // True when a comparison missed its limit or one of its runs failed.
  bool Failed() const { return failed_; }

 private:
  struct Values {
    double cpu_ms = 0;
    double real_ms = 0;
    std::map<std::string, double> counters;
  };
  struct Outcome {
    const char* verdict = nullptr;  // null: none of the comparison's runs took place
    bool failed = false;
    double engine = 0, anchor = 0, ratio = 0;
  };

  using ValueMap = std::map<std::string, Values>;

  Outcome Evaluate(const Comparison& c, const ValueMap& values) const {
    Outcome o;
    bool any_error = errored_.count(c.engine) > 0;
    for (const std::string& a : c.anchors) any_error |= errored_.count(a) > 0;
    const bool engine_ran = Read(c, values, c.engine, &o.engine);
    if (any_error) {
      o.verdict = "ERROR";
      o.failed = true;
      return o;
    }
    if (!engine_ran) return o;
    if (c.anchors.empty()) {
      o.verdict = o.engine <= c.limit ? "ok" : "OVER";
      o.failed = o.engine > c.limit;
      return o;
    }
    o.anchor = std::numeric_limits<double>::infinity();
    for (const std::string& name : c.anchors) {
      double value = 0;
      if (Read(c, values, name, &value)) o.anchor = std::min(o.anchor, value);
    }
    if (o.anchor == std::numeric_limits<double>::infinity() || o.anchor <= 0) {
      // An engine result without its anchor proves nothing.
      o.verdict = "NO ANCHOR";
      o.failed = true;
      return o;
    }
    o.ratio = o.engine / o.anchor;
    o.failed = o.ratio > c.limit;
    o.verdict = o.failed ? "OVER" : "ok";
    return o;
  }

  static bool Read(const Comparison& c, const ValueMap& values, const std::string& name, double* value) {
    const auto it = values.find(name);
    if (it == values.end()) return false;
    switch (c.measure) {
      case Measure::kCpuTime:
        *value = it->second.cpu_ms;
        return true;
      case Measure::kRealTime:
        *value = it->second.real_ms;
        return true;
      case Measure::kCounter: {
        const auto counter = it->second.counters.find(c.counter);
        if (counter == it->second.counters.end()) return false;
        *value = counter->second;
        return true;
      }
    }
    return false;
  }

  static std::string Format(double v) {
    char text[32];
    std::snprintf(text, sizeof text, v >= 100 ? "%.1f" : v >= 1 ? "%.3f" : "%.4f", v);
    return text;
  }

  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-6;
      case benchmark::kMicrosecond:
        return 1e-3;
      case benchmark::kMillisecond:
        return 1.0;
      case benchmark::kSecond:
        return 1e3;
    }
    return 1.0;
  }

  std::string program_;
  std::vector<Comparison> comparisons_;
  ValueMap medians_, p90s_;
  std::set<std::string> errored_;
  bool failed_ = false;
};

// Runs the registered benchmarks and returns the program's exit status: non-zero when a comparison
// failed.
inline int RunAndCompare(int argc, char** argv, std::string program, std::vector<Comparison> comparisons) {
  Initialize(argc, argv);
  RatioReporter reporter(std::move(program), std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}

}  // namespace bench
