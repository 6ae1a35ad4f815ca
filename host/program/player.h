// Plays the playlist (songs from files, memory or standard input, playlist files, or the tracks of a CD) on
// the channel, steered by keys, with sound effects fired into each song and the status line kept up to date.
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
  // everything played, 1 when a song, the drive or the output failed or nothing of a song could be played,
  // 128 + the signal when stopped by one.
  int Run();

 private:
  enum class Outcome { kEnded, kNext, kPrevious, kRestart, kQuit, kSignal, kSkipped, kFatal };
  struct Entry {
    std::string file;   // a song file; "-" (or a piped /dev/stdin) for standard input
    std::string title;  // a playlist file's title for it, shown when the song has no tags
    int32_t track = 0;  // a CD track, from 1; 0 for a file
  };
  // What one song's run has seen of its playback, for the waits and the verdict at its end.
  struct Progress {
    double startPosition = 0.0;
    double lastPosition = 0.0;
    double heard = 0.0;  // seconds heard so far: --seconds counts these, not wall time
    double lag = -1.0;   // seconds from the start until the song was first heard; -1 until then
    std::chrono::steady_clock::time_point started;
    bool pausedBeforeHeard = false;
  };

  // Fills entries_ from the songs, the playlist files among them and the CD; false when nothing can play.
  bool Prepare();
  bool AddCdTracks();
  Outcome PlayEntry(size_t index, size_t place);
  // Starts the entry; on failure says why (naming the file or drive) and returns false. `fatal` is set when
  // no later entry can play either (the output failed), `signal` when a stop signal ended the reading.
  bool Start(const Entry& entry, double* length, bool* fatal);
  bool StartFile(const Entry& entry, float* result);
  bool StartCdTrack(const Entry& entry, double* length, bool* fatal);
  // The volume, position and then playback of the stream just opened.
  void BeginPlayback(double length, bool stopped);
  float Volume() const;
  void ChangeVolume(int stepPercent);
  void ToggleMute();
  void Seek(double delta, double length, Progress& progress);
  // Milliseconds to wait for keys before the next look at the song.
  int WaitMilliseconds(const StatusView& view, const Progress& progress) const;
  // The output's failure since the last look, told; true when nothing more can play.
  bool OutputFailed();
  // At a song's end: whether it stopped well short of its length, saying so; where it ended.
  double JudgeEnd(const Entry& entry, double length, const Progress& progress);
  // After the last song's end: waits while the output still plays what it holds (the channel reads a song
  // as stopped once its last frame is mixed), so that shutting the engine down does not cut its tail.
  void PlayOut(const Progress& progress);
  StatusView View(double length);
  void Fail(const std::string& message);
  void Notice(const std::string& message);
  std::string EntryName(const Entry& entry) const;

  ChannelModule& module_;
  Zop_BASS& audio_;
  const Options& options_;
  Terminal& terminal_;
  StatusDisplay& display_;
  std::vector<Entry> entries_;
  // The song played from memory: the engine reads it in place until the next song start frees its stream.
  std::vector<uint8_t> songData_;
  // Standard input can be read once only: kept for a song played again (p, --loop).
  std::vector<uint8_t> standardInput_;
  bool standardInputRead_ = false;
  // Effects are read in place too, and one may still sound when the song ends.
  std::vector<std::vector<uint8_t>> effectData_;
  std::vector<bool> effectRefused_;  // per effect: the engine refused it, and that has been said
  std::string pendingInput_;
  std::string title_;
  int volumePercent_ = 100;
  bool muted_ = false;
  std::chrono::steady_clock::time_point fadingUntil_{};
  bool failed_ = false;
  bool captureOutput_ = false;
};

}  // namespace player
