// A voice at another rate than the engine's: band-limited resampling from the voice's ring into pre-gain
// frames. The filter reaches back into the frames the ring keeps behind its read index and ahead into
// frames not yet consumed, so the position stays the frame being heard.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/dsp/sinc_resampler.h"
#include "engine/mixer/mixer.h"

namespace engine {
namespace {

constexpr uint64_t kOne = uint64_t{1} << 32;
constexpr double kFixed = 4294967296.0;

// Where output `j` of a run lies past its first (32.32 frames), the increment starting at `inc` and
// changing by `slope` after every output.
int64_t Offset(uint64_t j, int64_t inc, int64_t slope) {
  return static_cast<int64_t>(j) * inc + slope * static_cast<int64_t>(j * (j - (j > 0)) / 2);
}

}  // namespace

uint32_t Mixer::Resample(Voice& v, double step, double stepEnd, uint32_t n) {
  // The bank is built on callers' threads before a resampling stream can reach here; building it now
  // would stall the output for milliseconds, so a voice that somehow beats it stays silent instead.
  const SincFilterBank* bank = SincFilterBank::Built();
  assert(bank != nullptr && "a resampling voice reached the mixer before the filter bank was built");
  if (bank == nullptr) return 0;
  Voice::Mixing& a = v.mixing;
  const uint32_t ch = v.channels;
  SampleRing& ring = v.ring;
  // Read before the ring's fill: once the source has ended, what the ring holds is all there is, and
  // the frames after it are silence, so the last ones are heard in full.
  const bool ended = v.SourceDone();
  uint32_t avail = ring.Available();
  auto consume = [&](uint32_t frames) {
    ring.Consume(frames);
    v.refill.AskIfLow(ring.Ready(), ring.SeenCapacity() / 2);
    a.srcPos += frames;
    a.lookBack.Advance(frames, ring.Kept());
    avail -= frames;
    a.frac -= uint64_t{frames} << 32;
  };
  // A step above 1 may have left the position past frames that had not arrived yet.
  if (a.frac >= kOne) {
    consume(static_cast<uint32_t>(std::min<uint64_t>(avail, a.frac >> 32)));
    if (a.frac >= kOne) return 0;
  }
  const SincTable& table = bank->ForStep(std::max(step, stepEnd));
  const uint32_t before = table.taps / 2 - 1, after = table.taps / 2;
  // Outputs whose frame (the integer part of their position) has every frame after it that the filter
  // reaches; frames before the run are silence.
  const uint32_t reach = ended ? avail : (avail > after ? avail - after : 0);
  if (reach == 0) return 0;
  // A rate so low that a frame's step rounds to nothing still moves by the smallest amount, at every
  // output of a slide too: the positions below must rise.
  const auto inc = std::max<int64_t>(1, static_cast<int64_t>(step * kFixed));
  const auto incEnd = std::max<int64_t>(1, static_cast<int64_t>(stepEnd * kFixed));
  // A slide moves the step a little at every output rather than once a block, which would be heard as
  // sidebands at the block rate around every tone.
  const int64_t slope = n > 1 ? (incEnd - inc) / static_cast<int64_t>(n) : 0;
  // The outputs whose frame lies before `reach`: the offsets rise, so the last of them is found by halving.
  const auto room = static_cast<int64_t>((uint64_t{reach} << 32) - a.frac);
  uint32_t nout = 0;
  for (uint32_t lo = 0, hi = n; lo < hi;) {  // invariant: outputs below lo fit, from hi on they do not
    const uint32_t mid = lo + (hi - lo) / 2;
    if (Offset(mid, inc, slope) < room) {
      lo = nout = mid + 1;
    } else {
      hi = mid;
    }
  }
  const auto last =
      static_cast<uint32_t>((a.frac + static_cast<uint64_t>(Offset(nout - 1, inc, slope))) >> 32);
  const uint32_t back = std::min(before, a.lookBack.Valid());
  const uint32_t ahead = last + after + 1, present = std::min(ahead, avail);
  // The filter reads the ring in place unless its reach wraps or runs into silence at either end;
  // then it reads a copy, padded with silence.
  const float* in =
      back == before && present == ahead ? ring.Span(-int64_t{before}, before + ahead) : nullptr;
  if (!in) {
    float* copy = in_.get();
    std::memset(copy, 0, sizeof(float) * ch * (before - back));
    ring.Copy(-static_cast<int64_t>(back), back, copy + size_t{before - back} * ch);
    ring.Copy(0, present, copy + size_t{before} * ch);
    std::memset(copy + size_t{before + present} * ch, 0, sizeof(float) * ch * (ahead - present));
    in = copy;
  }
  SincResample(table,
               SincRun{in, ch, (uint64_t{before} << 32) + a.frac, static_cast<uint64_t>(inc), nout, slope},
               out_.data());
  a.frac += static_cast<uint64_t>(Offset(nout, inc, slope));
  consume(static_cast<uint32_t>(std::min<uint64_t>(avail, a.frac >> 32)));
  return nout;
}

}  // namespace engine
