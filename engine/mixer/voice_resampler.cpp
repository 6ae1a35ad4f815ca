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

}  // namespace

uint32_t Mixer::Resample(Voice& v, double step, uint32_t n) {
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
  const SincTable& table = bank->ForStep(step);
  const uint32_t before = table.taps / 2 - 1, after = table.taps / 2;
  // Outputs whose frame (the integer part of their position) has every frame after it that the filter
  // reaches; frames before the run are silence.
  const uint32_t reach = ended ? avail : (avail > after ? avail - after : 0);
  if (reach == 0) return 0;
  // A rate so low that a frame's step rounds to nothing still moves by the smallest amount: the count
  // of outputs below divides by it.
  const uint64_t inc = std::max<uint64_t>(1, static_cast<uint64_t>(step * 4294967296.0));
  const uint64_t room = (uint64_t{reach} << 32) - a.frac;
  const auto nout = static_cast<uint32_t>(std::min<uint64_t>(n, (room + inc - 1) / inc));
  const auto last = static_cast<uint32_t>((a.frac + (nout - 1) * inc) >> 32);
  const uint32_t back = std::min(before, a.lookBack.Valid());
  const uint32_t ahead = last + after + 1, present = std::min(ahead, avail);
  // The filter reads the ring in place unless its reach wraps or runs into silence at either end;
  // then it reads a copy, padded with silence.
  const float* in =
      back == before && present == ahead ? ring.Span(-int64_t{before}, before + ahead) : nullptr;
  if (!in) {
    float* copy = in_.data();
    std::memset(copy, 0, sizeof(float) * ch * (before - back));
    ring.Copy(-static_cast<int64_t>(back), back, copy + size_t{before - back} * ch);
    ring.Copy(0, present, copy + size_t{before} * ch);
    std::memset(copy + size_t{before + present} * ch, 0, sizeof(float) * ch * (ahead - present));
    in = copy;
  }
  SincResample(table, SincRun{in, ch, (uint64_t{before} << 32) + a.frac, inc, nout}, out_.data());
  a.frac += inc * nout;
  consume(static_cast<uint32_t>(std::min<uint64_t>(avail, a.frac >> 32)));
  return nout;
}

}  // namespace engine
