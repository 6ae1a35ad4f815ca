// One voice mixed into the block: its frames at the engine rate through the gains, recorded for analysis
// when asked, and its end noticed when its source has run dry.
#include <algorithm>
#include <cstring>

#include "engine/mixer/mix_kernels.h"
#include "engine/mixer/mixer.h"

namespace engine {

bool Mixer::MixVoice(const Plan& p, float* out, uint32_t n, bool store, bool clip) {
  Stream& s = *p.s;
  Stream::AudioState& a = s.audio;
  const uint32_t ch = s.mixChannels;
  AnalysisTap* tap = s.tap.load(std::memory_order_acquire);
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
  if (p.step == 1.0 && a.frac == 0) {
    SampleRing& ring = s.ring;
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
    s.refill.AskIfLow(ring.Ready(), ring.SeenCapacity() / 2);
    a.srcPos += take;
    a.lookBack.Advance(take, ring.Kept());
    produced = take;
  } else {
    produced = Resample(s, std::min(p.step, kMaxStep), n);
    const MixMode mode = modeFor(produced);
    if (produced) {
      MixSpan(mode, ch, out, out_.data(), 0, produced, p.gl, p.gr, p.dgl, p.dgr, p.ramp);
      if (tap) TapWriter(*tap).Record(out_.data(), ch, produced, clock + produced);
    }
  }
  if (produced < n) {
    const bool eof = s.eof.load(std::memory_order_acquire);
    const bool pendingFlush = s.flushRequest.load(std::memory_order_relaxed) != a.appliedFlush;
    if (eof && s.ring.Available() == 0 && !pendingFlush) {
      if (s.transport.StopIfUnchanged(p.seen)) {
        s.ended.store(true, std::memory_order_release);
        if (s.options.autoFree && ended_.Push(&s) && doorbell_) doorbell_->Ring();
      }
      s.starved.store(false, std::memory_order_relaxed);
    } else {
      s.starved.store(true, std::memory_order_relaxed);
      s.refill.AskIfLow(
          s.ring.Available(),
          s.ring.SeenCapacity() / 2);  // a source that had nothing last time (a user stream) is asked again
    }
  } else {
    s.starved.store(false, std::memory_order_relaxed);
  }
  if (p.stopAfter) {
    s.transport.StopIfUnchanged(p.seen);
  }
  s.mixedFrames.store(s.mixedFrames.load(std::memory_order_relaxed) + produced, std::memory_order_relaxed);
  s.position.Publish({a.srcPos, clock + produced, a.segment, static_cast<float>(p.step)});
  return clipped;
}

}  // namespace engine
