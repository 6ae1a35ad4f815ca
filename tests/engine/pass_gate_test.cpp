// The gate a caller waits at for the audio thread's render in progress to end.
#include "engine/base/pass_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

TEST(PassGate, WaitsOutOnlyThePassInProgress) {
  PassGate gate;
  // No pass in progress, before any pass and between two: nothing to wait for.
  gate.WaitOutPass();
  gate.Enter();
  gate.Leave();
  const auto before = Clock::now();
  gate.WaitOutPass();
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(100));

  // A pass in progress: the waiter returns once it has ended, not before, and is woken for its end
  // (a lost wake-up would hang here).
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> ended{false};
    gate.Enter();
    std::thread waiter([&] {
      gate.WaitOutPass();
      EXPECT_TRUE(ended.load()) << "round " << round;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(round % 2 ? 2000 : 0));
    ended.store(true);
    gate.Leave();
    waiter.join();
  }
}

}  // namespace
}  // namespace engine
