// quillfern-host: loads a channel module by its file name and drives it the way the host application does.
//
//   quillfern-host [--module FILE] [--seconds N] [SONG]
//
// Without SONG it reports the module's channel type, its dependency list and the engine start. With SONG it
// plays it on the channel and shows position, level and artist - title while it plays.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "channel/Zop_BASS.h"
#include "text/utf16.h"

namespace {

constexpr const char* kModuleFile = "3B1F74D6-65D7-4B91-9114-827027E4500D.so";

struct Options {
  std::string module;
  std::string song;
  double seconds = 0.0;  // 0: until the song ends
};

std::string ExecutableDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string text = path;
  return text.substr(0, text.find_last_of('/'));
}

bool ParseOptions(int argc, char** argv, Options& options) {
  options.module = ExecutableDirectory() + "/../lib/" + kModuleFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--module" && i + 1 < argc) {
      options.module = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      options.seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(options.seconds >= 0.0)) return false;
    } else if (arg == "--help" || arg == "-h" || (!arg.empty() && arg[0] == '-')) {
      return false;
    } else if (options.song.empty()) {
      options.song = arg;
    } else {
      return false;
    }
  }
  return true;
}

std::string Clock(float seconds) {
  if (!(seconds >= 0.0f)) seconds = 0.0f;
  char text[32];
  int whole = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60,
                static_cast<int>((seconds - static_cast<float>(whole)) * 10.0f));
  return text;
}

// A peak meter over the top 48 dB, the way ears hear loudness rather than sample values.
std::string Meter(uint32_t level) {
  constexpr double kRangeDb = 48.0;
  constexpr int kWidth = 20;
  const double peak = std::min(level, 32768u) / 32768.0;
  const double db = peak > 0.0 ? 20.0 * std::log10(peak) : -kRangeDb;
  const int filled = static_cast<int>(std::lround(std::clamp((db + kRangeDb) / kRangeDb, 0.0, 1.0) * kWidth));
  return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '.');
}

int Play(Zop_BASS& channel, const Options& options) {
  std::u16string name = utf16::FromUtf8(options.song);
  float length = channel.PlayFile(name.data(), 0, false, false);
  if (length < 0.0f) {
    std::fprintf(stdout, "could not play %s (error %d)\n", options.song.c_str(), static_cast<int>(-length));
    return 1;
  }
  std::fprintf(stdout, "playing %s, %s long\n", options.song.c_str(), Clock(length).c_str());
  std::fprintf(stdout, "%s\n", channel.GetTags());
  std::fflush(stdout);

  const auto started = std::chrono::steady_clock::now();
  const bool interactive = isatty(STDOUT_FILENO) != 0;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const float state = channel.GetChannelState();
    const uint32_t level = channel.GetLevels();
    const uint32_t left = level == 0xFFFFFFFF ? 0 : (level & 0xFFFF);
    const uint32_t right = level == 0xFFFFFFFF ? 0 : (level >> 16);
    std::fprintf(stdout, "%s%s / %s  L %s  R %s%s", interactive ? "\r" : "", Clock(channel.GetPosition()).c_str(),
                 Clock(length).c_str(), Meter(left).c_str(), Meter(right).c_str(), interactive ? "" : "\n");
    std::fflush(stdout);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (state == static_cast<float>(BASS_ACTIVE_STOPPED)) break;
    if (options.seconds > 0.0 && elapsed >= options.seconds) break;
  }
  if (interactive) std::fprintf(stdout, "\n");
  channel.Stop();
  std::fprintf(stdout, "stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--module FILE] [--seconds N] [SONG]\n", argv[0]);
    return 2;
  }

  void* module = dlopen(options.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load module: %s\n", dlerror());
    return 1;
  }
  auto getType = reinterpret_cast<ChannelType* (*)()>(dlsym(module, "GetType"));
  auto initDll = reinterpret_cast<Zel_Channel* (*)()>(dlsym(module, "InitDLL"));
  if (getType == nullptr || initDll == nullptr) {
    std::fprintf(stderr, "%s is not a channel module: no GetType/InitDLL\n", options.module.c_str());
    return 1;
  }

  const ChannelType* type = getType();
  char first[37];
  char second[37];
  Zel_GuidToText(type->firstId, first);
  Zel_GuidToText(type->secondId, second);
  std::fprintf(stdout, "channel type \"%s\" {%s} {%s} type %d\n", type->typeName, first, second, type->typeInteger);

  Zel_Channel* channel = initDll();
  if (channel == nullptr) {
    std::fprintf(stderr, "the module could not create a channel\n");
    return 1;
  }
  Zel_List dependencies;
  channel->DoDependencyInit(&dependencies);
  std::fprintf(stdout, "needs:");
  for (size_t i = 0; i < dependencies.Count(); ++i) std::fprintf(stdout, " %s", dependencies.At(i));
  std::fprintf(stdout, "\n");

  channel->CallChannel();
  auto* status = static_cast<Zel_ValueChannel*>(channel->GetChild(0));
  const bool started = status == nullptr || status->GetUpdateCount() == 0;
  if (started) {
    std::fprintf(stdout, "audio engine started\n");
  } else {
    std::fprintf(stdout, "audio engine did not start: Init Status %g\n", static_cast<double>(status->GetValue()));
  }
  std::fflush(stdout);

  int result = started ? 0 : 1;
  // The host knows the channel's class from its type record.
  if (started && !options.song.empty() && std::strcmp(type->typeName, "BASS") == 0) {
    result = Play(*static_cast<Zop_BASS*>(channel), options);
  }
  delete channel;
  return result;
}
