// The decode workers' doorbell. The audio thread rings it when a ring runs low, callers when a stream
// starts or seeks, the mixer when a stream ends or leaves; the workers sleep on it and nothing else, so
// an engine with nothing to decode never wakes them.
#pragma once

#include <cstdint>
#include <semaphore>

namespace engine {

class DecodeDoorbell {
 public:
  // [any thread, the audio thread included] Never blocks, locks or allocates: an atomic add and, when a
  // worker sleeps, one futex wake.
  void Ring(uint32_t times = 1) { rings_.release(times); }
  // [decode worker] Sleeps until the bell has rung once more than it has been answered.
  void Wait() { rings_.acquire(); }

 private:
  std::counting_semaphore<> rings_{0};
};

}  // namespace engine
