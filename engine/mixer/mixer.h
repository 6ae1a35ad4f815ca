// The mixer: sums every playing stream into interleaved stereo float at the engine rate. Render runs on
// the output's audio thread: it never locks, allocates, logs or touches files. Streams join and leave
// through a lock-free command queue; everything else a caller changes reaches it through the voice's
// typed handshakes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "engine/base/doorbell.h"
#include "engine/base/pass_gate.h"
#include "engine/base/render_reach.h"
#include "engine/base/spsc_queue.h"
#include "engine/dsp/sinc_filter_bank.h"
#include "engine/mixer/mix_kernels.h"
#include "engine/mixer/rendered_clock.h"
#include "engine/mixer/voice.h"

namespace engine {

class Mixer {
 public:
  static constexpr uint32_t kBlock = 1024;       // frames mixed per inner pass
  static constexpr uint32_t kMaxVoices = 16384;  // streams that can exist at once
  // Playback rate / engine rate, at most: as far as the resampler's filters are stretched.
  static constexpr double kMaxStep = SincFilterBank::kMaxStep;

  Mixer();

  // [caller threads, under the engine lock, while no output renders] Sets the engine rate and forgets
  // every stream.
  void Reset(uint32_t rate);

  // [caller threads, under the engine lock] Never blocks. Queue a stream's arrival or departure. Returns
  // the command's sequence number; the stream may be destroyed once ProcessedSeq() reaches it. False
  // (0) when the queue is full: retry after the audio thread has rendered.
  uint64_t PostAdd(Voice* voice);
  uint64_t PostRemove(Voice* voice);
  // [any thread]
  uint64_t ProcessedSeq() const { return processed_.load(std::memory_order_acquire); }

  // [audio thread] Renders `frames` interleaved stereo frames, clipped to +-1.
  void Render(float* out, uint32_t frames);
  // [audio thread] Whether the last Render had no stream playing: an output with no device to feed may
  // then sleep until it is kicked.
  bool LastRenderIdle() const { return lastIdle_; }
  // [audio thread] Frames of the last Render up to where everything that played in it came to its end
  // (a song ran out, or a fade-out stopped it), so that an output may start what comes next right
  // there; kPlaysOn when something plays on at its end, or nothing ended.
  static constexpr uint32_t kPlaysOn = UINT32_MAX;
  uint32_t LastRenderEndedAt() const { return lastEndedAt_; }
  // [audio thread] How far the streams that played in the last Render carry the mix (RenderReach).
  RenderReach LastRenderReach() const { return lastReach_; }
  // [caller threads, under the engine lock, while no output renders] Applies queued commands without
  // rendering.
  void ProcessCommands();

  // [caller threads] Returns once no render that may have seen a stream playing before this call is
  // in progress: every render that starts later sees what the caller stored before (a stream stopped).
  // Waits only while a render is in progress, at most that render's time.
  void WaitForRenderInProgress() const;

  // [any thread] Engine frames rendered since the last Reset.
  uint64_t Clock() const { return clock_.load(std::memory_order_acquire); }
  // [any thread] Never blocks. The engine frame being heard now, when a rendered frame is heard
  // `latency` frames after its render at `rate`: moved on in real time since the last render, up to
  // `lag` frames past it for an output that renders only what has come due.
  uint64_t Heard(uint32_t latency, uint32_t rate, uint32_t lag = 0) const {
    return rendered_.Heard(RenderedClock::NowNs(), latency, rate, lag);
  }

  // [decode worker, under the engine lock] Auto-free voices that have ended, for the engine to free.
  bool PopEnded(Voice** voice) { return ended_.Pop(voice); }
  // [owner, before any render] Rung when a stream ends for PopEnded or a removal is processed, so that
  // the housekeeping thread sleeps otherwise.
  void SetDoorbell(Doorbell* doorbell) { doorbell_ = doorbell; }
  // [any thread, the audio thread included] Never blocks: wakes the housekeeping thread (an output
  // that has lost its device).
  void RingDoorbell() {
    if (doorbell_) doorbell_->Ring();
  }

 private:
  struct Command {
    enum Op : uint8_t { kAdd, kRemove } op;
    Voice* voice;
  };
  struct Plan {  // one voice's parameters for the block being rendered
    Voice* v = nullptr;
    float gl, gr;        // gains at the block start
    float dgl, dgr;      // per-frame gain change while ramping
    uint32_t ramp;       // frames of ramp, then constant gl+dgl*ramp
    double step;         // source frames per engine frame, at the block's start
    double stepEnd;      // and at its end: a speed slide moves the step frame by frame between them
    TransportSeen seen;  // the transport it plays in
    bool stopAfter;      // a fade to a negative volume ends in this block: stop after mixing it
    bool flushAfter;     // a seek is applied after this block, which still plays the old place
  };

  // Returns the voices planned (and playing) in the block.
  uint32_t RenderBlock(float* out, uint32_t n);
  // LastRenderReach of the voices planned in the last block.
  RenderReach Reach(uint32_t planned) const;
  bool Prepare(Voice& v, uint32_t n, Plan* plan);
  // Drops the stream's ring for the seek requested last, its position then the seek's target from
  // engine clock `clock` on, and acknowledges the drop to the decode worker.
  void ApplyFlush(Voice& v, uint64_t clock);
  // Asks for the ring frames the voice planned by `plan` reads in a block of `n` frames when it
  // resamples, so that they arrive while the voice before it mixes.
  void PrefetchBlock(const Plan& plan, uint32_t n) const;
  // Mixes one voice; `store` means the block holds garbage and must be overwritten. Returns whether
  // the voice clipped the block itself (`clip` asked and the voice covered every frame).
  bool MixVoice(const Plan& plan, float* out, uint32_t n, bool store, bool clip);
  // Band-limited resampling into out_ (pre-gain, the stream's channels) at `step` source frames per
  // output frame for the first output, moving evenly to `stepEnd` over `n` outputs. Returns frames
  // produced: fewer than `n` when the ring runs short, none while the filter bank has not been built.
  uint32_t Resample(Voice& v, double step, double stepEnd, uint32_t n);

  std::atomic<uint32_t> rate_{44100};
  std::atomic<uint64_t> clock_{0};
  RenderedClock rendered_;
  std::atomic<uint64_t> processed_{0};
  uint64_t posted_ = 0;
  SpscQueue<Command, 4096> commands_;
  SpscQueue<Voice*, 4096> ended_;
  // Zeroed storage the allocator takes from fresh pages when it is large: a process that never plays (a
  // decode-only job) touches none of the megabyte that the voice list, the plans and the resampler's
  // input are sized to, where filling vectors with zeros faulted in every page at the engine's start.
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  template <typename T>
  using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;
  template <typename T>
  static ZeroedArray<T> MakeZeroed(size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return ZeroedArray<T>(static_cast<T*>(p));
  }

  ZeroedArray<Voice*> voices_;  // kMaxVoices, never reallocated
  uint32_t voiceCount_ = 0;
  bool lastIdle_ = true;
  uint32_t lastEndedAt_ = kPlaysOn;
  RenderReach lastReach_;
  PassGate renders_;  // a render is a pass
  // Of the block being rendered: whether a voice came to its end in it, the frames it sounded up to
  // then, and whether another voice plays on.
  bool blockEnded_ = false;
  uint32_t blockEndedAt_ = 0;
  bool blockPlaysOn_ = false;
  ZeroedArray<Plan> plans_;  // kMaxVoices
  ZeroedArray<float> in_;    // resampler input: the filter's reach around the block, in one piece
  std::vector<float> out_;   // resampler output
  Doorbell* doorbell_ = nullptr;
};

// [any thread] Pan law: balance. Left = vol * min(1, 1 - pan), right = vol * min(1, 1 + pan).
inline void PanGains(float vol, float pan, float* left, float* right) {
  *left = vol * (pan > 0 ? 1.0f - pan : 1.0f);
  *right = vol * (pan < 0 ? 1.0f + pan : 1.0f);
}

}  // namespace engine
