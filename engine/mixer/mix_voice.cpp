// One voice mixed into the block: its frames at the engine rate through the gains, recorded for analysis
// when asked, and its end noticed when its source has run dry.
#include <algorithm>
#include <cstring>

#include "engine/mixer/mix_kernels.h"
#include "engine/mixer/mixer.h"

namespace engine {

// [audio thread] Never blocks; reads no frame. A resampled voice's block is memory the last render
// left behind (a ring holds seconds, so at a few dozen voices it has left the core's caches): asked for
// a voice ahead, it comes in beside the filter's work on the voice before instead of stalling it. A
// voice that plays straight through is read at the memory's own pace, which the processor's stream
// prefetch follows by itself: hints for it cost more than they save (measured at 16 voices).
void Mixer::PrefetchBlock(const Plan& p, uint32_t n) const {
  if (p.step == 1.0 && p.stepEnd == 1.0) return;
  // The filter's reach past the block's last frame at the common steps.
  constexpr uint32_t kReach = 32;
  // A voice read fast is asked for only up to this much: its filter is long enough that the processor
  // keeps up with the rest.
  constexpr uint32_t kMostFrames = 4096;
  const double step = std::clamp(std::max(p.step, p.stepEnd), 1.0 / 1024, kMaxStep);
  p.v->ring.Prefetch(std::min(static_cast<uint32_t>(static_cast<double>(n) * step) + kReach, kMostFrames));
}

bool Mixer::MixVoice(const Plan& p, float* out, uint32_t n, bool store, bool clip) {
  Voice& v = *p.v;
  Voice::Mixing& a = v.mixing;
  const uint32_t ch = v.channels;
  AnalysisTap* tap = v.tap.load(std::memory_order_acquire);
  const bool ramp = p.ramp != 0;
  const uint64_t clock = clock_.load(std::memory_order_relaxed);
  uint32_t produced = 0;
  bool clipped = false;
  // A ramped or partial voice accumulates into a zeroed block; otherwise the first voice stores.
  auto modeFor = [&](uint32_t covered) {
    const bool full = covered == n;
    if (store && (ramp || !full)) {
      std::memset(out, 0, sizeof(float) * 2 * n);
      store = false;
    }
    const bool doClip = clip && full && !ramp;
    clipped = doClip;
    return MixMode{store, doClip};
  };
  // At the output's own rate and on a frame the source passes straight through, bit for bit; a speed
  // slide that comes back to 1 between frames stays on the filter, so its phase carries on.
  if (p.step == 1.0 && p.stepEnd == 1.0 && a.frac == 0) {
    SampleRing& ring = v.ring;
    const uint32_t take = std::min(n, ring.Available());
    const MixMode mode = modeFor(take);
    uint32_t done = 0;
    while (done < take) {
      uint32_t c;
      const float* src = ring.ReadRegion(done, &c);
      c = std::min(c, take - done);
      MixSpan(mode, ch, out + 2 * size_t{done}, src, done, c, p.gl, p.gr, p.dgl, p.dgr, p.ramp);
      if (tap) TapWriter(*tap).Record(src, ch, c, clock + done + c);
      done += c;
    }
    ring.Consume(take);
    v.refill.AskIfLow(ring.Ready(), ring.SeenCapacity() / 2);
    a.srcPos += take;
    a.lookBack.Advance(take, ring.Kept());
    produced = take;
  } else {
    produced = Resample(v, std::min(p.step, kMaxStep), std::min(p.stepEnd, kMaxStep), n);
    const MixMode mode = modeFor(produced);
    if (produced) {
      MixSpan(mode, ch, out, out_.data(), 0, produced, p.gl, p.gr, p.dgl, p.dgr, p.ramp);
      if (tap) TapWriter(*tap).Record(out_.data(), ch, produced, clock + produced);
    }
  }
  bool endsHere = false;
  if (produced < n) {
    if (v.SourceDone() && v.ring.Available() == 0 && !v.seek.FlushPending()) {
      if (v.transport.StopIfUnchanged(p.seen)) {
        endsHere = true;
        v.status.SetEnded();
        if (v.autoFree && ended_.Push(&v) && doorbell_) doorbell_->RingLater();
      } else {
        v.status.SetStarved(false);
      }
    } else {
      v.status.SetStarved(true);
      // A source that had nothing last time (a user stream) is asked again.
      v.refill.AskIfLow(v.ring.Ready(), v.ring.SeenCapacity() / 2);
    }
  } else {
    v.status.SetStarved(false);
  }
  if (p.stopAfter) endsHere |= v.transport.StopIfUnchanged(p.seen);
  if (endsHere) {
    blockEnded_ = true;
    blockEndedAt_ = std::max(blockEndedAt_, produced);
  } else {
    blockPlaysOn_ = true;
  }
  v.mixedFrames.store(v.mixedFrames.load(std::memory_order_relaxed) + produced, std::memory_order_relaxed);
  // A source that has ended has only its ring left to play; another's ring is being refilled.
  const uint32_t playsOn = produced < n || endsHere ? 0 : v.SourceDone() ? v.ring.Available() : UINT32_MAX;
  v.position.Publish({a.srcPos, clock + produced, a.segment, static_cast<float>(p.step), playsOn});
  return clipped;
}

}  // namespace engine
