// The cost of playing in real time, each player a process of its own started for every repetition:
//   - one song streamed from its file, the engine against a minimal SDL_mixer player;
//   - N streams of one song in memory (1, 16, 64, 256), the engine against OpenAL Soft;
//   - 256 file streams open and not playing, the engine against libsndfile.
// Every player runs on its library's real-time output without a device (the engine's silent output,
// SDL's dummy driver, OpenAL Soft's null backend); CPU is the whole process's user + system time over a
// steady window, memory the process's peak resident set.
#include <string>
#include <vector>

#include "bench/fixture_bytes.h"
#include "bench/player_process.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int kWarmupMs = 500;
constexpr int kWindowMs = 2000;
constexpr int kOpenStreams = 256;

void Play(benchmark::State& state, std::string program, std::string file, int streams) {
  for (auto _ : state) {
    const bench::PlayerResult r =
        bench::RunPlayer(program, {"play", bench::FixturePath(file), std::to_string(streams),
                                   std::to_string(kWarmupMs), std::to_string(kWindowMs)});
    if (!r.ok) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    state.SetIterationTime(kWindowMs / 1e3);
    state.counters["cpu_percent"] = r.values.at("cpu_ms") / kWindowMs * 100.0;
    state.counters["vcsw_per_s"] = r.values.at("vcsw") / (kWindowMs / 1e3);
    state.counters["peak_rss_mib"] = r.values.at("peak_rss_kib") / 1024.0;
  }
}

void Open(benchmark::State& state, std::string program, std::string file) {
  for (auto _ : state) {
    const bench::PlayerResult r =
        bench::RunPlayer(program, {"open", bench::FixturePath(file), std::to_string(kOpenStreams)});
    if (!r.ok) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    state.SetIterationTime(1e-3);
    state.counters["peak_rss_mib"] = r.values.at("peak_rss_kib") / 1024.0;
  }
}

void Register(const std::string& name, auto function, auto... args) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), function, args...);
  bench::Setup(b, benchmark::kMillisecond, 3);
  b->Iterations(1)->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  auto cpu = [&](const std::string& engine, const std::string& anchor, double limit) {
    comparisons.push_back({engine, {anchor}, limit, engine + " CPU", bench::Measure::kCounter, "cpu_percent"});
  };
  auto rss = [&](const std::string& engine, const std::string& anchor, double limit) {
    comparisons.push_back(
        {engine, {anchor}, limit, engine + " peak RSS", bench::Measure::kCounter, "peak_rss_mib"});
  };
  for (const char* format : {"mp3", "ogg", "flac"}) {
    const std::string base = std::string("Song/") + format;
    const std::string file = std::string("demo.") + format;
    Register(base + "/engine", Play, "engine_player", file, 1);
    Register(base + "/sdl_mixer", Play, "sdl_mixer_player", file, 1);
    cpu(base + "/engine", base + "/sdl_mixer", 1.0);
  }
  for (int streams : {1, 16, 64, 256}) {
    const std::string base = "Streams/" + std::to_string(streams);
    Register(base + "/engine", Play, "engine_player", "demo.wav", streams);
    Register(base + "/openal", Play, "openal_player", "demo.wav", streams);
    cpu(base + "/engine", base + "/openal", 1.0);
    if (streams == 256) rss(base + "/engine", base + "/openal", 1.5);
  }
  for (const char* format : {"wav", "flac", "ogg", "mp3"}) {
    const std::string base = std::string("Open256/") + format;
    const std::string file = std::string("demo.") + format;
    Register(base + "/engine", Open, "engine_player", file);
    Register(base + "/sndfile", Open, "sndfile_opener", file);
    rss(base + "/engine", base + "/sndfile", 1.5);
  }
  return bench::RunAndCompare(argc, argv, "bench_realtime", std::move(comparisons));
}
