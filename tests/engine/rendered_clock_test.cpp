// The heard frame between two renders of a device buffer, at given times (no real clock involved).
#include "engine/mixer/rendered_clock.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int64_t kMs = 1'000'000;

TEST(RenderedClock, MovesOnInRealTimeBetweenRendersAndNeverAheadOfTheRender) {
  RenderedClock clock;
  clock.Rendered(10240, 1000 * kMs);  // a 512-frame buffer just handed on, heard 1024 frames later
  const struct {
    int64_t atMs;
    uint64_t heard;
  } cases[] = {
      {1000, 10240 - 1024},        // at the render: the latency behind
      {1005, 10240 - 1024 + 220},  // 5 ms later: 220 frames (of 220.5) on
      {1023, 10240 - 1024 + 1014},
      {1100, 10240},  // a late render: never past what was rendered
  };
  for (const auto& c : cases) EXPECT_EQ(clock.Heard(c.atMs * kMs, 1024, kRate), c.heard) << c.atMs << " ms";
}

TEST(RenderedClock, LateRenderDoesNotStepBack) {
  RenderedClock clock;
  clock.Rendered(10240, 1000 * kMs);
  const uint64_t before = clock.Heard(1020 * kMs, 1024, kRate);
  // The next buffer came 8 ms late: by that render alone the heard frame would be 370 frames back.
  clock.Rendered(10752, 1020 * kMs);
  EXPECT_EQ(clock.Heard(1020 * kMs, 1024, kRate), before);
  EXPECT_GT(clock.Heard(1030 * kMs, 1024, kRate), before);
}

TEST(RenderedClock, WithoutLatencyIsTheRenderedCount) {
  RenderedClock clock;
  clock.Rendered(64, 5 * kMs);
  EXPECT_EQ(clock.Heard(5 * kMs, 0, kRate), 64u);
  EXPECT_EQ(clock.Heard(6 * kMs, 0, kRate), 64u);
}

}  // namespace
}  // namespace engine
