// A voice at another rate than the engine's: linear interpolation from the voice's ring at 32.32
// fixed-point positions, either fused with the gains straight into the block or as pre-gain frames.
#include <algorithm>
#include <cstring>

#include "engine/mixer/mix_kernels.h"
#include "engine/mixer/mixer.h"

namespace engine {
namespace {

constexpr uint64_t kOne = uint64_t{1} << 32;
constexpr float kFracScale = 1.0f / 4294967296.0f;

inline float Frac(uint64_t pos) { return static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale; }

// Stereo from virtual frame `base` (pairs of floats), two output frames per step, with gains, straight
// into the block.
template <bool Store, bool Clip>
uint32_t FusedStereo(float* mix, const float* base, uint64_t* position, uint64_t inc, uint32_t j,
                     uint32_t nout, float gl, float gr) {
  uint64_t pos = *position;
#if defined(__SSE2__)
  const __m128 gains = _mm_setr_ps(gl, gr, gl, gr);
  for (; j + 2 <= nout; j += 2) {
    const uint64_t p0 = pos, p1 = pos + inc;
    pos += 2 * inc;
    const __m128 a = _mm_loadu_ps(base + 2 * (p0 >> 32));  // l0 r0 l0' r0'
    const __m128 b = _mm_loadu_ps(base + 2 * (p1 >> 32));  // l1 r1 l1' r1'
    const __m128 x0 = _mm_movelh_ps(a, b);                 // l0 r0 l1 r1
    const __m128 x1 = _mm_movehl_ps(b, a);                 // l0' r0' l1' r1'
    const float t0 = Frac(p0), t1 = Frac(p1);
    const __m128 t = _mm_setr_ps(t0, t0, t1, t1);
    Emit2<Store, Clip>(mix + 2 * j, _mm_mul_ps(_mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(x1, x0), t)), gains));
  }
#endif
  for (; j < nout; ++j, pos += inc) {
    const float* q = base + 2 * (pos >> 32);
    const float t = Frac(pos);
    Emit<Store, Clip>(mix + 2 * j, (q[0] + (q[2] - q[0]) * t) * gl, (q[1] + (q[3] - q[1]) * t) * gr);
  }
  *position = pos;
  return j;
}

template <bool Store, bool Clip>
uint32_t FusedMono(float* mix, const float* base, uint64_t* position, uint64_t inc, uint32_t j, uint32_t nout,
                   float gl, float gr) {
  uint64_t pos = *position;
  for (; j < nout; ++j, pos += inc) {
    const float* q = base + (pos >> 32);
    const float v = q[0] + (q[1] - q[0]) * Frac(pos);
    Emit<Store, Clip>(mix + 2 * j, v * gl, v * gr);
  }
  *position = pos;
  return j;
}

}  // namespace

uint32_t Mixer::Resample(Stream& s, double step, uint32_t n, float* mix, MixMode mode, float gl, float gr) {
  Stream::AudioState& a = s.audio;
  const uint32_t ch = s.mixChannels;
  SampleRing& ring = s.ring;
  uint32_t avail = ring.Available();
  if (!a.primed) {
    if (avail == 0) return 0;
    uint32_t c;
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
  const float* base = src - ch;  // virtual frame 0
  uint64_t pos = a.frac;
  uint32_t j = 0;
  if (mix) {
    WithMixMode(mode, [&](auto store, auto clip) {
      // Outputs between the carry and the first ring frame.
      for (; j < nout && pos < kOne; ++j, pos += inc) {
        const float t = Frac(pos);
        Emit<store, clip>(mix + 2 * j, (a.carry[0] + (src[0] - a.carry[0]) * t) * gl,
                          (a.carry[1] + (src[ch - 1] - a.carry[1]) * t) * gr);
      }
      j = ch == 2 ? FusedStereo<store, clip>(mix, base, &pos, inc, j, nout, gl, gr)
                  : FusedMono<store, clip>(mix, base, &pos, inc, j, nout, gl, gr);
    });
  } else {
    for (; j < nout && pos < kOne; ++j, pos += inc) {
      const float t = Frac(pos);
      out_[size_t{j} * ch] = a.carry[0] + (src[0] - a.carry[0]) * t;
      if (ch == 2) out_[size_t{j} * 2 + 1] = a.carry[1] + (src[ch - 1] - a.carry[1]) * t;
    }
    if (ch == 2) {
      for (; j < nout; ++j, pos += inc) {
        const float* q = base + 2 * (pos >> 32);
        const float t = Frac(pos);
        out_[2 * size_t{j}] = q[0] + (q[2] - q[0]) * t;
        out_[2 * size_t{j} + 1] = q[1] + (q[3] - q[1]) * t;
      }
    } else {
      for (; j < nout; ++j, pos += inc) {
        const float* q = base + (pos >> 32);
        out_[j] = q[0] + (q[1] - q[0]) * Frac(pos);
      }
    }
  }
  const uint32_t adv = static_cast<uint32_t>(std::min<uint64_t>(m, pos >> 32));
  if (adv > 0) {
    a.carry[0] = base[size_t{adv} * ch];
    a.carry[1] = base[size_t{adv} * ch + ch - 1];
  }
  a.frac = pos - (uint64_t{adv} << 32);
  ring.Consume(adv);
  a.srcPos += adv;
  return nout;
}

}  // namespace engine
