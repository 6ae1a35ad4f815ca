// Shared by the decoding benchmarks: fixture bytes held in memory, and a console reporter that ends the
// run with each engine result as a ratio of its anchor (the fastest of the anchors named for it), all
// measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace decode_bench {

// Repetitions report their minimum as the "min" aggregate (see Setup).
inline void Setup(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, int repetitions) {
  b->Unit(unit)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min",
                          [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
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

inline const std::vector<uint8_t>& Bytes(const std::string& file) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto [it, fresh] = cache.try_emplace(file);
  if (fresh) {
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + file, std::ios::binary);
    it->second.assign(std::istreambuf_iterator<char>(in), {});
  }
  return it->second;
}

struct Comparison {
  std::string engine;                // benchmark name of the engine's run
  std::vector<std::string> anchors;  // the fastest of these is the anchor
  double limit;                      // the ratio (engine / anchor) or the absolute ms that must hold
  bool absolute_ms = false;          // compare the engine's time with `limit` ms instead of an anchor
  std::string label;                 // printed instead of the engine's name when set
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Comparison> comparisons) : comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The fastest of the repetitions when there are some (the one least disturbed by other work on the
      // machine), the single run otherwise.
      if (!run.aggregate_name.empty() && run.aggregate_name != "min") continue;
      const double ms = run.GetAdjustedCPUTime() * Scale(run.time_unit);
      cpu_ms_[run.run_name.function_name] = ms;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %12s %12s %8s %8s\n", "engine run (CPU, fastest repetition)", "engine ms",
                "anchor ms", "ratio", "limit");
    for (const Comparison& c : comparisons_) {
      const auto engine = cpu_ms_.find(c.engine);
      if (engine == cpu_ms_.end()) continue;
      const char* label = c.label.empty() ? c.engine.c_str() : c.label.c_str();
      if (c.absolute_ms) {
        std::printf("%-44s %12.4f %12s %8s %7.2fms %s\n", label, engine->second, "-", "-", c.limit,
                    engine->second <= c.limit ? "ok" : "OVER");
        continue;
      }
      double anchor = std::numeric_limits<double>::infinity();
      for (const std::string& name : c.anchors) {
        const auto it = cpu_ms_.find(name);
        if (it != cpu_ms_.end() && it->second < anchor) anchor = it->second;
      }
      if (anchor == std::numeric_limits<double>::infinity()) continue;
      const double ratio = engine->second / anchor;
      std::printf("%-44s %12.4f %12.4f %8.3f %8.2f %s\n", label, engine->second, anchor, ratio, c.limit,
                  ratio <= c.limit ? "ok" : "OVER");
    }
  }

 private:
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

  std::vector<Comparison> comparisons_;
  std::map<std::string, double> cpu_ms_;
};

}  // namespace decode_bench
