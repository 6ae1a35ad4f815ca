// A seek on its way from a caller through the stream's source to the audio thread. The caller asks for a
// frame; the source's reader takes the request, moves its decoder there and asks the audio thread to drop
// what the ring holds, then writes nothing until the audio thread has done so; the audio thread drops the
// ring, continues at the target and acknowledges. Serials make a newer seek replace an older one at any
// step. Each side's operations are its own; the source side runs under the stream's source lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

class SeekHandshake {
 public:
  // [caller threads] Never blocks. Replaces any seek not yet taken.
  void Request(uint64_t frame) {
    target_.store(frame, std::memory_order_relaxed);
    serial_.fetch_add(1, std::memory_order_release);
  }
  // [any thread] Never blocks. Whether a seek was ever asked for.
  bool EverRequested() const { return serial_.load(std::memory_order_acquire) != 0; }
  // [any thread] Never blocks. A seek that the audio thread has not reached yet: its target, which is
  // the position a caller reads back meanwhile.
  bool NotYetPlayed(uint64_t* target) const {
    if (serial_.load(std::memory_order_acquire) == ack_.load(std::memory_order_acquire)) return false;
    *target = target_.load(std::memory_order_relaxed);
    return true;
  }

  // [source reader] Never blocks. A seek asked for since the last take: its target, the request then
  // gone. `flush`: the stream plays, so the audio thread is asked to drop its ring, and WriteAllowed() is
  // false until it has.
  bool Take(uint64_t* target, bool flush) {
    const uint32_t serial = serial_.load(std::memory_order_acquire);
    if (serial == taken_) return false;
    taken_ = serial;
    *target = target_.load(std::memory_order_relaxed);
    if (flush) {
      flushTarget_.store(*target, std::memory_order_relaxed);
      flush_.store(serial, std::memory_order_release);
      awaiting_ = true;
    }
    return true;
  }
  // [source reader] Never blocks. A request not taken yet: its target (decode-only streams read it back
  // as their position).
  bool Untaken(uint64_t* target) const {
    if (serial_.load(std::memory_order_acquire) == taken_) return false;
    *target = target_.load(std::memory_order_relaxed);
    return true;
  }
  // [source reader] Never blocks. False while the audio thread has not dropped the ring for the last
  // seek taken: frames written now would be dropped with it.
  bool WriteAllowed() {
    if (!awaiting_) return true;
    if (ack_.load(std::memory_order_acquire) != taken_) return false;
    awaiting_ = false;
    return true;
  }

  // [audio thread] Never blocks. A drop asked for and not yet done.
  bool FlushPending() const { return flush_.load(std::memory_order_acquire) != applied_; }
  // [audio thread] Never blocks. Takes the drop asked for last: the frame to continue at.
  uint64_t BeginFlush() {
    applied_ = flush_.load(std::memory_order_acquire);
    return flushTarget_.load(std::memory_order_relaxed);
  }
  // [audio thread] Never blocks. The ring has been dropped for the drop last begun: the source may write.
  void FinishFlush() { ack_.store(applied_, std::memory_order_release); }

 private:
  // Caller -> source reader.
  std::atomic<uint32_t> serial_{0};
  std::atomic<uint64_t> target_{0};
  // Source reader -> audio thread.
  std::atomic<uint32_t> flush_{0};
  std::atomic<uint64_t> flushTarget_{0};
  // Audio thread -> source reader and callers.
  std::atomic<uint32_t> ack_{0};
  // Source reader only.
  uint32_t taken_ = 0;
  bool awaiting_ = false;
  // Audio thread only.
  uint32_t applied_ = 0;
};

}  // namespace engine
