// The cost of playing in real time, each player a process of its own started for every repetition:
//   - one song streamed from its file, the engine against a minimal SDL_mixer player;
//   - N streams of one song in memory (1, 16, 64, 256), the engine against OpenAL Soft;
//   - 256 file streams open and not playing, the engine against libsndfile;
//   - a whole file decoded to 16-bit samples as fast as it goes, the whole process's CPU time from exec to
//     exit, the engine against the best peer for the format (a program on libmpg123 or libsndfile,
//     ffmpeg, oggdec); the engine's own decode is also what one song playing may cost at most 3 times.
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

// `command`: a player program of ours, or an absolute path to a system program; `args` after it, where
// FILE stands for the song's path.
void Decode(benchmark::State& state, std::string command, std::vector<std::string> args, std::string file) {
  for (std::string& a : args)
    if (a == "FILE") a = bench::FixturePath(file);
  for (auto _ : state) {
    const bench::PlayerResult r =
        command.front() == '/' ? bench::RunProgram(command, args) : bench::RunPlayer(command, args);
    if (!r.ok) {
      state.SkipWithError((command + " failed").c_str());
      return;
    }
    const double cpu = r.values.at("process_cpu_ms");
    state.SetIterationTime(cpu / 1e3);
    state.counters["process_cpu_ms"] = cpu;
    if (r.values.count("audio_ms") && r.values.at("audio_ms") > 0)
      state.counters["cpu_percent"] = cpu / r.values.at("audio_ms") * 100.0;
  }
}

// `repetitions` fresh processes, in random order among all the others'.
void RegisterRepeated(int repetitions, const std::string& name, auto function, auto... args) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), function, args...);
  bench::Setup(b, benchmark::kMillisecond, repetitions);
  b->Iterations(1)->UseManualTime();
}

void Register(const std::string& name, auto function, auto... args) {
  RegisterRepeated(3, name, function, args...);
}

// A whole-file decode takes a fraction of a second, where a player's window takes 2.5 s: its median of
// three swung by a third on a loaded host, and it is also what a song's CPU is judged against.
constexpr int kDecodeRepetitions = 9;

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  auto cpu = [&](const std::string& engine, const std::string& anchor, double limit,
                 const std::string& peer) {
    comparisons.push_back(
        {engine, {anchor}, limit, engine + " CPU vs " + peer, bench::Measure::kCounter, "cpu_percent"});
  };
  auto rss = [&](const std::string& engine, const std::string& anchor, double limit,
                 const std::string& peer) {
    comparisons.push_back(
        {engine, {anchor}, limit, engine + " peak RSS vs " + peer, bench::Measure::kCounter, "peak_rss_mib"});
  };
  // Whole-file decodes: the engine and each format's peers.
  struct Peer {
    const char* name;
    const char* command;
    std::vector<std::string> args;
  };
  const std::vector<std::string> decodeArgs{"decode", "FILE"};
  const std::vector<std::string> ffmpegArgs{"-nostdin", "-v",    "quiet", "-i",       "FILE",
                                            "-f",       "s16le", "-y",    "/dev/null"};
  const struct {
    const char* format;
    std::vector<Peer> peers;
  } decodes[] = {
      {"mp3", {{"libmpg123", "mpg123_decoder", decodeArgs}}},
      {"flac", {{"libsndfile", "sndfile_opener", decodeArgs}}},
      {"wav", {{"libsndfile", "sndfile_opener", decodeArgs}}},
      {"wma", {{"ffmpeg", "/usr/bin/ffmpeg", ffmpegArgs}}},
      {"ogg",
       {{"oggdec", "/usr/bin/oggdec", {"-Q", "-o", "/dev/null", "FILE"}},
        {"ffmpeg", "/usr/bin/ffmpeg", ffmpegArgs}}},
  };
  for (const auto& d : decodes) {
    const std::string base = std::string("Decode/") + d.format;
    const std::string file = std::string("long.") + d.format;
    RegisterRepeated(kDecodeRepetitions, base + "/engine", Decode, "engine_player", decodeArgs, file);
    std::vector<std::string> anchors;
    std::string names;
    for (const Peer& peer : d.peers) {
      RegisterRepeated(kDecodeRepetitions, base + "/" + peer.name, Decode, peer.command, peer.args, file);
      anchors.push_back(base + "/" + peer.name);
      names += (names.empty() ? "" : " or ") + std::string(peer.name);
    }
    comparisons.push_back({base + "/engine", anchors, 1.0, base + " 16-bit process CPU vs " + names,
                           bench::Measure::kCounter, "process_cpu_ms"});
  }
  for (const char* format : {"mp3", "ogg", "flac"}) {
    const std::string base = std::string("Song/") + format;
    const std::string file = std::string("demo.") + format;
    Register(base + "/engine", Play, "engine_player", file, 1);
    Register(base + "/sdl_mixer", Play, "sdl_mixer_player", file, 1);
    cpu(base + "/engine", base + "/sdl_mixer", 1.0, "SDL_mixer");
    cpu(base + "/engine", std::string("Decode/") + format + "/engine", 3.0, "decoding alone");
    rss(base + "/engine", base + "/sdl_mixer", 1.2, "SDL_mixer");
  }
  for (int streams : {1, 16, 64, 256}) {
    const std::string base = "Streams/" + std::to_string(streams);
    Register(base + "/engine", Play, "engine_player", "demo.wav", streams);
    Register(base + "/openal", Play, "openal_player", "demo.wav", streams);
    Register(base + "/sdl_mixer", Play, "sdl_mixer_player", "demo.wav", streams);
    cpu(base + "/engine", base + "/openal", 1.0, "OpenAL Soft");
    cpu(base + "/engine", base + "/sdl_mixer", 1.0, "SDL_mixer");
    if (streams == 256) rss(base + "/engine", base + "/openal", 1.5, "OpenAL Soft");
  }
  for (const char* format : {"wav", "flac", "ogg", "mp3"}) {
    const std::string base = std::string("Open256/") + format;
    const std::string file = std::string("demo.") + format;
    Register(base + "/engine", Open, "engine_player", file);
    Register(base + "/sndfile", Open, "sndfile_opener", file);
    rss(base + "/engine", base + "/sndfile", std::string(format) == "wav" ? 1.2 : 1.5, "libsndfile");
  }
  return bench::RunAndCompare(argc, argv, "bench_realtime", std::move(comparisons));
}
