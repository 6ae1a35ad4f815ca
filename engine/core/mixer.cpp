/*
 * Mixes the playing streams into interleaved stereo floats, clipped to -1 to 1. Voices join and
 * leave through a command queue, which Render empties before it works block by block. For each
 * block Prepare takes up a stream's seek and attribute requests and fills a plan; MixVoice then
 * reads the stream's ring, directly or through Resample, and applies the plan's gains. Where it
 * can, the first voice overwrites the block and the last one clips as it adds, which saves
 * separate clearing and clipping passes. Position, end and starvation are reported through atomics
 * on the stream.
 */
#include "engine/core/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

inline float Clip(float v) { return std::min(1.0f, std::max(-1.0f, v)); }

// The hot loops. Mode: 0 store, 1 add, 2 store and clip, 3 add and clip.
template <int Ch, int Mode>
void MixConst(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128 g = _mm_setr_ps(gl, gr, gl, gr);
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
  // Takes two stereo frames with their gains applied. The block is read before it is overwritten,
  // so adding works in place.
  auto finish = [&](__m128 v, float* o) {
    if constexpr (Mode == 1 || Mode == 3) v = _mm_add_ps(v, _mm_loadu_ps(o));
    if constexpr (Mode >= 2) v = _mm_min_ps(hi, _mm_max_ps(lo, v));
    _mm_storeu_ps(o, v);
  };
  // Pointer walks, four frames a step: no index arithmetic in the loop.
  const uint32_t quads = n / 4;
  float* o = out;
  const float* x = src;
  // Eight floats are four stereo output frames, whatever the source has. With n = 10, quads is 2
  // and the scalar loop below takes frames 8 and 9.
  float* const end = out + size_t{quads} * 8;
  if constexpr (Ch == 2) {
    for (; o != end; o += 8, x += 8) {
      finish(_mm_mul_ps(_mm_loadu_ps(x), g), o);
      finish(_mm_mul_ps(_mm_loadu_ps(x + 4), g), o + 4);
    }
  } else {
    for (; o != end; o += 8, x += 4) {
      const __m128 v = _mm_loadu_ps(x);
      // Unpacking a register with itself doubles each mono sample: a b c d becomes a a b b here
      // and c c d d below, so every sample meets both gains.
      finish(_mm_mul_ps(_mm_unpacklo_ps(v, v), g), o);
      finish(_mm_mul_ps(_mm_unpackhi_ps(v, v), g), o + 4);
    }
  }
  i = quads * 4;
#endif
  for (; i < n; ++i) {
    const float l = src[i * Ch] * gl;
    const float r = src[i * Ch + (Ch - 1)] * gr;
    float ol = l, or_ = r;
    if constexpr (Mode == 1 || Mode == 3) {
      ol += out[2 * i];
      or_ += out[2 * i + 1];
    }
    if constexpr (Mode >= 2) {
      ol = Clip(ol);
      or_ = Clip(or_);
    }
    out[2 * i] = ol;
    out[2 * i + 1] = or_;
  }
}

// Turns the runtime mode into a template argument, so the choice is made once per span and not
// once per frame.
template <int Ch>
void MixConstMode(int mode, float* out, const float* src, uint32_t n, float gl, float gr) {
  switch (mode) {
    case 0:
      MixConst<Ch, 0>(out, src, n, gl, gr);
      break;
    case 1:
      MixConst<Ch, 1>(out, src, n, gl, gr);
      break;
    case 2:
      MixConst<Ch, 2>(out, src, n, gl, gr);
      break;
    default:
      MixConst<Ch, 3>(out, src, n, gl, gr);
      break;
  }
}

// Adds `n` frames starting at frame `at` of the block, following the plan's gain ramp.
void MixSpan(int mode, uint32_t ch, float* out, const float* src, uint32_t at, uint32_t n, float gl, float gr,
             float dgl, float dgr, uint32_t ramp) {
  // i counts within the span, at within the block. The gain depends on at + i, so a span split
  // where the ring wraps carries the ramp on. With ramp 100, at 60 and n 80, 40 frames are ramped
  // and 40 follow at the end gain.
  uint32_t i = 0;
  if (at < ramp) {  // ramping part: always accumulate (the block was zeroed for it)
    const uint32_t r = std::min(n, ramp - at);
    for (; i < r; ++i) {
      const float f = static_cast<float>(at + i);
      const float* s = src + size_t{i} * ch;
      out[2 * i] += s[0] * (gl + dgl * f);
      out[2 * i + 1] += s[ch - 1] * (gr + dgr * f);
    }
  }
  if (i == n) return;
  const float el = gl + dgl * static_cast<float>(ramp), er = gr + dgr * static_cast<float>(ramp);
  const float cl = ramp ? el : gl, cr = ramp ? er : gr;
  if (ch == 1)
    MixConstMode<1>(mode, out + 2 * i, src + i, n - i, cl, cr);
  else
    MixConstMode<2>(mode, out + 2 * i, src + 2 * size_t{i}, n - i, cl, cr);
}

// Moves reserved ahead before any slot is overwritten, while written follows only in TapPublish. A
// reader can thus compare the range it copied with reserved and drop frames that may have changed
// under it.
void TapWrite(AnalysisTap* tap, const float* src, uint32_t ch, uint32_t n) {
  const uint64_t w = tap->written.load(std::memory_order_relaxed);
  // Seqlock without fences (ThreadSanitizer models none): release stores order the reservation
  // before the samples; on x86 they are plain stores.
  tap->reserved.store(w + n, std::memory_order_relaxed);
  for (uint32_t i = 0; i < n; ++i) {
    // The mask works as a modulo only while kFrames is a power of two.
    const uint32_t at = static_cast<uint32_t>((w + i) & (AnalysisTap::kFrames - 1));
    tap->frames[at].store(PackFrame(src[size_t{i} * ch], src[size_t{i} * ch + ch - 1]),
                          std::memory_order_release);
  }
}

// Call it after TapWrite with the same n. The release store of written comes last, so a reader
// that acquires the new count also sees the samples and their clock.
void TapPublish(AnalysisTap* tap, uint32_t n, uint64_t clockEnd) {
  tap->clockEnd.store(clockEnd, std::memory_order_relaxed);
  tap->written.store(tap->written.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

// The sequence is odd while the fields change and even afterwards; a reader must retry on an odd
// value or on one that changed during its read. This holds for a single writer only.
void PublishPosition(Stream& s, uint64_t clockEnd, float step) {
  const uint32_t seq = s.posSeq.load(std::memory_order_relaxed);
  s.posSeq.store(seq + 1, std::memory_order_relaxed);
  s.posFrames.store(s.audio.srcPos, std::memory_order_release);
  s.posClock.store(clockEnd, std::memory_order_release);
  s.posSegment.store(s.audio.segment, std::memory_order_release);
  s.posStep.store(step, std::memory_order_release);
  s.posSeq.store(seq + 2, std::memory_order_release);
}

// One output frame of a fused resampling voice: stored (the voice opens the block) or added, then
// clipped if the voice closes it.
template <bool Store, bool Clip>
inline void Emit(float* o, float l, float r) {
  if constexpr (!Store) {
    l += o[0];
    r += o[1];
  }
  if constexpr (Clip) {
    l = std::min(1.0f, std::max(-1.0f, l));
    r = std::min(1.0f, std::max(-1.0f, r));
  }
  o[0] = l;
  o[1] = r;
}

// Two to the power of -32: scales the low half of a 32.32 position to a fraction, so 0x80000000
// gives 0.5.
constexpr float kFracScale = 1.0f / 4294967296.0f;

// Stereo linear interpolation from virtual frame `base` (pairs of floats) at 32.32 positions, two
// output frames per step, with gains, straight into the block.
template <bool Store, bool Clip>
uint32_t FusedStereo(float* mix, const float* base, uint64_t* position, uint64_t inc, uint32_t j,
                     uint32_t nout, float gl, float gr) {
  uint64_t pos = *position;
#if defined(__SSE2__)
  const __m128 gains = _mm_setr_ps(gl, gr, gl, gr);
  const __m128 lo1 = _mm_set1_ps(-1.0f), hi1 = _mm_set1_ps(1.0f);
  for (; j + 2 <= nout; j += 2) {
    const uint64_t p0 = pos, p1 = pos + inc;
    pos += 2 * inc;
    // The high half of the position is the frame index, and one load takes that frame and the
    // next. Position 5.25 needs frames 5 and 6, so the caller must stop before the index reaches
    // the last readable frame.
    const __m128 a = _mm_loadu_ps(base + 2 * (p0 >> 32));  // l0 r0 l0' r0'
    const __m128 b = _mm_loadu_ps(base + 2 * (p1 >> 32));  // l1 r1 l1' r1'
    const __m128 x0 = _mm_movelh_ps(a, b);                 // l0 r0 l1 r1
    const __m128 x1 = _mm_movehl_ps(b, a);                 // l0' r0' l1' r1'
    const float t0 = static_cast<float>(static_cast<uint32_t>(p0)) * kFracScale;
    const float t1 = static_cast<float>(static_cast<uint32_t>(p1)) * kFracScale;
    const __m128 t = _mm_setr_ps(t0, t0, t1, t1);
    __m128 v = _mm_mul_ps(_mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(x1, x0), t)), gains);
    if constexpr (!Store) v = _mm_add_ps(v, _mm_loadu_ps(mix + 2 * j));
    if constexpr (Clip) v = _mm_min_ps(hi1, _mm_max_ps(lo1, v));
    _mm_storeu_ps(mix + 2 * j, v);
  }
#endif
  // Takes the odd last frame, or all of them without SSE2, going on from the j and pos the pairs
  // left.
  for (; j < nout; ++j, pos += inc) {
    const float* q = base + 2 * (pos >> 32);
    const float t = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
    Emit<Store, Clip>(mix + 2 * j, (q[0] + (q[2] - q[0]) * t) * gl, (q[1] + (q[3] - q[1]) * t) * gr);
  }
  *position = pos;
  return j;
}

// Mono counterpart of FusedStereo: interpolates once per output frame and gives the value to both
// sides.
template <bool Store, bool Clip>
uint32_t FusedMono(float* mix, const float* base, uint64_t* position, uint64_t inc, uint32_t j, uint32_t nout,
                   float gl, float gr) {
  uint64_t pos = *position;
  for (; j < nout; ++j, pos += inc) {
    const float* q = base + (pos >> 32);
    const float t = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
    const float v = q[0] + (q[1] - q[0]) * t;
    Emit<Store, Clip>(mix + 2 * j, v * gl, v * gr);
  }
  *position = pos;
  return j;
}

template <bool Store, bool Clip>
uint32_t Fused(uint32_t ch, float* mix, const float* base, uint64_t* pos, uint64_t inc, uint32_t j,
               uint32_t nout, float gl, float gr) {
  return ch == 2 ? FusedStereo<Store, Clip>(mix, base, pos, inc, j, nout, gl, gr)
                 : FusedMono<Store, Clip>(mix, base, pos, inc, j, nout, gl, gr);
}

}  // namespace

Mixer::Mixer() {
  voices_.resize(kMaxVoices);
  plans_.resize(kMaxVoices);
  // Holds, in stereo, the most source frames one block can need at kMaxStep. Resample copies here
  // when its input wraps, so its step must not exceed that limit.
  in_.resize((static_cast<size_t>(kBlock * kMaxStep) + 4) * 2);
  out_.resize(size_t{kBlock} * 2);
}

// Queued commands are applied first, so they still count as processed, and then the list is
// emptied. Clearing inList matters: a stream left marked would have its next add ignored.
void Mixer::Reset(uint32_t rate) {
  ProcessCommands();
  for (uint32_t i = 0; i < voiceCount_; ++i) voices_[i]->audio.inList = false;
  voiceCount_ = 0;
  Stream* dropped;
  while (ended_.Pop(&dropped)) {
  }
  rate_.store(rate, std::memory_order_relaxed);
}

// Returns a ticket, the running number of the command, or 0 if the queue did not take it. Tickets
// count what was posted and processed_ what was handled, so comparing them tells whether a command
// is done.
uint64_t Mixer::PostAdd(Stream* stream) {
  if (!commands_.Push(Command{Command::kAdd, stream})) return 0;
  return ++posted_;
}

uint64_t Mixer::PostRemove(Stream* stream) {
  if (!commands_.Push(Command{Command::kRemove, stream})) return 0;
  return ++posted_;
}

void Mixer::ProcessCommands() {
  Command c;
  uint64_t done = 0;
  while (commands_.Pop(&c)) {
    Stream::AudioState& a = c.stream->audio;
    if (c.op == Command::kAdd) {
      if (!a.inList && voiceCount_ < kMaxVoices) {
        a.listIndex = voiceCount_;
        a.inList = true;
        voices_[voiceCount_++] = c.stream;
      }
    } else if (a.inList) {
      // The last voice fills the gap, so removal needs no shifting: removing A from A B C leaves C
      // B. Its listIndex must follow, or its own removal would later take out the wrong voice.
      Stream* last = voices_[--voiceCount_];
      voices_[a.listIndex] = last;
      last->audio.listIndex = a.listIndex;
      a.inList = false;
    }
    ++done;
  }
  // Released only after the list has changed, so a thread that acquires the new count knows that a
  // removed stream is no longer in voices_.
  if (done) processed_.fetch_add(done, std::memory_order_release);
}

void Mixer::Render(float* out, uint32_t frames) {
  ProcessCommands();
  while (frames > 0) {
    const uint32_t n = std::min(frames, kBlock);
    RenderBlock(out, n);
    out += size_t{n} * 2;
    frames -= n;
  }
}

// Runs for every listed voice, playing or not, so seeks and slides go on while a stream is paused.
// False only keeps the voice out of this block.
bool Mixer::Prepare(Stream& s, uint32_t n, Plan* plan) {
  Stream::AudioState& a = s.audio;
  const uint32_t flush = s.flushRequest.load(std::memory_order_acquire);
  if (flush != a.appliedFlush) {
    s.ring.DiscardAll();
    a.srcPos = a.segment = s.flushTarget.load(std::memory_order_relaxed);
    a.primed = false;
    a.frac = 0;
    a.appliedFlush = flush;
    PublishPosition(s, clock_.load(std::memory_order_relaxed), 1.0f);
    // Acknowledged last, after DiscardAll: frames written by a thread that waited for this value
    // cannot be thrown away with the old ones.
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
      // A negative volume target asks for a fade to zero and then a stop; a later volume request
      // replaces both.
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
  // Volume and pan as they stand before the slides advance below. Only volume is ramped inside the
  // block: a sliding pan or rate changes in steps, from one block to the next.
  const float vol0 = a.value[1];
  const float pan0 = a.value[2];
  plan->step = static_cast<double>(a.value[0]) / rate_.load(std::memory_order_relaxed);
  uint32_t volRamp = 0;
  bool stopNow = false;
  for (int i = 0; i < kAttributeCount; ++i) {
    if (a.slideLeft[i] == 0) continue;
    // The ramp ends where the slide does: with 300 frames left and n = 512, 300 frames are ramped
    // and 212 play at the target.
    if (i == 1) volRamp = std::min(n, a.slideLeft[i]);
    if (a.slideLeft[i] <= n) {
      // Set to the exact target, because repeated adding of slideStep gathers rounding error.
      a.value[i] = a.slideTarget[i];
      a.slideLeft[i] = 0;
      if (i == 1 && a.stopAfterSlide) stopNow = true;
    } else {
      a.value[i] += a.slideStep[i] * static_cast<float>(n);
      a.slideLeft[i] -= n;
    }
    s.current[i].store(a.value[i], std::memory_order_relaxed);
  }
  const uint32_t run = s.transport.load(std::memory_order_acquire);
  if (stopNow) a.stopAfterSlide = false;
  if ((run & 3) != kRunPlaying) return false;
  plan->stopAfter = stopNow;  // the fade's last block still sounds, then the stream stops
  plan->s = &s;
  plan->run = run;
  PanGains(vol0, pan0, &plan->gl, &plan->gr);
  plan->ramp = volRamp;
  plan->dgl = plan->dgr = 0.0f;
  if (volRamp) {
    const float volEnd = vol0 + (a.value[1] - vol0) * 1.0f;  // value reached after the ramp
    float el, er;
    PanGains(volEnd, pan0, &el, &er);
    // Gains move in a straight line between the two ends: from 0.2 to 0.8 over 300 frames is 0.002
    // a frame.
    plan->dgl = (el - plan->gl) / static_cast<float>(volRamp);
    plan->dgr = (er - plan->gr) / static_cast<float>(volRamp);
  }
  return true;
}

// Interpolates up to n output frames and returns how many the ring could supply. They go into mix
// with gains, or, if mix is null, into out_ without gains and in the stream's own channel count.
// The carry is the last source frame consumed, and frac is the 32.32 distance of the next output
// from it.
uint32_t Mixer::Resample(Stream& s, double step, uint32_t n, float* mix, int mode, float gl, float gr) {
  constexpr uint64_t kOne = uint64_t{1} << 32;
  Stream::AudioState& a = s.audio;
  const uint32_t ch = s.mixChannels;
  SampleRing& ring = s.ring;
  uint32_t avail = ring.Available();
  if (!a.primed) {
    if (avail == 0) return 0;
    uint32_t c;
    // The first frame after a seek only becomes the carry, since interpolation needs a frame on
    // each side.
    const float* f = ring.ReadRegion(0, &c);
    a.carry[0] = f[0];
    a.carry[1] = f[ch - 1];
    ring.Consume(1);
    ++a.srcPos;
    --avail;
    a.primed = true;
    a.frac = 0;
  }
  // Catch up on source frames that a large step jumped over at the end of the last block.
  if (a.frac >= kOne) {
    const uint32_t skip = static_cast<uint32_t>(std::min<uint64_t>(avail, a.frac >> 32));
    if (skip > 0) {
      uint32_t c;
      // The last skipped frame becomes the carry: frac 2.25 skips two frames and leaves 0.25.
      const float* f = ring.ReadRegion(skip - 1, &c);
      a.carry[0] = f[0];
      a.carry[1] = f[ch - 1];
      ring.Consume(skip);
      a.srcPos += skip;
      avail -= skip;
      a.frac -= uint64_t{skip} << 32;
    }
    if (a.frac >= kOne) return 0;
  }
  const uint64_t inc = static_cast<uint64_t>(step * 4294967296.0);
  const uint64_t lastPos = a.frac + inc * (n - 1);
  // Source frames needed beyond the carry. At step 1.5 from frac 0, four outputs lie at 0, 1.5, 3
  // and 4.5, and the last needs frame 5, so m is 5. With only 3 available, the count below is 3 /
  // 1.5 = 2.
  const uint32_t m = std::min<uint32_t>(avail, static_cast<uint32_t>(lastPos >> 32) + 1);
  if (m == 0) return 0;
  // Outputs j with frac + j*inc < m, so that source frame i+1 exists. Frame k of the virtual input is
  // the carry for k = 0 and ring frame k-1 after it.
  const uint64_t limit = uint64_t{m} << 32;
  const uint32_t nout = static_cast<uint32_t>(std::min<uint64_t>((limit - a.frac + inc - 1) / inc, n));
  uint32_t contiguous;
  const float* region = ring.ReadRegion(0, &contiguous);
  const float* src;  // points at virtual frame 1
  if (contiguous >= m) {
    src = region;
  } else {  // the wrap point falls inside: copy into one piece
    uint32_t copied = 0;
    while (copied < m) {
      uint32_t c;
      const float* f = ring.ReadRegion(copied, &c);
      c = std::min(c, m - copied);
      std::memcpy(in_.data() + size_t{copied} * ch, f, sizeof(float) * c * ch);
      copied += c;
    }
    src = in_.data();
  }
  uint64_t pos = a.frac;
  uint32_t j = 0;
  const bool storeMode = mode == 0 || mode == 2, clipMode = mode >= 2;
  // Outputs between the carry and the first ring frame.
  for (; j < nout && pos < kOne; ++j, pos += inc) {
    const float t = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
    const float l = a.carry[0] + (src[0] - a.carry[0]) * t;
    const float r = a.carry[1] + (src[ch - 1] - a.carry[1]) * t;
    if (!mix) {
      out_[size_t{j} * ch] = l;
      if (ch == 2) out_[size_t{j} * 2 + 1] = r;
    } else if (storeMode) {
      clipMode ? Emit<true, true>(mix + 2 * j, l * gl, r * gr)
               : Emit<true, false>(mix + 2 * j, l * gl, r * gr);
    } else {
      clipMode ? Emit<false, true>(mix + 2 * j, l * gl, r * gr)
               : Emit<false, false>(mix + 2 * j, l * gl, r * gr);
    }
  }
  // This address is one frame before the data and the carry is not stored there. The loop above
  // handles every position below kOne, so the loops below read from frame 1 on.
  const float* base = src - ch;  // virtual frame 0
  if (mix) {
    switch (mode) {
      case 0:
        Fused<true, false>(ch, mix, base, &pos, inc, j, nout, gl, gr);
        break;
      case 1:
        Fused<false, false>(ch, mix, base, &pos, inc, j, nout, gl, gr);
        break;
      case 2:
        Fused<true, true>(ch, mix, base, &pos, inc, j, nout, gl, gr);
        break;
      default:
        Fused<false, true>(ch, mix, base, &pos, inc, j, nout, gl, gr);
        break;
    }
  } else if (ch == 2) {
    for (; j < nout; ++j, pos += inc) {
      const float* q = base + 2 * (pos >> 32);
      const float t = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
      out_[2 * size_t{j}] = q[0] + (q[2] - q[0]) * t;
      out_[2 * size_t{j} + 1] = q[1] + (q[3] - q[1]) * t;
    }
  } else {
    for (; j < nout; ++j, pos += inc) {
      const float* q = base + (pos >> 32);
      const float t = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
      out_[j] = q[0] + (q[1] - q[0]) * t;
    }
  }
  // Capped at m, the frames at hand. In the example above pos ends at 6 and adv at 5, so frac
  // keeps one whole frame for the next block's catch-up.
  const uint32_t adv = static_cast<uint32_t>(std::min<uint64_t>(m, pos >> 32));
  if (adv > 0) {
    // Copied before Consume gives the ring space back. With adv at 0 the old carry stays, as base
    // has no valid frame 0.
    a.carry[0] = base[size_t{adv} * ch];
    a.carry[1] = base[size_t{adv} * ch + ch - 1];
  }
  a.frac = pos - (uint64_t{adv} << 32);
  ring.Consume(adv);
  a.srcPos += adv;
  return nout;
}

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
    // A voice that does not cover the block, or is ramped, cannot store, because later voices add
    // to all n frames. It cannot clip for the whole block either, so RenderBlock does that.
    const bool full = covered == n;
    if (store && (ramp || !full)) {
      std::memset(out, 0, sizeof(float) * 2 * n);
      store = false;
    }
    const bool doClip = clip && full && !ramp;
    clipped = doClip;
    return (store ? 0 : 1) + (doClip ? 2 : 0);
  };
  // At equal rates the ring's frames are mixed as they are, one span up to the wrap and one after
  // it.
  if (p.step == 1.0) {
    SampleRing& ring = s.ring;
    const uint32_t take = std::min(n, ring.Available());
    const int mode = modeFor(take);
    uint32_t done = 0;
    while (done < take) {
      uint32_t c;
      const float* src = ring.ReadRegion(done, &c);
      c = std::min(c, take - done);
      MixSpan(mode, ch, out + 2 * size_t{done}, src, done, c, p.gl, p.gr, p.dgl, p.dgr, p.ramp);
      if (tap) TapWrite(tap, src, ch, c), TapPublish(tap, c, clock + done + c);
      done += c;
    }
    if (take > 0) {
      uint32_t c;
      const float* last = ring.ReadRegion(take - 1, &c);
      // Keeps the resampler's state current, so that if the rate changes, the next block
      // interpolates on from the last frame played.
      a.carry[0] = last[0];
      a.carry[1] = last[ch - 1];
      a.primed = true;
      a.frac = 0;
      ring.Consume(take);
      a.srcPos += take;
    }
    produced = take;
  } else {
    // Bounds the source frames per block to what in_ can hold.
    const double step = std::min(p.step, kMaxStep);
    if (!tap && !ramp) {
      // Fused: interpolate, apply gains and store, add or clip in one pass.
      const int mode = (store ? 0 : 1) + (clip ? 2 : 0);
      produced = Resample(s, step, n, out, mode, p.gl, p.gr);
      if (produced < n && store)
        std::memset(out + 2 * size_t{produced}, 0, sizeof(float) * 2 * (n - produced));
      clipped = clip && produced == n;
      store = false;
    } else {
      // The tap needs samples before gain and a ramp needs a gain per frame, so this path
      // resamples into out_ first. The mode and gains passed here go unused.
      produced = Resample(s, step, n, nullptr, 1, 0, 0);
      // Called even when nothing was produced, since a first voice must still leave a zeroed block
      // for the others.
      const int mode = modeFor(produced);
      if (produced) {
        MixSpan(mode, ch, out, out_.data(), 0, produced, p.gl, p.gr, p.dgl, p.dgr, p.ramp);
        if (tap) TapWrite(tap, out_.data(), ch, produced), TapPublish(tap, produced, clock + produced);
      }
    }
  }
  if (produced < n) {
    // Read before the ring is checked. The other way round, the last frames and eof could both
    // arrive after the ring looked empty, and those frames would be lost.
    const bool eof = s.eof.load(std::memory_order_acquire);
    // A seek requested since Prepare will bring new frames, so this end must not stop the stream.
    const bool pendingFlush = s.flushRequest.load(std::memory_order_relaxed) != a.appliedFlush;
    if (eof && s.ring.Available() == 0 && !pendingFlush) {
      uint32_t expected = p.run;
      // Stops the stream only if transport is unchanged since Prepare; a pause or restart made
      // meanwhile wins. The bits above the lowest two are kept.
      if (s.transport.compare_exchange_strong(expected, (p.run & ~3u) | kRunStopped)) {
        s.ended.store(true, std::memory_order_release);
        if (s.options.autoFree) ended_.Push(&s);
      }
      s.starved.store(false, std::memory_order_relaxed);
    } else {
      s.starved.store(true, std::memory_order_relaxed);
    }
  } else {
    s.starved.store(false, std::memory_order_relaxed);
  }
  if (p.stopAfter) {
    // A finished fade stops the stream without setting ended. If the end of data has already
    // stopped it above, this exchange fails and changes nothing.
    uint32_t expected = p.run;
    s.transport.compare_exchange_strong(expected, (p.run & ~3u) | kRunStopped);
  }
  // Separate load and store suffice for one writer; a second writer would lose counts.
  s.mixedFrames.store(s.mixedFrames.load(std::memory_order_relaxed) + produced, std::memory_order_relaxed);
  PublishPosition(s, clock + produced, static_cast<float>(p.step));
  return clipped;
}

void Mixer::RenderBlock(float* out, uint32_t n) {
  uint32_t active = 0;
  // All plans are made before any mixing, because MixVoice must be told which voice is first and
  // which is last. A voice that is not playing leaves its plan slot to the next one.
  for (uint32_t i = 0; i < voiceCount_; ++i)
    if (Prepare(*voices_[i], n, &plans_[active])) ++active;
  bool clipped = false;
  // Only the last voice's answer counts, as earlier ones are told not to clip.
  for (uint32_t i = 0; i < active; ++i) clipped = MixVoice(plans_[i], out, n, i == 0, i + 1 == active);
  if (active == 0) std::memset(out, 0, sizeof(float) * 2 * n);
  if (active > 0 && !clipped) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
    for (; i + 4 <= 2 * n; i += 4)
      _mm_storeu_ps(out + i, _mm_min_ps(hi, _mm_max_ps(lo, _mm_loadu_ps(out + i))));
#endif
    // Takes what is left after groups of four floats: n = 5 makes ten floats, eight above and two
    // here.
    for (; i < 2 * n; ++i) out[i] = Clip(out[i]);
  }
  // Advanced once per block, after all voices, so that each of them measures its position from the
  // same start.
  clock_.store(clock_.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

}  // namespace engine
