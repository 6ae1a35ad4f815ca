// How far the streams that played in a render can carry the mix before the next one must come: what
// lets an output that nobody hears choose long periods, and still render when a stream ends.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

struct RenderReach {
  static constexpr uint32_t kUnbounded = UINT32_MAX;
  // Engine frames that every stream still playing holds decoded, at its speed (the least of them): a
  // render of that many never runs one dry, refill or not. 0 while a slide moves one, whose value
  // callers read between renders.
  uint32_t held = kUnbounded;
  // Engine frames until the first of them comes to its end (its source played out, a fade that stops
  // it): a render that ends there finds the end when it comes.
  uint32_t toEnd = kUnbounded;

  // [any thread] The next render's length for an output whose periods run from `shortest` to
  // `longest`: as long as what is held allows, and no later than an end.
  uint32_t Period(uint32_t shortest, uint32_t longest) const {
    return std::max<uint32_t>(1, std::min(std::clamp(held, shortest, longest), toEnd));
  }
};

}  // namespace engine
