// Plays the playlist (songs from files or memory, or a CD track) on the channel, steered by keys, with
// sound effects fired into each song and the status line kept up to date.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/program/channel_module.h"
#include "host/program/options.h"
#include "host/program/status_display.h"
#include "host/program/terminal.h"

namespace player {

class Player {
 public:
  // The channel must be of the "BASS" type and its engine started.
  Player(ChannelModule& module, const Options& options, Terminal& terminal, StatusDisplay& display);

  // [main thread] Reads the effect files and checks that each plays at the speed asked for. Exit status: 0
  // when all can be used, else `error` says why: 1 when a file cannot be read, 2 (bad usage) when an effect
  // cannot play at that speed.
  int LoadEffects(std::string* error);
  // [main thread] Plays to the end of the playlist, a quit key or a stop signal. Exit status: 0 when
  // everything played, 1 when a song, the drive or the output failed, 128 + the signal when stopped by one.
  int Run();

 private:
  enum class Outcome { kEnded, kNext, kPrevious, kRestart, kQuit, kSignal, kSkipped, kFatal };
  struct Entry {
    std::string file;
    bool cd = false;
  };

  Outcome PlayEntry(size_t index);
  // Starts the entry; on failure says why (naming the file or drive) and returns false. `fatal` is set when
  // no later entry can play either (the output failed).
  bool Start(const Entry& entry, double* length, bool* fatal);
  bool StartCdTrack(double* length, bool* fatal);
  void ApplyVolumeAtStart(bool stoppedAtStart);
  void ChangeVolume(int stepPercent);
  void Seek(double delta, double length);
  StatusView View(double length);
  void Fail(const std::string& message);

  ChannelModule& module_;
  Zop_BASS& audio_;
  const Options& options_;
  Terminal& terminal_;
  StatusDisplay& display_;
  std::vector<Entry> entries_;
  // The song played from memory: the engine reads it in place until the next song start frees its stream.
  std::vector<uint8_t> songData_;
  // Effects are read in place too, and one may still sound when the song ends.
  std::vector<std::vector<uint8_t>> effectData_;
  std::vector<bool> effectRefused_;  // per effect: the engine refused it, and that has been said
  std::string pendingInput_;
  std::string title_;
  int volumePercent_ = 100;
  std::chrono::steady_clock::time_point fadingUntil_{};
  bool failed_ = false;
};

}  // namespace player
