// The heard frame between two renders of a device buffer, at given times (no real clock involved).
#include "engine/mixer/rendered_clock.h"

#include <gtest/gtest.h>

#include "engine/mixer/heard_position.h"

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

// An output that renders only what has come due (the silent output) runs behind real time between its
// renders: the heard frame moves on past the render, as far as the lag and no further.
TEST(RenderedClock, BehindRealTimeMovesOnPastTheRenderUpToTheLag) {
  RenderedClock clock;
  clock.Rendered(40960, 1000 * kMs);
  const struct {
    int64_t atMs;
    uint64_t heard;
  } cases[] = {
      {1000, 40960},
      {1050, 40960 + 2205},
      {1092, 40960 + 4057},
      {1200, 40960 + 4537},  // a render late by more than the lag: standing at the lag
  };
  for (const auto& c : cases)
    EXPECT_EQ(clock.Heard(c.atMs * kMs, 0, kRate, 4537), c.heard) << c.atMs << " ms";
  // The next render, on time, goes on from there.
  clock.Rendered(40960 + 4096 + 4096, 1200 * kMs);
  EXPECT_EQ(clock.Heard(1200 * kMs, 0, kRate, 4537), 40960u + 4096 + 4096);
}

// A stream's position between two renders of such an output: moved on while it plays, never past
// what it has left once its source has ended, and standing while paused.
TEST(PlayedPoint, MovesOnWhilePlayingAsFarAsItsReadyFrames) {
  const PlayedPoint point{/*frames=*/10000, /*clock=*/50000, /*segment=*/0, /*step=*/0.5f, /*playsOn=*/300};
  const struct {
    uint64_t heardClock;
    bool plays;
    uint64_t position;
  } cases[] = {
      {49000, true, 9500},    // still on its way to the listener
      {50000, true, 10000},   // at the point
      {50400, true, 10200},   // moved on at its step
      {51000, true, 10300},   // the song's end
      {50400, false, 10000},  // paused or stopped: where the mixer left it
      {49000, false, 9500},
  };
  for (const auto& c : cases)
    EXPECT_EQ(point.HeardAt(c.heardClock, c.plays), c.position)
        << c.heardClock << (c.plays ? " playing" : "");
}

}  // namespace
}  // namespace engine
