// Band-limited resampling filters, tabulated once per process. Upsampling uses a Kaiser-windowed sinc
// cut at the source's Nyquist frequency; downsampling by a step above 1 uses one whose stop band starts
// at the output's, a minimax prototype of its own stretched by a scale: one table per scale, 16 scales
// an octave.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine {

// One tabulated filter. Row r holds the `taps` coefficients for a position r/phases of a frame past
// an input frame, followed by each coefficient's change to row r+1, so that a kernel interpolates
// between rows with one multiply-add a tap. Tap k weighs input frame floor(position) - (taps/2 - 1) + k.
// Within each group of eight, taps are stored in the order of kTapOrder: unpacking a vector of four
// (or two lanes of four) against itself then gives the coefficient pairs of consecutive stereo frames.
inline constexpr uint32_t kTapOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};  // its own inverse

struct SincTable {
  uint32_t taps = 0;    // a multiple of 8
  uint32_t phases = 0;  // rows
  const float* rows = nullptr;
  double scale = 1.0;  // how far the filter is stretched: its cut-off lies at 1/scale of the source's band
};

class SincFilterBank {
 public:
  static constexpr uint32_t kBaseTaps = 48;  // taps of the unscaled filter
  // Lengths of the downsampling prototypes, before their scale: one for the scales below kNearScales,
  // where a source's images lie just above the output's band, one for the rest.
  static constexpr uint32_t kNearTaps = 35;
  static constexpr uint32_t kFarTaps = 31;
  static constexpr double kNearScales = 1.16;
  static constexpr uint32_t kBasePhases = 64;  // rows of the unscaled filter
  // Rows of the downsampling prototype, before its scale: with half as many, the error of interpolating
  // between them leaves a tone at 80% of the output's band only 76 dB above its images.
  static constexpr uint32_t kDownPhases = 128;
  static constexpr uint32_t kScalesPerOctave = 16;  // downsampling filters per doubling of the step
  static constexpr uint32_t kOctaves = 4;           // steps up to 16
  static constexpr double kMaxStep = 16.0;
  static constexpr uint32_t kMaxTaps = ((kFarTaps << kOctaves) + 7) & ~7u;

  // [any thread] Allocates and computes every table, some milliseconds of work.
  SincFilterBank();

  // [any thread] Never blocks. The filter for `step` source frames per output frame: the base filter up
  // to 1, above it the first scale at or above the step (at most 4.4% above it), whose stop band starts
  // at most 2% above the output's Nyquist frequency: what lies above that is removed, not folded back.
  const SincTable& ForStep(double step) const;

  // [caller threads, never the audio thread] The process's bank, built on the first call: some
  // milliseconds that a process playing only at its output's own rate never pays. Every path that can
  // make a stream resample calls it before the stream first renders.
  static const SincFilterBank& Shared();
  // [any thread] Never blocks, never builds. The bank once Shared() has built it, else null.
  static const SincFilterBank* Built() { return built_.load(std::memory_order_acquire); }

 private:
  static inline std::atomic<const SincFilterBank*> built_{nullptr};

  std::vector<float> storage_;
  std::vector<SincTable> tables_;  // by scale index
};

}  // namespace engine
