// Growable storage of interleaved frames from one producer to one consumer: its one job is where the
// frames are. Asking for more (RefillRequest) and knowing how far back the kept frames belong to the
// consumer's run (LookBack) are types of their own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/base/prefetch.h"
#include "engine/base/thread_roles.h"

namespace engine {

inline constexpr size_t kCacheLine = 64;

// The storage of the last ring let go of, kept for the next ring of the same size: a song's ring goes
// as the next song's is made, and the next one then writes its first buffer into pages the last one had
// already brought in, instead of taking a page fault for every few kilobytes on the song start's path.
// One is kept per sample type, the size of one ring. [callers and decode workers; never the audio
// thread, which neither makes nor frees storage] Locks a mutex of its own for a pointer swap.
template <typename Sample>
class SpareStorage {
 public:
  static std::unique_ptr<Sample[]> Take(size_t samples) {
    Slot& slot = Get();
    std::lock_guard lock(slot.mutex);
    if (slot.samples != samples) return nullptr;
    slot.samples = 0;
    return std::move(slot.spare);
  }
  static void Give(std::unique_ptr<Sample[]> data, size_t samples) {
    if (!data) return;
    Slot& slot = Get();
    std::unique_ptr<Sample[]> older;  // freed after the lock is let go of
    std::lock_guard lock(slot.mutex);
    older = std::move(slot.spare);
    slot.spare = std::move(data);
    slot.samples = samples;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::unique_ptr<Sample[]> spare;
    size_t samples = 0;
  };
  // Never destroyed: a ring freed while the process exits (the engine shutting down from a static
  // destructor) still finds it.
  static Slot& Get() {
    static Slot* slot = new Slot;
    return *slot;
  }
};

// Interleaved frames of `channels` samples each. Indices grow without wrapping; the producer writes and
// the consumer reads contiguous regions in place.
template <typename Sample>
class FrameRing {
 public:
  FrameRing() = default;
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;
  // [any thread but the audio thread, once neither side uses the ring] Hands its storage on.
  ~FrameRing() {
    Recycle(std::move(old_));
    Recycle(std::move(current_));
  }

  // [any thread, before the ring is shared] Never allocates. Frames of `channels` samples; the last
  // `keepFrames` frames before the read index are never overwritten, so that the consumer can look back
  // at them (they come out of the capacity). No storage until the producer reserves some.
  void Configure(uint32_t channels, uint32_t keepFrames = 0) {
    channels_ = channels;
    keep_ = keepFrames;
  }
  // [any thread, before the ring is shared] Allocates. Configure, then storage for `capacityFrames`.
  void Allocate(uint32_t channels, uint32_t capacityFrames, uint32_t keepFrames = 0) {
    Configure(channels, keepFrames);
    Reserve(capacityFrames);
  }

  // [producer] Allocates when the storage is smaller than `frames` (rounded up to a power of 2): what the
  // ring holds, the kept frames included, moves along into new storage, published whole; the consumer
  // reads it from its next Available() on. Storage the consumer may still read is never freed or
  // written, so the ring grows again only once the consumer has taken up the last growth, whether that
  // growth was the first allocation or a later one. Returns whether the storage holds `frames` now.
  bool Reserve(uint32_t frames) {
    const ThreadSide::Claim claim(producer_);
    const bool taken = seen_.load(std::memory_order_acquire) == current_.get();
    if (taken) Recycle(std::move(old_));  // the consumer has let go of it
    uint32_t size = 1;
    while (size < frames || size <= keep_) size <<= 1;
    if (current_ && size <= current_->mask + 1) return true;
    if (!taken) return false;
    auto grown = std::make_unique<Storage>();
    grown->samples = size_t{size} * channels_;
    grown->data = SpareStorage<Sample>::Take(grown->samples);
    if (!grown->data) grown->data = std::make_unique_for_overwrite<Sample[]>(grown->samples);
    grown->mask = size - 1;
    grown->capacity = size - keep_;
    if (current_) {
      // Every frame the old storage holds, at its index in the new one: the unread frames and the kept
      // ones behind the read index, wherever that turns out to be when the consumer switches.
      const Storage& from = *current_;
      const uint64_t w = write_.load(std::memory_order_relaxed);
      const uint32_t oldSize = from.mask + 1;
      for (uint64_t i = w > oldSize ? w - oldSize : 0; i < w;) {
        const auto at = static_cast<uint32_t>(i & from.mask), to = static_cast<uint32_t>(i & grown->mask);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(w - i, oldSize - at));
        n = std::min(n, size - to);
        std::memcpy(grown->data.get() + size_t{to} * channels_, from.data.get() + size_t{at} * channels_,
                    sizeof(Sample) * n * channels_);
        i += n;
      }
    }
    old_ = std::move(current_);
    current_ = std::move(grown);
    // Published before any frame is written into the new storage: a consumer that sees such a frame
    // through write_ sees the new storage too, and everything in it was written before.
    latest_.store(current_.get(), std::memory_order_release);
    return true;
  }
  // [producer] Frames the producer may have ahead of the consumer; 0 before any storage.
  uint32_t Capacity() const { return current_ ? current_->capacity : 0; }
  // Frames kept behind the read index.
  uint32_t Kept() const { return keep_; }

  // [producer] Never blocks. Frames that can be written now.
  uint32_t Free() const { return FreeFrames(); }
  // [producer] Never blocks. Contiguous writable region (may be shorter than Free() at the wrap point).
  Sample* WriteRegion(uint32_t* frames) {
    const ThreadSide::Claim claim(producer_);
    if (!current_) {
      *frames = 0;
      return nullptr;
    }
    const uint64_t w = write_.load(std::memory_order_relaxed);
    const auto at = static_cast<uint32_t>(w & current_->mask);
    const uint32_t free = FreeFrames();
    *frames = std::min(free, current_->mask + 1 - at);
    return current_->data.get() + size_t{at} * channels_;
  }
  // [producer] Never blocks. Publishes `frames` written into the region (only the producer writes the
  // write index).
  void Commit(uint32_t frames) {
    const ThreadSide::Claim claim(producer_);
    write_.store(write_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
  }

  // [consumer] Never blocks. Frames ready to read; switches to storage the producer has grown into, so
  // the consumer calls it before it reads frames.
  uint32_t Available() {
    const ThreadSide::Claim claim(consumer_);
    // write_ first: a frame written into grown storage is seen only with that storage's publication.
    const uint64_t w = write_.load(std::memory_order_acquire);
    if (const Storage* latest = latest_.load(std::memory_order_acquire); latest != reading_) {
      reading_ = latest;
      seen_.store(latest, std::memory_order_release);  // the producer may free the one before now
    }
    seenWrite_ = w;
    return static_cast<uint32_t>(w - read_.load(std::memory_order_relaxed));
  }
  // [consumer] Never blocks. Frames left to read of those the last Available() saw.
  uint32_t Ready() const { return AvailableFrames(); }
  // [consumer] Never blocks. The capacity of the storage the consumer reads (0 before any).
  uint32_t SeenCapacity() const { return reading_ ? reading_->capacity : 0; }
  // [consumer] Never blocks. Contiguous readable region starting `skip` frames past the read index.
  const Sample* ReadRegion(uint32_t skip, uint32_t* frames) const {
    const ThreadSide::Claim claim(consumer_);
    const uint64_t r = read_.load(std::memory_order_relaxed) + skip;
    const uint32_t avail = AvailableFrames() - skip;
    if (!reading_ || avail == 0) {
      *frames = 0;
      return nullptr;
    }
    const auto at = static_cast<uint32_t>(r & reading_->mask);
    *frames = std::min(avail, reading_->mask + 1 - at);
    return reading_->data.get() + size_t{at} * channels_;
  }
  // [consumer] Never blocks, reads no frame. Asks the processor to bring the next `frames` frames
  // past the read index towards its caches, wrapping as they do: a consumer that walks many rings in
  // turn asks for the next one's while it reads this one, and the fetch overlaps that work instead of
  // stalling the read. Looks only at storage already switched to; frames beyond those written are
  // harmless to ask for.
  void Prefetch(uint32_t frames) const {
    const ThreadSide::Claim claim(consumer_);
    if (!reading_) return;
    const auto at = static_cast<uint32_t>(read_.load(std::memory_order_relaxed) & reading_->mask);
    frames = std::min(frames, reading_->mask + 1);
    const uint32_t first = std::min(frames, reading_->mask + 1 - at);
    PrefetchBytes(reading_->data.get() + size_t{at} * channels_, sizeof(Sample) * first * channels_);
    PrefetchBytes(reading_->data.get(), sizeof(Sample) * (frames - first) * channels_);
  }
  // [consumer] Never blocks. The `frames` frames from `offset` frames past the read index (negative:
  // into the kept frames) where they lie in one piece in memory, null where they wrap.
  const Sample* Span(int64_t offset, uint32_t frames) const {
    const ThreadSide::Claim claim(consumer_);
    if (!reading_) return nullptr;
    const uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(offset);
    const auto at = static_cast<uint32_t>(r & reading_->mask);
    return frames <= reading_->mask + 1 - at ? reading_->data.get() + size_t{at} * channels_ : nullptr;
  }
  // [consumer] Never blocks. Copies `frames` frames from `offset` frames past the read index into `out`.
  // A negative offset reads the kept frames, at most Kept() back; what they hold after the start or a
  // discard is whatever the memory held (LookBack tracks how far back belongs to the run).
  void Copy(int64_t offset, uint32_t frames, Sample* out) const {
    const ThreadSide::Claim claim(consumer_);
    if (!reading_) return;
    uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(offset);
    while (frames > 0) {
      const auto at = static_cast<uint32_t>(r & reading_->mask);
      const uint32_t n = std::min(frames, reading_->mask + 1 - at);
      std::memcpy(out, reading_->data.get() + size_t{at} * channels_, sizeof(Sample) * n * channels_);
      out += size_t{n} * channels_;
      r += n;
      frames -= n;
    }
  }
  // [consumer] Never blocks. A load and a store rather than a locked add: only the consumer writes the
  // read index, and a locked instruction would wait for every store before it (the block just mixed)
  // to drain, once per voice and render.
  void Consume(uint32_t frames) {
    const ThreadSide::Claim claim(consumer_);
    read_.store(read_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
  }
  // [consumer] Never blocks. Drops everything written so far (the producer is parked meanwhile, e.g. by
  // a seek's flush handshake).
  void DiscardAll() {
    const ThreadSide::Claim claim(consumer_);
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
  }

 private:
  // Written whole by the producer before it is published, never changed afterwards.
  struct Storage {
    std::unique_ptr<Sample[]> data;
    size_t samples = 0;
    uint32_t mask = 0;      // storage frames - 1
    uint32_t capacity = 0;  // frames the producer may have ahead of the consumer
  };

  static void Recycle(std::unique_ptr<Storage> storage) {
    if (storage) SpareStorage<Sample>::Give(std::move(storage->data), storage->samples);
  }

  uint32_t FreeFrames() const {
    if (!current_) return 0;
    return current_->capacity - static_cast<uint32_t>(write_.load(std::memory_order_relaxed) -
                                                      read_.load(std::memory_order_acquire));
  }
  // [consumer] What the last Available() saw: frames written later may lie in storage not switched to.
  uint32_t AvailableFrames() const {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    return seenWrite_ > r ? static_cast<uint32_t>(seenWrite_ - r) : 0;
  }

  uint32_t channels_ = 0;
  uint32_t keep_ = 0;
  // Producer side: the storage written into, and the one before it until the consumer has let go.
  std::unique_ptr<Storage> current_;
  std::unique_ptr<Storage> old_;
  // Producer -> consumer: the storage last published. Consumer -> producer: the storage it reads.
  std::atomic<const Storage*> latest_{nullptr};
  std::atomic<const Storage*> seen_{nullptr};
  // Consumer side.
  const Storage* reading_ = nullptr;
  uint64_t seenWrite_ = 0;
  [[no_unique_address]] mutable ThreadSide producer_;
  alignas(kCacheLine) std::atomic<uint64_t> write_{0};
  [[no_unique_address]] mutable ThreadSide consumer_;
  alignas(kCacheLine) std::atomic<uint64_t> read_{0};
};

}  // namespace engine
