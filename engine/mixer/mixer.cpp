// The mixer's own loop: the voice list, changed only through the command queue, and the blocks rendered
// from it.
#include "engine/mixer/mixer.h"

#include <algorithm>
#include <cstring>

#include "engine/mixer/mix_kernels.h"

namespace engine {

Mixer::Mixer()
    : voices_(MakeZeroed<Voice*>(kMaxVoices)),
      plans_(MakeZeroed<Plan>(kMaxVoices)),
      in_(MakeZeroed<float>((static_cast<size_t>(kBlock * kMaxStep) + SincFilterBank::kMaxTaps + 4) * 2)) {
  out_.resize(size_t{kBlock} * 2);
}

void Mixer::Reset(uint32_t rate) {
  ProcessCommands();
  for (uint32_t i = 0; i < voiceCount_; ++i) voices_[i]->mixing.inList = false;
  voiceCount_ = 0;
  Voice* dropped;
  while (ended_.Pop(&dropped)) {
  }
  if (doorbell_) doorbell_->Flush();  // what the commands above let go of
  rate_.store(rate, std::memory_order_relaxed);
}

uint64_t Mixer::PostAdd(Voice* voice) {
  if (!commands_.Push(Command{Command::kAdd, voice})) return 0;
  return ++posted_;
}

uint64_t Mixer::PostRemove(Voice* voice) {
  if (!commands_.Push(Command{Command::kRemove, voice})) return 0;
  return ++posted_;
}

void Mixer::ProcessCommands() {
  Command c;
  uint64_t done = 0;
  bool removed = false;
  while (commands_.Pop(&c)) {
    removed |= c.op == Command::kRemove;
    Voice::Mixing& a = c.voice->mixing;
    if (c.op == Command::kAdd) {
      if (!a.inList && voiceCount_ < kMaxVoices) {
        a.listIndex = voiceCount_;
        a.inList = true;
        voices_[voiceCount_++] = c.voice;
      }
    } else if (a.inList) {
      Voice* last = voices_[--voiceCount_];
      voices_[a.listIndex] = last;
      last->mixing.listIndex = a.listIndex;
      a.inList = false;
    }
    ++done;
  }
  if (done) processed_.fetch_add(done, std::memory_order_release);
  if (removed && doorbell_) doorbell_->RingLater();  // the removed streams can be destroyed now
}

void Mixer::Render(float* out, uint32_t frames) {
  // A full barrier: what a caller stored before WaitForRenderInProgress looked is seen below.
  renders_.Enter();
  ProcessCommands();
  uint32_t endedAt = kPlaysOn;
  uint32_t planned = 0;
  for (uint32_t offset = 0; offset < frames;) {
    const uint32_t n = std::min(frames - offset, kBlock);
    blockEnded_ = blockPlaysOn_ = false;
    blockEndedAt_ = 0;
    planned = RenderBlock(out + size_t{offset} * 2, n);
    if (blockEnded_) endedAt = offset + blockEndedAt_;
    if (blockPlaysOn_) endedAt = kPlaysOn;
    offset += n;
  }
  lastEndedAt_ = endedAt;
  if (frames > 0) lastReach_ = Reach(planned);
  // One wake-up for every refill, end and removal of this render (the voices' requests ring the same
  // doorbell).
  if (doorbell_) doorbell_->Flush();
  // The output hands the buffer on right after this returns: that is when its latency starts.
  rendered_.Rendered(clock_.load(std::memory_order_relaxed), RenderedClock::NowNs());
  renders_.Leave();
}

void Mixer::WaitForRenderInProgress() const { renders_.WaitOutPass(); }

uint32_t Mixer::RenderBlock(float* out, uint32_t n) {
  uint32_t active = 0;
  for (uint32_t i = 0; i < voiceCount_; ++i)
    if (Prepare(*voices_[i], n, &plans_[active])) ++active;
  bool clipped = false;
  for (uint32_t i = 0; i < active; ++i) {
    if (i + 1 < active) PrefetchBlock(plans_[i + 1], n);
    clipped = MixVoice(plans_[i], out, n, i == 0, i + 1 == active);
  }
  for (uint32_t i = 0; i < active; ++i)
    if (plans_[i].flushAfter) ApplyFlush(*plans_[i].v, clock_.load(std::memory_order_relaxed) + n);
  lastIdle_ = active == 0;
  if (active == 0) std::memset(out, 0, sizeof(float) * 2 * n);
  if (active > 0 && !clipped) ClipBlock(out, n);
  clock_.store(clock_.load(std::memory_order_relaxed) + n, std::memory_order_release);
  return active;
}

}  // namespace engine
