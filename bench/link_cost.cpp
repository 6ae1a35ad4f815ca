// What linking the engine costs a process before any call: a program that does nothing, started afresh
// for every repetition with the engine's library linked in, against the same program without it, timed
// from just before the exec to the exit. The difference must stay within 2 ms; the shared objects that
// the engine brings along are shown beside it.
#include <chrono>
#include <string>

#include "bench/player_process.h"
#include "bench/ratio_reporter.h"

namespace {

double Run(const char* program, double* objects) {
  const auto start = std::chrono::steady_clock::now();
  const bench::PlayerResult r = bench::RunPlayer(program, {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.ok || r.values.count("objects") == 0) return -1;
  *objects = r.values.at("objects");
  return seconds;
}

void LinkCost(benchmark::State& state) {
  for (auto _ : state) {
    double with = 0, without = 0;
    const double linked = Run("empty_program_with_engine", &with);
    const double bare = Run("empty_program", &without);
    if (linked < 0 || bare < 0) {
      state.SkipWithError("a program failed");
      return;
    }
    state.SetIterationTime(std::max(0.0, linked - bare));
    state.counters["objects_added"] = with - without;
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto* b = benchmark::RegisterBenchmark("LinkCost/engine", LinkCost);
  bench::Setup(b, benchmark::kMillisecond, 31);
  b->Iterations(1)->UseManualTime();
  std::vector<bench::Comparison> comparisons{
      {"LinkCost/engine", {}, 2.0, "LinkCost/engine ms over an empty program", bench::Measure::kRealTime}};
  return bench::RunAndCompare(argc, argv, "bench_link_cost", std::move(comparisons));
}
