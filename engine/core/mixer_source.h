// The engine's mixer as the outputs see it: something to render, and nothing else of the engine.
#pragma once

#include "engine/mixer/mixer.h"
#include "engine/output/render_source.h"

namespace engine {

class MixerSource final : public RenderSource {
 public:
  explicit MixerSource(Mixer& mixer) : mixer_(mixer) {}
  void Render(float* out, uint32_t frames) override { mixer_.Render(out, frames); }
  bool LastRenderIdle() const override { return mixer_.LastRenderIdle(); }
  uint32_t LastRenderEndedAt() const override { return mixer_.LastRenderEndedAt(); }
  RenderReach LastRenderReach() const override { return mixer_.LastRenderReach(); }
  void WakeHousekeeping() override { mixer_.RingDoorbell(); }

 private:
  static_assert(Mixer::kPlaysOn == RenderSource::kPlaysOn);
  Mixer& mixer_;
};

}  // namespace engine
