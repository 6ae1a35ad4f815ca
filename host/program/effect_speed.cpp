#include "host/program/effect_speed.h"

#include <cmath>
#include <cstdio>

namespace player {
namespace {

// The rate the channel asks for: the effect's whole rate scaled in double precision, handed over as a float.
float ChannelRate(double rate, double speed) { return static_cast<float>(std::floor(rate) * speed); }

// The largest whole n in [low, high] for which `takes(n)` holds, given that it holds at `low`; the answers
// hold up to a limit and not above it.
template <typename Takes>
double LargestTaken(double low, double high, const Takes& takes) {
  while (low < high) {
    const double middle = std::ceil((low + high) / 2.0);
    if (takes(middle)) {
      low = middle;
    } else {
      high = middle - 1.0;
    }
  }
  return low;
}

}  // namespace

std::string EffectSpeedProblem(const std::string& file, double rate, float speed,
                               const std::function<bool(float)>& engineTakes) {
  if (!(rate >= 1.0) || engineTakes(ChannelRate(rate, speed))) return "";
  const double whole = std::floor(rate);
  // Only a rate the effect's own is refused for is a problem of speed; the engine then has no answer.
  if (!engineTakes(static_cast<float>(whole))) return "";
  const double highestRate =
      LargestTaken(whole, 100.0 * whole, [&](double hz) { return engineTakes(static_cast<float>(hz)); });
  // The largest factor in hundredths that stays within the limit once the channel has scaled it.
  const double hundredths =
      LargestTaken(100.0, 100.0 * 100.0, [&](double h) { return engineTakes(ChannelRate(rate, h / 100.0)); });
  char text[160];
  std::snprintf(text, sizeof text, "%g is too fast for the effect ", static_cast<double>(speed));
  std::string message = "--effect-speed " + std::string(text) + file;
  std::snprintf(text, sizeof text, " (%.0f Hz): the engine plays at most %.0f Hz, a factor up to %.2f", whole,
                highestRate, hundredths / 100.0);
  return message + text;
}

}  // namespace player
