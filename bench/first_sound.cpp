// The time from exec to the first sound: a process started for every repetition, timed from just before
// its exec to the moment its output first mixed sound (on CLOCK_MONOTONIC, which both sides share). The
// engine, through its C interface as a program links it, against a minimal SDL_mixer player, both on
// their real-time outputs without a device: the engine's silent output, and its system output on SDL's
// dummy driver (what a device's start-up costs the engine beyond SDL's own).
#include <cstdlib>
#include <string>

#include "bench/fixture_bytes.h"
#include "bench/player_process.h"
#include "bench/players/player_report.h"
#include "bench/ratio_reporter.h"

namespace {

// `output`: the engine's output for the engine's player (empty: its silent one).
void FirstSound(benchmark::State& state, std::string program, std::string file, std::string output) {
  if (!output.empty()) {
    setenv("ENGINE_PLAYER_OUTPUT", output.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  for (auto _ : state) {
    const int64_t start = player::MonotonicNs();
    const bench::PlayerResult r = bench::RunPlayer(program, {"first-sound", bench::FixturePath(file)});
    if (!r.ok || r.values.count("first_sound_ns") == 0) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    state.SetIterationTime((r.values.at("first_sound_ns") - static_cast<double>(start)) / 1e9);
  }
  unsetenv("ENGINE_PLAYER_OUTPUT");
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  for (const char* format : {"mp3", "wav", "ogg", "flac"}) {
    const std::string base = std::string("FirstSound/") + format;
    const std::string file = std::string("demo.") + format;
    struct Side {
      const char* name;
      const char* player;
      const char* output;
    };
    for (const Side& side :
         {Side{"engine", "engine_player", ""}, Side{"engine_sdl", "engine_player", "system"},
          Side{"sdl_mixer", "sdl_mixer_player", ""}}) {
      auto* b = benchmark::RegisterBenchmark((base + "/" + side.name).c_str(), FirstSound, side.player, file,
                                             side.output);
      bench::Setup(b, benchmark::kMillisecond, 15);
      b->Iterations(1)->UseManualTime();
    }
    comparisons.push_back({base + "/engine", {base + "/sdl_mixer"}, 1.2, "", bench::Measure::kRealTime});
    comparisons.push_back({base + "/engine_sdl", {base + "/sdl_mixer"}, 1.2, "", bench::Measure::kRealTime});
  }
  return bench::RunAndCompare(argc, argv, "bench_first_sound", std::move(comparisons));
}
