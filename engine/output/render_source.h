// What an output renders: the one thing an output knows of the engine above it. The engine hands each
// backend one at its start; the backend's audio thread pulls blocks from it.
#pragma once

#include <cstdint>

#include "engine/base/render_reach.h"

namespace engine {

// The device buffer of the system output (23 ms at 44.1 kHz), and the silent output's period, so that
// both wake as often as a device asks for audio.
inline constexpr uint32_t kDeviceBufferFrames = 1024;

class RenderSource {
 public:
  // [audio thread] Renders `frames` interleaved stereo float frames, clipped to +-1. Never blocks,
  // locks or allocates.
  virtual void Render(float* out, uint32_t frames) = 0;
  // [audio thread] Whether the last Render had nothing playing: an output with no device to feed may
  // then sleep until it is kicked.
  virtual bool LastRenderIdle() const = 0;
  // [audio thread] Frames of the last Render up to where everything that played in it came to its end
  // (a song ran out, or a fade-out stopped it), so that an output may start what comes next right
  // there; kPlaysOn when something plays on at its end, or nothing ended.
  static constexpr uint32_t kPlaysOn = UINT32_MAX;
  virtual uint32_t LastRenderEndedAt() const = 0;
  // [audio thread] How far what played in the last Render carries the mix: how long an output that
  // chooses its own periods may wait for the next.
  virtual RenderReach LastRenderReach() const = 0;
  // [any thread, the audio thread included] Never blocks: wakes the engine's housekeeping (an output
  // that has lost its device).
  virtual void WakeHousekeeping() = 0;

 protected:
  ~RenderSource() = default;
};

}  // namespace engine
