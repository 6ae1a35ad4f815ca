// Whether the channel can play a sound effect at the speed asked for: it scales the effect's own rate by
// the factor, and the engine refuses a rate above its limit, which would leave the effect at its own speed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// The highest playback rate the engine takes, in Hz: 16 times the output rate, and the channel always
// starts the engine at 44100 Hz.
constexpr double kMaxPlaybackRate = 16 * 44100.0;

// [main thread] The rate the engine gives the effect in `data`, in Hz; 0 when the engine cannot open it
// (playing it then says why) or is not loaded. The engine must be started.
double EffectRate(const std::vector<uint8_t>& data);

// [any thread] Pure function. Empty when an effect of `rate` Hz (0: unknown) plays at `speed`; else the
// usage error naming the option, the file and the largest factor that effect takes.
std::string EffectSpeedProblem(const std::string& file, double rate, float speed);

}  // namespace player
