// A stream's attributes (playback rate, volume, pan) on their way between callers and the audio thread:
// callers post sets and slides, the audio thread takes them at its next block and publishes the value
// in effect, which is what callers read back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

// Freq: the playback rate in Hz, up to 1e6 (0 sets the stream's own). Vol: 1 plays the stream as
// decoded, 0 is silent, more amplifies up to kMaxVolume (larger values are taken as kMaxVolume).
// Pan: -1 (left) to 1 (right). Values outside these ranges, NaN and infinities are refused.
enum class Attribute : uint8_t { Freq = 0, Vol = 1, Pan = 2 };
inline constexpr float kMaxVolume = 16.0f;  // +24 dB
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
};

class AttributeMailbox {
 public:
  // [caller threads, one at a time] Never blocks. Replaces a request not yet taken; a set reads back at
  // once.
  void Post(Attribute a, AttributeRequest request) {
    Slot& slot = posted_[a];
    slot.target.store(request.target, std::memory_order_relaxed);
    slot.frames.store(request.frames, std::memory_order_relaxed);
    slot.serial.fetch_add(1, std::memory_order_release);
    if (request.frames == 0) Publish(a, request.target);
  }

  // [audio thread] Never blocks. The request posted since the last Take of `a`; false when there is none.
  bool Take(Attribute a, AttributeRequest* request) {
    const Slot& slot = posted_[a];
    const uint32_t serial = slot.serial.load(std::memory_order_acquire);
    if (serial == taken_[a]) return false;
    taken_[a] = serial;
    request->target = slot.target.load(std::memory_order_relaxed);
    request->frames = slot.frames.load(std::memory_order_relaxed);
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
    std::atomic<uint32_t> serial{0};
  };
  PerAttribute<Slot> posted_;
  PerAttribute<std::atomic<float>> current_;
  PerAttribute<uint32_t> taken_;  // audio thread only: the serial last taken
};

}  // namespace engine
