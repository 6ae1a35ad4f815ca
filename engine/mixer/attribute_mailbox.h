// A stream's attributes (playback rate, volume, pan) on their way between callers and the audio thread:
// callers post sets and slides, the audio thread takes them at its next block and publishes the value
// in effect, which is what callers read back.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace engine {

// Freq: the playback rate in Hz, up to kMaxRateHz (0 sets the stream's own). Vol: 1 plays the stream as
// decoded, 0 is silent, more amplifies up to kMaxVolume (larger values are taken as kMaxVolume).
// Pan: -1 (left) to 1 (right). Values outside these ranges, NaN and infinities are refused.
enum class Attribute : uint8_t { Freq = 0, Vol = 1, Pan = 2 };
inline constexpr float kMaxVolume = 16.0f;         // +24 dB
inline constexpr uint32_t kMaxRateHz = 1'000'000;  // of a stream's own rate and of a playback rate
inline constexpr Attribute kAttributes[] = {Attribute::Freq, Attribute::Vol, Attribute::Pan};

// One T for each attribute, indexed by the attribute.
template <typename T>
class PerAttribute {
 public:
  T& operator[](Attribute a) { return items_[static_cast<size_t>(a)]; }
  const T& operator[](Attribute a) const { return items_[static_cast<size_t>(a)]; }

 private:
  T items_[std::size(kAttributes)]{};
};

// A set (over zero frames) or a slide to `target`.
struct AttributeRequest {
  float target = 0.0f;
  uint64_t frames = 0;  // a slide of a day and more at a high rate needs more than 32 bits
  // A slide posted over a set the audio thread has not taken yet starts from that set's value (NaN:
  // from the value the audio thread has in effect).
  float start = NAN;
};

class AttributeMailbox {
 public:
  // [caller threads, one at a time] Never blocks. Replaces a request not yet taken; a set reads back at
  // once. A slide that replaces a set not yet taken starts from the set's value, the value callers read
  // back, whichever of the two the audio thread sees.
  void Post(Attribute a, AttributeRequest request) {
    Slot& slot = posted_[a];
    const uint32_t serial = slot.serial.load(std::memory_order_relaxed);
    request.start = NAN;
    if (request.frames != 0 && serial != slot.taken.load(std::memory_order_acquire)) {
      request.start = slot.frames.load(std::memory_order_relaxed) == 0
                          ? slot.target.load(std::memory_order_relaxed)
                          : slot.start.load(std::memory_order_relaxed);
    }
    // Odd while the fields change, so that the audio thread never takes half of two requests.
    slot.serial.store(serial + 1, std::memory_order_relaxed);
    slot.target.store(request.target, std::memory_order_release);
    slot.frames.store(request.frames, std::memory_order_release);
    slot.start.store(request.start, std::memory_order_release);
    slot.serial.store(serial + 2, std::memory_order_release);
    if (request.frames == 0) Publish(a, request.target);
  }

  // [audio thread] Never blocks. The request posted since the last Take of `a`; false when there is none.
  bool Take(Attribute a, AttributeRequest* request) {
    Slot& slot = posted_[a];
    const uint32_t serial = slot.serial.load(std::memory_order_acquire);
    if (serial == slot.taken.load(std::memory_order_relaxed) || (serial & 1)) return false;
    request->target = slot.target.load(std::memory_order_acquire);
    request->frames = slot.frames.load(std::memory_order_acquire);
    request->start = slot.start.load(std::memory_order_acquire);
    // A caller posting meanwhile may have replaced some of the fields: taken at the next block instead.
    if (slot.serial.load(std::memory_order_relaxed) != serial) return false;
    slot.taken.store(serial, std::memory_order_release);
    return true;
  }

  // [audio thread, or any thread while nothing renders the stream] Never blocks. The value in effect.
  void Publish(Attribute a, float value) { current_[a].store(value, std::memory_order_relaxed); }

  // [any thread] Never blocks. The target last posted (a set's value or a slide's end), 0 before any.
  float Posted(Attribute a) const { return posted_[a].target.load(std::memory_order_relaxed); }

  // [any thread] Never blocks. The value last published.
  float Current(Attribute a) const { return current_[a].load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<float> target{0.0f};
    std::atomic<uint64_t> frames{0};
    std::atomic<float> start{NAN};
    std::atomic<uint32_t> serial{0};  // caller -> audio thread: the request's number
    std::atomic<uint32_t> taken{0};   // audio thread -> caller: the number last taken
  };
  PerAttribute<Slot> posted_;
  PerAttribute<std::atomic<float>> current_;
};

}  // namespace engine
