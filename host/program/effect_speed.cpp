#include "host/program/effect_speed.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>

#include "audio_library.h"

namespace player {
namespace {

// The channel has no operation that reads a file's rate without playing it, so it is asked of the engine
// library the module loaded.
struct EngineCalls {
  decltype(&BASS_StreamCreateFile) create = nullptr;
  decltype(&BASS_ChannelGetAttribute) getAttribute = nullptr;
  decltype(&BASS_StreamFree) free = nullptr;
};

const EngineCalls& Engine() {
  static const EngineCalls calls = [] {
    EngineCalls found;
    void* engine = dlopen("libaudio_engine.so", RTLD_NOW | RTLD_NOLOAD);
    if (engine == nullptr) return found;
    found.create = reinterpret_cast<decltype(found.create)>(dlsym(engine, "BASS_StreamCreateFile"));
    found.getAttribute =
        reinterpret_cast<decltype(found.getAttribute)>(dlsym(engine, "BASS_ChannelGetAttribute"));
    found.free = reinterpret_cast<decltype(found.free)>(dlsym(engine, "BASS_StreamFree"));
    if (!found.create || !found.getAttribute || !found.free) found = EngineCalls{};
    return found;
  }();
  return calls;
}

// The rate the channel asks for: the effect's whole rate scaled in double precision, handed over as a float.
float ChannelRate(double rate, double speed) { return static_cast<float>(std::floor(rate) * speed); }

}  // namespace

double EffectRate(const std::vector<uint8_t>& data) {
  const EngineCalls& engine = Engine();
  if (engine.create == nullptr || data.empty()) return 0.0;
  // A decode-only stream is only opened, never played or decoded; the headers give the rate.
  const HSTREAM stream = engine.create(1, data.data(), 0, data.size(), BASS_STREAM_DECODE);
  if (stream == 0) return 0.0;
  float rate = 0.0f;
  if (!engine.getAttribute(stream, BASS_ATTRIB_FREQ, &rate)) rate = 0.0f;
  engine.free(stream);
  return rate;
}

std::string EffectSpeedProblem(const std::string& file, double rate, float speed) {
  if (!(rate >= 1.0) || ChannelRate(rate, speed) <= static_cast<float>(kMaxPlaybackRate)) return "";
  // The largest factor in hundredths that stays within the limit once the channel has scaled it.
  double most = std::floor(kMaxPlaybackRate / std::floor(rate) * 100.0) / 100.0;
  while (most > 0.0 && ChannelRate(rate, most) > static_cast<float>(kMaxPlaybackRate)) most -= 0.01;
  char text[160];
  std::snprintf(text, sizeof text, "%g is too fast for the effect ", static_cast<double>(speed));
  std::string message = "--effect-speed " + std::string(text) + file;
  std::snprintf(text, sizeof text, " (%.0f Hz): the engine plays at most %.0f Hz, a factor up to %.2f",
                std::floor(rate), kMaxPlaybackRate, most);
  return message + text;
}

}  // namespace player
