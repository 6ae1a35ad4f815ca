// The engine's threads, each named once here with what it may touch. Comments elsewhere tag code with
// these names: "[audio thread]", "[decode worker]", "[caller threads]", "[WAV writer]".
//
//   caller threads  Any thread calling the engine. They serialise on the engine lock, may block on file
//                   I/O while a decoder opens (outside the lock) and wait for a source call in progress
//                   when they free a stream.
//   decode workers  A few engine threads for the whole process. Each answers one stream's request at a
//                   time, holding that stream's source lock while it decodes or calls the user
//                   callback; a stream another worker is serving is left to that worker. Every worker
//                   also frees ended streams. They take the engine lock only to pick their work.
//   audio thread    The output's render thread (the sound device's callback, or the clock thread of the
//                   silent and WAV outputs). It runs the mixer: it never locks, allocates, logs or
//                   touches files; commands reach it through a queue, and positions, levels and
//                   attribute values leave it through seqlocks and atomics.
//   WAV writer      The WAV output's file thread: the only one that writes the file while it plays.
//
// Rings and queues between two of them have one producer and one consumer. In debug builds each side
// asserts that no two threads use it at the same time (a side may change hands, e.g. from a priming
// caller to a decode worker, as long as the hand-over is ordered by a lock or a thread's start and end).
#pragma once

#include <atomic>
#include <cassert>
#include <thread>

namespace engine {

#if !defined(NDEBUG)
inline constexpr bool kThreadChecks = true;
#else
inline constexpr bool kThreadChecks = false;
#endif

// One side (producer or consumer) of a single-producer single-consumer structure.
#if !defined(NDEBUG)
class ThreadSide {
 public:
  // Holds the side for the calling thread while in scope; asserts that no other thread holds it.
  class Claim {
   public:
    explicit Claim(ThreadSide& side) : side_(side) {
      std::thread::id expected{};
      const std::thread::id me = std::this_thread::get_id();
      if (side_.holder_.compare_exchange_strong(expected, me, std::memory_order_acquire))
        claimed_ = true;
      else
        assert(expected == me && "two threads on one side of a single-producer single-consumer ring");
    }
    ~Claim() {
      if (claimed_) side_.holder_.store(std::thread::id{}, std::memory_order_release);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

   private:
    ThreadSide& side_;
    bool claimed_ = false;
  };

 private:
  std::atomic<std::thread::id> holder_{};
};
#else
class ThreadSide {
 public:
  class Claim {
   public:
    explicit Claim(ThreadSide&) {}
  };
};
#endif

}  // namespace engine
