/*
 * Records played frames into a ring while readers copy spans out of it. Positions count frames
 * since the start and are masked only to index the ring; the writer raises reserved_ before it
 * overwrites slots and written_ afterwards. A reader picks a span with Heard, copies it, and then
 * checks reserved_; a false result means the copied samples must be discarded.
 */
#include "engine/analysis/analysis_tap.h"

namespace engine {

AnalysisTap::AnalysisTap() {
  for (std::atomic<uint32_t>& frame : frames_) frame.store(0, std::memory_order_relaxed);
}

void TapWriter::Record(const float* src, uint32_t channels, uint32_t n, uint64_t clockEnd) {
  const uint64_t w = tap_.written_.load(std::memory_order_relaxed);
  // Seqlock without fences (ThreadSanitizer models none): release stores order the reservation
  // before the samples; on x86 they are plain stores.
  tap_.reserved_.store(w + n, std::memory_order_relaxed);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = static_cast<uint32_t>((w + i) & AnalysisTap::kMask);
    // With one channel both indices name the same sample, so mono lands on both sides.
    tap_.frames_[at].store(PackFrame(src[size_t{i} * channels], src[size_t{i} * channels + channels - 1]),
                           std::memory_order_release);
  }
  tap_.clockEnd_.store(clockEnd, std::memory_order_relaxed);
  tap_.written_.store(w + n, std::memory_order_release);
}

TapSpan TapReader::Heard(uint64_t heardClock, uint32_t frames) const {
  uint64_t written, clockEnd;
  do {
    written = tap_.written_.load(std::memory_order_acquire);
    clockEnd = tap_.clockEnd_.load(std::memory_order_relaxed);
  } while (written != tap_.written_.load(std::memory_order_acquire));
  const uint64_t reserved = tap_.reserved_.load(std::memory_order_relaxed);
  const uint64_t oldest = reserved > AnalysisTap::kFrames ? reserved - AnalysisTap::kFrames : 0;
  uint64_t end = written;
  // For example, with written 1000, clockEnd 5000 and heardClock 4800, 200 frames are still
  // unheard: end is 800, and a request for 512 frames gives [288, 800).
  if (clockEnd > heardClock) end = written > clockEnd - heardClock ? written - (clockEnd - heardClock) : 0;
  end = std::max(end, oldest);
  return {std::max(oldest, end > frames ? end - frames : 0), end};
}

bool TapReader::Overtaken(uint64_t from) const {
  // This must run after the copy: having acquired a newer frame word makes that frame's
  // reservation visible here.
  const uint64_t reserved = tap_.reserved_.load(std::memory_order_relaxed);
  return reserved > AnalysisTap::kFrames && from < reserved - AnalysisTap::kFrames;
}

bool TapReader::CopyStereo(TapSpan span, float* left, float* right) const {
  for (uint64_t k = span.from; k < span.to; ++k) {
    const uint32_t frame = tap_.frames_[k & AnalysisTap::kMask].load(std::memory_order_acquire);
    left[k - span.from] = FrameLeft(frame);
    right[k - span.from] = FrameRight(frame);
  }
  return !Overtaken(span.from);
}

bool TapReader::CopyMixed(TapSpan span, float* mixed) const {
  for (uint64_t k = span.from; k < span.to;) {
    const uint32_t at = static_cast<uint32_t>(k & AnalysisTap::kMask);
    const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(span.to - k, AnalysisTap::kFrames - at));
    const std::atomic<uint32_t>* src = tap_.frames_ + at;
    // A span crossing the ring's end continues at mixed[0], so `mixed` needs room for kFrames
    // floats.
    float* dst = mixed + at;
    for (uint32_t i = 0; i < run; ++i) {
      const uint32_t f = src[i].load(std::memory_order_acquire);
      dst[i] = FrameLeft(f) + FrameRight(f);
    }
    k += run;
  }
  return span.to <= span.from || !Overtaken(span.from);
}

}  // namespace engine
