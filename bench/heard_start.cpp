// Start to sound as heard: from the call that starts a song to the moment its first sound reaches a
// sound server's monitor. The engine's system output against SDL_mixer's music player, both through
// SDL on the same private PulseAudio server (a null sink, recorded with parec), their repetitions
// interleaved. Both play the same WAV song from a file opened beforehand, with 1024-frame buffers.
// A start waits for the device's next buffer, anywhere from none to a whole one (23 ms): each
// repetition is the mean of several starts, which is what a listener meets.
//
// HeardFirst: a program that plays one song, from just before its exec to the song's first sound at the
// monitor: the device opened, the song started at once. The engine's player against sox's `play`.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio_library.h"
#include "bench/player_process.h"
#include "bench/ratio_reporter.h"
#include "monitor_capture.h"
#include "pulse_server.h"

namespace {

using Clock = pulse_test::MonitorCapture::Clock;
using namespace std::chrono_literals;

const std::string kSong = std::string(FIXTURE_DIR) + "/demo.wav";

pulse_test::MonitorCapture* monitor = nullptr;
constexpr int kStartsPerRepetition = 8;

// Waits for the first sound recorded at or after `from` and returns how long after `started` it
// reached the monitor, in seconds; negative when none came within two seconds.
double HeardAfter(uint64_t from, Clock::time_point started) {
  const auto deadline = Clock::now() + 2s;
  for (;;) {
    const std::vector<int16_t> samples = monitor->Samples();
    for (uint64_t f = from; 2 * f + 1 < samples.size(); ++f) {
      if (samples[2 * f] != 0 || samples[2 * f + 1] != 0)
        return std::chrono::duration<double>(monitor->ArrivalOf(f) - started).count();
    }
    if (Clock::now() > deadline) return -1.0;
    std::this_thread::sleep_for(1ms);
  }
}

// Lets what was playing drain out of the server, so the next start begins from silence.
void Quiet() {
  std::this_thread::sleep_for(100ms);
  monitor->WaitForMore(pulse_test::MonitorCapture::kRate / 20, 2000ms);
}

// One start of the engine's song; negative when it failed.
double EngineStartOnce() {
  const HSTREAM song = BASS_StreamCreateFile(0, kSong.c_str(), 0, 0, 0);
  if (!song) return -1.0;
  const uint64_t from = monitor->Frames();
  const auto started = Clock::now();
  BASS_ChannelPlay(song, 0);
  const double heard = HeardAfter(from, started);
  BASS_StreamFree(song);
  Quiet();
  return heard;
}

double SdlMixerStartOnce(Mix_Music* music) {
  const uint64_t from = monitor->Frames();
  const auto started = Clock::now();
  Mix_PlayMusic(music, 0);
  const double heard = HeardAfter(from, started);
  Mix_HaltMusic();
  Quiet();
  return heard;
}

// A program found on PATH, as a shell finds it; empty when there is none.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    const size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, to - from) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return {};
}

// One program run that plays the song; how long after its spawn the monitor heard its first sound, in
// seconds; negative when it failed or was not heard.
double ProgramHeardOnce(const std::string& path, const std::vector<std::string>& args) {
  const uint64_t from = monitor->Frames();
  bool ok = false;
  const auto started = Clock::now();
  std::thread program([&] { ok = bench::RunProgram(path, args).ok; });
  const double heard = HeardAfter(from, started);
  program.join();
  Quiet();
  return ok ? heard : -1.0;
}

// Each plays 0.6 s of the song and ends.
double EnginePlayerHeardOnce() {
  return ProgramHeardOnce(bench::PlayerPath("engine_player"), {"play", kSong, "1", "0", "600"});
}

double SoxPlayHeardOnce() {
  static const std::string play = OnPath("play");
  return ProgramHeardOnce(play, {"-q", kSong, "trim", "0", "0.6"});
}

template <typename Start>
void MeanOfStarts(benchmark::State& state, Start start) {
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kStartsPerRepetition; ++i) {
      const double heard = start();
      if (heard < 0) {
        state.SkipWithError("the song was not heard");
        return;
      }
      sum += heard;
    }
    state.SetIterationTime(sum / kStartsPerRepetition);
  }
}

void EngineStart(benchmark::State& state) { MeanOfStarts(state, EngineStartOnce); }

void EngineFirst(benchmark::State& state) { MeanOfStarts(state, EnginePlayerHeardOnce); }

void SoxPlayFirst(benchmark::State& state) {
  if (OnPath("play").empty()) {
    state.SkipWithError("sox's play is not installed");
    return;
  }
  MeanOfStarts(state, SoxPlayHeardOnce);
}

void SdlMixerStart(benchmark::State& state) {
  Mix_Music* music = Mix_LoadMUS(kSong.c_str());
  if (!music) {
    state.SkipWithError("SDL_mixer did not open the song");
    return;
  }
  MeanOfStarts(state, [music] { return SdlMixerStartOnce(music); });
  Mix_FreeMusic(music);
}

}  // namespace

int main(int argc, char** argv) {
  pulse_test::PulseServer server;
  std::string whyNot;
  if (!server.Start(&whyNot)) {
    std::printf("bench_heard_start: skipped, no PulseAudio server: %s\n", whyNot.c_str());
    return 0;
  }
  pulse_test::MonitorCapture capture;
  monitor = &capture;
  // Both players' devices open and idle before the first measurement: the start of a song is measured,
  // not the opening of a device.
  if (!capture.Start() || !BASS_Init(1, 44100, 0, nullptr, nullptr) || SDL_Init(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudio(44100, AUDIO_F32SYS, 2, 1024) != 0) {
    std::printf("bench_heard_start: the players did not start on the server\n");
    server.Stop();
    return 1;
  }
  // The engine's device opens at its first play.
  if (EngineStartOnce() < 0) {
    std::printf("bench_heard_start: the engine's first song was not heard\n");
    server.Stop();
    return 1;
  }
  Quiet();
  // The programs play on the same server: the engine's player through its system output, sox through
  // its PulseAudio driver.
  setenv("ENGINE_PLAYER_OUTPUT", "system", 1);
  setenv("AUDIODRIVER", "pulseaudio", 1);
  for (auto [name, run] :
       {std::pair{"HeardStart/engine", &EngineStart}, std::pair{"HeardStart/sdl_mixer", &SdlMixerStart},
        std::pair{"HeardFirst/engine", &EngineFirst}, std::pair{"HeardFirst/play", &SoxPlayFirst}}) {
    auto* b = benchmark::RegisterBenchmark(name, run);
    bench::Setup(b, benchmark::kMillisecond, 5);
    b->Iterations(1)->UseManualTime();
  }
  const int status = bench::RunAndCompare(
      argc, argv, "bench_heard_start",
      {{"HeardStart/engine", {"HeardStart/sdl_mixer"}, 1.2, "", bench::Measure::kRealTime},
       {"HeardFirst/engine", {"HeardFirst/play"}, 1.5, "", bench::Measure::kRealTime}});
  Mix_CloseAudio();
  SDL_Quit();
  BASS_Free();
  capture.Stop();
  server.Stop();
  return status;
}
