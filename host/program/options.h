// What the command line asks the host program to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace player {

enum class Task {
  kDescribe,  // no song: show the module's channel type, dependencies and engine start
  kPlay,
  kPrecalc,
  kDrives,
  kDevices,  // the system's sound output devices, by the names --device takes
  kHelp,
  kVersion,
};

struct CdTrack {
  int32_t drive = 0;  // index as --drives lists them, from 0
  int32_t track = 0;  // from 1; 0: every audio track of the disc
};

// A sound effect fired once into each song when its position reaches `seconds`.
struct EffectCue {
  std::string file;
  double seconds = 0.0;
};

struct Options {
  Task task = Task::kDescribe;
  std::string module;  // empty: the module beside the program in the build
  std::vector<std::string> songs;
  std::optional<CdTrack> cd;
  bool memory = false;
  std::vector<EffectCue> effects;
  float effectVolume = 1.0f;
  float effectSpeed = 1.0f;
  double seconds = 0.0;  // at most this long heard of each song; 0: to the end
  double start = 0.0;    // where each song starts, in seconds
  int volumePercent = 100;
  bool loop = false;     // the playlist again from the start once it has ended
  bool shuffle = false;  // the playlist in a random order
  std::string device;    // empty: as AUDIO_ENGINE_OUTPUT says
  bool verbose = false;  // the channel's own "status:" and "error:" lines on standard error
};

// The loudest volume the keys and --volume reach, in percent.
constexpr int kMaxVolumePercent = 150;

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the command line is usable
};

// [main thread] Pure function of the arguments (argv without the program name).
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// [any thread] Every option the command line takes, by name ("--memory", "-h", ...).
std::vector<std::string> OptionNames();

// The full --help text: every option, key and setting.
std::string HelpText();
// One line pointing at --help, for usage errors.
std::string UsageLine();

}  // namespace player
