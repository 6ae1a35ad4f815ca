// The reach of a render (RenderReach): what the voices of its last block hold and how far their ends
// are, looked up after the render so that mixing itself pays nothing for it.
#include "engine/base/render_reach.h"

#include <algorithm>
#include <cmath>

#include "engine/mixer/mixer.h"

namespace engine {

// [audio thread] Never blocks: a look at each voice of the last block.
RenderReach Mixer::Reach(uint32_t planned) const {
  uint64_t held = RenderReach::kUnbounded, toEnd = RenderReach::kUnbounded;
  for (uint32_t i = 0; i < planned; ++i) {
    const Plan& p = plans_[i];
    const Voice& v = *p.v;
    if (v.transport.Seen().run() != Run::Playing) continue;  // it stopped in the block
    const Voice::Mixing& a = v.mixing;
    const Voice::Mixing::Slide& vol = a.slides[Attribute::Vol];
    if (a.stopAfterSlide && vol.left > 0) toEnd = std::min<uint64_t>(toEnd, vol.left);
    bool sliding = false;
    for (Attribute at : kAttributes) sliding |= a.slides[at].left > 0;
    const double step = std::clamp(std::max(p.step, p.stepEnd), 1.0 / 1024, kMaxStep);
    const auto frames = static_cast<uint64_t>(std::floor(v.ring.Ready() / step));
    // A source that has ended plays out what its ring holds; one that has not may hold less at the
    // next render than now only when its refill comes late.
    if (v.SourceDone()) toEnd = std::min(toEnd, frames);
    held = std::min(held, sliding ? 0 : frames);
  }
  return {static_cast<uint32_t>(held), static_cast<uint32_t>(toEnd)};
}

}  // namespace engine
