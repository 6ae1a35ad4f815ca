// A voice's plan for the block about to be rendered: the requests callers made since the last block
// (a seek's flush, attribute sets and slides) applied, then the gains, ramp and step it plays with.
#include <algorithm>

#include "engine/mixer/mixer.h"

namespace engine {

bool Mixer::Prepare(Stream& s, uint32_t n, Plan* plan) {
  Stream::AudioState& a = s.audio;
  const uint32_t flush = s.flushRequest.load(std::memory_order_acquire);
  if (flush != a.appliedFlush) {
    s.ring.DiscardAll();
    a.srcPos = a.segment = s.flushTarget.load(std::memory_order_relaxed);
    a.primed = false;
    a.frac = 0;
    a.appliedFlush = flush;
    s.position.Publish({a.srcPos, clock_.load(std::memory_order_relaxed), a.segment, 1.0f});
    s.flushAck.store(flush, std::memory_order_release);
  }
  // Attribute requests: a set is a slide of zero frames; either replaces a running slide.
  for (int i = 0; i < kAttributeCount; ++i) {
    const uint32_t serial = s.requestSerial[i].load(std::memory_order_acquire);
    if (serial == a.appliedSerial[i]) continue;
    a.appliedSerial[i] = serial;
    float target = s.requestValue[i].load(std::memory_order_relaxed);
    const uint32_t frames = s.requestFrames[i].load(std::memory_order_relaxed);
    if (i == static_cast<int>(Attribute::Vol)) {
      a.stopAfterSlide = target < 0.0f;
      if (target < 0.0f) target = 0.0f;
    }
    if (frames == 0) {
      a.value[i] = target;
      a.slideLeft[i] = 0;
      s.current[i].store(target, std::memory_order_relaxed);
    } else {
      a.slideTarget[i] = target;
      a.slideLeft[i] = frames;
      a.slideStep[i] = (target - a.value[i]) / static_cast<float>(frames);
    }
  }
  const float vol0 = a.value[1];
  const float pan0 = a.value[2];
  plan->step = static_cast<double>(a.value[0]) / rate_.load(std::memory_order_relaxed);
  uint32_t volRamp = 0;
  bool stopNow = false;
  for (int i = 0; i < kAttributeCount; ++i) {
    if (a.slideLeft[i] == 0) continue;
    if (i == 1) volRamp = std::min(n, a.slideLeft[i]);
    if (a.slideLeft[i] <= n) {
      a.value[i] = a.slideTarget[i];
      a.slideLeft[i] = 0;
      if (i == 1 && a.stopAfterSlide) stopNow = true;
    } else {
      a.value[i] += a.slideStep[i] * static_cast<float>(n);
      a.slideLeft[i] -= n;
    }
    s.current[i].store(a.value[i], std::memory_order_relaxed);
  }
  const TransportSeen seen = s.transport.Seen();
  if (stopNow) a.stopAfterSlide = false;
  if (seen.run() != Run::Playing) return false;
  plan->stopAfter = stopNow;  // the fade's last block still sounds, then the stream stops
  plan->s = &s;
  plan->seen = seen;
  PanGains(vol0, pan0, &plan->gl, &plan->gr);
  plan->ramp = volRamp;
  plan->dgl = plan->dgr = 0.0f;
  if (volRamp) {
    const float volEnd = vol0 + (a.value[1] - vol0) * 1.0f;  // value reached after the ramp
    float el, er;
    PanGains(volEnd, pan0, &el, &er);
    plan->dgl = (el - plan->gl) / static_cast<float>(volRamp);
    plan->dgr = (er - plan->gr) / static_cast<float>(volRamp);
  }
  return true;
}

}  // namespace engine
