// What every benchmark player program shares: its command line, and the one line it prints for the
// benchmark that started it. A player is started once per measurement, so each one measures its own
// process from its first instruction on.
//
//   PLAYER first-sound FILE            prints `first_sound_ns=T` (CLOCK_MONOTONIC) at the first mixed sound
//   PLAYER play FILE N WARMUP WINDOW   plays N copies of FILE (N = 1: streamed from the file; more: from one
//                                      copy in memory), waits WARMUP ms, then prints the cost of WINDOW ms
//   PLAYER open FILE N                 opens N file streams of FILE without playing, prints the cost
//   PLAYER decode FILE                 decodes the whole of FILE to 16-bit PCM as fast as it can (and
//                                      drops it), prints `audio_ms=A`: the benchmark reads the whole
//                                      process's CPU time from its exit
//
// The cost line: `cpu_ms=C vcsw=V peak_rss_kib=R` (CPU time of all threads in the window, voluntary
// context switches in it, peak resident memory of the whole run).
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace player {

enum class Mode { kFirstSound, kPlay, kOpen, kDecode };

struct Request {
  Mode mode = Mode::kPlay;
  std::string file;
  int streams = 1;
  int warmup_ms = 0;
  int window_ms = 0;
};

inline bool Parse(int argc, char** argv, Request* r) {
  if (argc < 3) return false;
  r->file = argv[2];
  if (std::strcmp(argv[1], "first-sound") == 0) {
    r->mode = Mode::kFirstSound;
    return true;
  }
  if (std::strcmp(argv[1], "decode") == 0 && argc == 3) {
    r->mode = Mode::kDecode;
    return true;
  }
  if (std::strcmp(argv[1], "open") == 0 && argc == 4) {
    r->mode = Mode::kOpen;
    r->streams = std::atoi(argv[3]);
    return r->streams > 0;
  }
  if (std::strcmp(argv[1], "play") == 0 && argc == 6) {
    r->mode = Mode::kPlay;
    r->streams = std::atoi(argv[3]);
    r->warmup_ms = std::atoi(argv[4]);
    r->window_ms = std::atoi(argv[5]);
    return r->streams > 0 && r->window_ms > 0;
  }
  return false;
}

inline int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s first-sound FILE | play FILE N WARMUP_MS WINDOW_MS | open FILE N | decode FILE\n",
               program);
  return 2;
}

inline int Fail(const char* what) {
  std::fprintf(stderr, "player: %s\n", what);
  return 1;
}

inline int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

inline void PrintFirstSound(int64_t ns) {
  std::printf("first_sound_ns=%lld\n", static_cast<long long>(ns));
  std::fflush(stdout);
}

inline double CpuMs(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The peak of this program's own memory. getrusage's ru_maxrss will not do: the benchmark starts players
// with posix_spawn, whose child runs on the benchmark's memory until its exec, and the kernel keeps that
// memory's peak as the child's, so every player smaller than the benchmark would read as its size.
inline long PeakRssKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

inline void PrintCost(const rusage& from, const rusage& to) {
  std::printf("cpu_ms=%.3f vcsw=%ld peak_rss_kib=%ld\n", CpuMs(to) - CpuMs(from), to.ru_nvcsw - from.ru_nvcsw,
              PeakRssKib());
  std::fflush(stdout);
}

// Lets the players' threads settle into their steady state, then measures the whole process over the
// window while they play.
inline void MeasureWindow(const Request& r) {
  std::this_thread::sleep_for(std::chrono::milliseconds(r.warmup_ms));
  rusage from{}, to{};
  getrusage(RUSAGE_SELF, &from);
  std::this_thread::sleep_for(std::chrono::milliseconds(r.window_ms));
  getrusage(RUSAGE_SELF, &to);
  PrintCost(from, to);
}

// What a decode of the whole file gave: its length in milliseconds of audio.
inline void PrintDecoded(double audioMs) {
  std::printf("audio_ms=%.3f\n", audioMs);
  std::fflush(stdout);
}

// The cost of what is open now, with no window: only the memory is of interest.
inline void PrintOpenCost() {
  rusage now{};
  getrusage(RUSAGE_SELF, &now);
  PrintCost(now, now);
}

}  // namespace player
