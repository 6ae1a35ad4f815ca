// A caller thread's copy of the tap it last read, as left + right per frame. A spectrum query reads from
// the audio thread's memory only the frames heard since the same thread's previous query of the same
// stream (polling callers re-read most of a window otherwise), then windows the local copy.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/analysis/analysis_tap.h"

namespace engine {

class TapMirror {
 public:
  // [its caller thread] Never blocks. Brings the copy up to date for `span` of the tap of stream
  // `handle`; false when the writer overtook the copy (the next call starts afresh).
  bool Update(uint32_t handle, const TapReader& reader, TapSpan span);
  // [its caller thread] Writes the copy's frames of `span` (held since the last Update) times
  // `window`, in order, to `out`.
  void Window(TapSpan span, const float* window, float* out) const;

 private:
  uint32_t handle_ = 0;
  const AnalysisTap* tap_ = nullptr;
  uint64_t validFrom_ = 0;  // tap frames [validFrom_, to_) are held
  uint64_t to_ = 0;
  std::unique_ptr<float[]> mixed_{new float[AnalysisTap::kFrames]};
};

}  // namespace engine
