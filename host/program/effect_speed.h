// Whether the channel can play a sound effect at the speed asked for: it scales the effect's own rate by
// the factor, and the engine refuses a rate above its limit, which would leave the effect at its own speed.
#pragma once

#include <functional>
#include <string>

namespace player {

// [any thread] Empty when an effect of `rate` Hz (0: unknown) plays at `speed`; else the usage error naming
// the option, the file, the engine's highest rate and the largest factor that effect takes. `engineTakes`
// answers whether the engine accepts a playback rate, as asked of the engine itself for that effect: the
// limit is the engine's, not copied here.
std::string EffectSpeedProblem(const std::string& file, double rate, float speed,
                               const std::function<bool(float)>& engineTakes);

}  // namespace player
