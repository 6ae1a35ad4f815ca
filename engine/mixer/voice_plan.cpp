// A voice's plan for the block about to be rendered: the requests callers made since the last block
// (a seek's flush, attribute sets and slides) applied, then the gains, ramp and step it plays with.
#include <algorithm>
#include <cmath>

#include "engine/mixer/mixer.h"

namespace engine {

void Mixer::ApplyFlush(Voice& v, uint64_t clock) {
  Voice::Mixing& a = v.mixing;
  a.srcPos = a.segment = v.seek.BeginFlush();
  v.ring.DiscardAll();
  a.frac = 0;
  a.lookBack.Reset();
  v.position.Publish({a.srcPos, clock, a.segment, 1.0f});
  v.seek.FinishFlush();
  v.refill.Ask();  // the producer waits for this acknowledgement before decoding on
}

bool Mixer::Prepare(Voice& v, uint32_t n, Plan* plan) {
  Voice::Mixing& a = v.mixing;
  plan->flushAfter = false;
  if (v.seek.FlushPending()) {
    // A seek. The decode worker refills at the new place only once the ring has been dropped, so a
    // drop now leaves this block silent (a gap of a whole device buffer, heard at every seek). A stream
    // playing straight from a ring that holds the block plays it from the old place instead and drops
    // the ring after it: the worker has until the next block to refill.
    const bool straight =
        a.slides[Attribute::Freq].value == static_cast<float>(rate_.load(std::memory_order_relaxed)) &&
        a.slides[Attribute::Freq].left == 0 && a.frac == 0;
    if (straight && v.transport.Seen().run() == Run::Playing && v.ring.Available() >= n)
      plan->flushAfter = true;
    else
      ApplyFlush(v, clock_.load(std::memory_order_relaxed));
  }
  // Attribute requests: a set is a slide of zero frames; either replaces a running slide.
  for (Attribute at : kAttributes) {
    AttributeRequest request;
    if (!v.attributes.Take(at, &request)) continue;
    float target = request.target;
    if (at == Attribute::Vol) {
      a.stopAfterSlide = target < 0.0f;
      if (target < 0.0f) target = 0.0f;
    }
    Voice::Mixing::Slide& slide = a.slides[at];
    if (request.frames == 0) {
      slide.value = target;
      slide.left = 0;
      v.attributes.Publish(at, target);
    } else {
      // Over a set not taken yet: from the value the set put in effect.
      if (!std::isnan(request.start)) slide.value = request.start;
      slide.target = target;
      slide.left = request.frames;
      slide.step = static_cast<float>((target - slide.value) / static_cast<double>(request.frames));
    }
  }
  const float vol0 = a.slides[Attribute::Vol].value;
  const float pan0 = a.slides[Attribute::Pan].value;
  plan->step = static_cast<double>(a.slides[Attribute::Freq].value) / rate_.load(std::memory_order_relaxed);
  uint32_t volRamp = 0;
  bool stopNow = false;
  for (Attribute at : kAttributes) {
    Voice::Mixing::Slide& slide = a.slides[at];
    if (slide.left == 0) continue;
    if (at == Attribute::Vol) volRamp = static_cast<uint32_t>(std::min<uint64_t>(n, slide.left));
    if (slide.left <= n) {
      slide.value = slide.target;
      slide.left = 0;
      if (at == Attribute::Vol && a.stopAfterSlide) stopNow = true;
    } else {
      slide.left -= n;
      // From the frames left rather than step by step: over a long slide the per-block step is below
      // a float's resolution and would be lost.
      slide.value = static_cast<float>(slide.target - double{slide.step} * static_cast<double>(slide.left));
    }
    v.attributes.Publish(at, slide.value);
  }
  plan->stepEnd =
      static_cast<double>(a.slides[Attribute::Freq].value) / rate_.load(std::memory_order_relaxed);
  const TransportSeen seen = v.transport.Seen();
  if (stopNow) a.stopAfterSlide = false;
  if (seen.run() != Run::Playing) return false;
  plan->stopAfter = stopNow;  // the fade's last block still sounds, then the stream stops
  plan->v = &v;
  plan->seen = seen;
  PanGains(vol0, pan0, &plan->gl, &plan->gr);
  plan->ramp = volRamp;
  plan->dgl = plan->dgr = 0.0f;
  if (volRamp) {
    const float volEnd = a.slides[Attribute::Vol].value;  // reached at the ramp's end
    float el, er;
    PanGains(volEnd, pan0, &el, &er);
    plan->dgl = (el - plan->gl) / static_cast<float>(volRamp);
    plan->dgr = (er - plan->gr) / static_cast<float>(volRamp);
  }
  return true;
}

}  // namespace engine
