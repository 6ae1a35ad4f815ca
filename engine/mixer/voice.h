// A voice: what the mixer knows of one playing stream. Its ring and the typed handshakes around it are
// shared with the stream's source reader and with callers, each through its own operations; the mixing
// state below is the audio thread's alone. The voice knows nothing of handles, decoders or callbacks:
// whoever owns it tags it with an owner id to find it again when the mixer hands it back.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/analysis/analysis_tap.h"
#include "engine/base/frame_ring.h"
#include "engine/base/look_back.h"
#include "engine/base/refill_request.h"
#include "engine/mixer/attribute_mailbox.h"
#include "engine/mixer/heard_position.h"
#include "engine/mixer/seek_handshake.h"
#include "engine/mixer/transport.h"

namespace engine {

// A stream's decoded float frames, from its source's reader (a decode worker, or a caller priming it) to
// the audio thread.
using SampleRing = FrameRing<float>;

// Ended and starved, as the audio thread last found the voice. Callers clear it when they start a new
// run (a play or a seek); a voice nothing renders (decode-only) has its end set by its reader.
class VoiceStatus {
 public:
  // [audio thread] Never blocks.
  void SetEnded() { bits_.store(kEnded, std::memory_order_release); }
  // A read alone while the bit already says so (every block of a stream that plays on): a locked
  // write would wait for the stores of the block just mixed to drain.
  void SetStarved(bool starved) {
    uint8_t bits = bits_.load(std::memory_order_relaxed);
    if (((bits & kStarved) != 0) == starved) return;
    while (!bits_.compare_exchange_weak(bits, starved ? (bits | kStarved) : (bits & ~kStarved),
                                        std::memory_order_relaxed)) {
    }
  }
  // [caller threads] Never blocks. A new run starts: neither ended nor starved.
  void Clear() { bits_.store(0, std::memory_order_release); }
  // [any thread] Never blocks.
  bool Ended() const { return (bits_.load(std::memory_order_acquire) & kEnded) != 0; }
  bool Starved() const { return (bits_.load(std::memory_order_relaxed) & kStarved) != 0; }

 private:
  static constexpr uint8_t kEnded = 1, kStarved = 2;
  std::atomic<uint8_t> bits_{0};
};

class Voice {
 public:
  // ---- Set before the voice reaches the mixer, never changed afterwards.
  uint32_t owner = 0;       // the owner's id of the voice (the stream's handle)
  uint32_t channels = 0;    // 1 or 2: what the ring carries
  bool autoFree = false;    // handed back through the mixer's ended queue when it ends
  uint32_t sourceRate = 0;  // the rate that plays it at its own speed

  // ---- Source reader -> audio thread.
  SampleRing ring;
  RefillRequest refill;  // audio thread (and callers starting a run) -> source reader
  SeekHandshake seek;
  // [source reader] Never blocks. The source has given its last frame (false again after a seek).
  void SetSourceDone(bool done) { sourceDone_.store(done, std::memory_order_release); }
  // [any thread] Never blocks.
  bool SourceDone() const { return sourceDone_.load(std::memory_order_acquire); }

  // ---- Callers -> audio thread.
  Transport transport;
  AttributeMailbox attributes;
  std::atomic<AnalysisTap*> tap{nullptr};  // set once someone asks for levels or spectra

  // ---- Audio thread -> callers.
  VoiceStatus status;
  HeardPosition position;
  std::atomic<uint64_t> mixedFrames{0};  // engine frames this voice has contributed, ever

  // [owner, before the voice is shared] Never allocates: the ring's storage waits for the first fill.
  // The initial attribute values, as the audio thread and callers read them.
  void Configure(uint32_t mixChannels, uint32_t rate, uint32_t keepFrames) {
    channels = mixChannels;
    sourceRate = rate;
    ring.Configure(mixChannels, keepFrames);
    const float initial[] = {static_cast<float>(rate), 1.0f, 0.0f};
    for (Attribute a : kAttributes) {
      attributes.Publish(a, initial[static_cast<size_t>(a)]);
      mixing.slides[a].value = initial[static_cast<size_t>(a)];
    }
  }

  // ---- Audio thread only.
  struct Mixing {
    struct Slide {
      float value = 0.0f;  // in effect now
      float target = 0.0f;
      float step = 0.0f;  // per frame
      uint64_t left = 0;  // frames until the target
    };
    PerAttribute<Slide> slides;
    bool stopAfterSlide = false;
    uint64_t srcPos = 0;
    uint64_t segment = 0;
    uint64_t frac = 0;  // resampler position past the ring's read index, 32.32 fixed point
    LookBack lookBack;  // frames before the ring's read index that belong to this run
    uint32_t listIndex = 0;
    bool inList = false;
  } mixing;

 private:
  std::atomic<bool> sourceDone_{false};
};

}  // namespace engine
