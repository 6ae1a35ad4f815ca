// What a stream has just played, for levels and spectra. The audio thread records a stream's pre-gain
// output at the engine rate once someone has asked for its analysis; callers copy out the part being
// heard. Writer and reader each get a type of their own, so neither can call the other's operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/pcm16.h"

namespace engine {

// The record itself: a seqlock'd ring of the last kFrames frames, every access atomic.
class AnalysisTap {
 public:
  static constexpr uint32_t kFrames = 16384;

  AnalysisTap();

 private:
  friend class TapWriter;
  friend class TapReader;
  static constexpr uint32_t kMask = kFrames - 1;

  std::atomic<uint32_t> frames_[kFrames];  // PackFrame words
  std::atomic<uint64_t> reserved_{0};      // frames whose slots may be overwritten
  std::atomic<uint64_t> written_{0};       // frames fully written
  std::atomic<uint64_t> clockEnd_{0};      // engine clock just after the last written frame
};

// A tap frame: left and right as 16-bit samples in one word, so a spectrum reads half the memory
// (fresh from the audio thread's cache) that floats would cost. Plenty for levels and spectra.
inline uint32_t PackFrame(float left, float right) {
  return uint32_t{static_cast<uint16_t>(ToPcm16(left))} | uint32_t{static_cast<uint16_t>(ToPcm16(right))}
                                                              << 16;
}
inline float FrameLeft(uint32_t frame) { return FromPcm16(static_cast<int16_t>(frame & 0xFFFF)); }
inline float FrameRight(uint32_t frame) { return FromPcm16(static_cast<int16_t>(frame >> 16)); }

// [audio thread] The only writer of a tap.
class TapWriter {
 public:
  explicit TapWriter(AnalysisTap& tap) : tap_(tap) {}
  // [audio thread] Never blocks. Records `n` frames of `channels` interleaved floats (the first and the
  // last channel are left and right) that end at engine clock `clockEnd`.
  void Record(const float* src, uint32_t channels, uint32_t n, uint64_t clockEnd);

 private:
  AnalysisTap& tap_;
};

// Tap frames [from, to).
struct TapSpan {
  uint64_t from = 0;
  uint64_t to = 0;
  uint32_t Frames() const { return static_cast<uint32_t>(to - from); }
};

// [caller threads] Reads a tap without ever holding up its writer; a copy the writer overtook is
// reported, and the caller tries again.
class TapReader {
 public:
  explicit TapReader(const AnalysisTap& tap) : tap_(tap) {}

  // [any thread] Never blocks. Frames recorded so far.
  uint64_t Written() const { return tap_.written_.load(std::memory_order_acquire); }
  // [any thread] Never blocks. The last `frames` (or fewer, as recorded) frames heard at engine clock
  // `heardClock`.
  TapSpan Heard(uint64_t heardClock, uint32_t frames) const;
  // [any thread] Never blocks. Copies `span` as left and right samples; false when the writer overtook
  // the copy.
  bool CopyStereo(TapSpan span, float* left, float* right) const;
  // [any thread] Never blocks. Copies `span` as left + right per frame into `mixed`, indexed like the
  // tap's ring; false when the writer overtook the copy.
  bool CopyMixed(TapSpan span, float* mixed) const;
  // The tap this reader reads, to tell taps apart.
  const AnalysisTap* Tap() const { return &tap_; }

 private:
  bool Overtaken(uint64_t from) const;

  const AnalysisTap& tap_;
};

}  // namespace engine
