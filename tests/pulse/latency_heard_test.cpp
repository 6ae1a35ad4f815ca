// The position the engine reports as heard, against the moment the sound server's monitor receives
// that frame of the song.
#include <algorithm>
#include <cmath>

#include "system_output_test.h"

namespace pulse_test {
namespace {

using namespace std::chrono_literals;
using Clock = MonitorCapture::Clock;

class LatencyHeard : public SystemOutputTest {};

TEST_F(LatencyHeard, ReportedPositionIsWhatTheMonitorReceivesThen) {
  const Stereo reference = DecodeSong(Fixture("tone44.wav"));
  const size_t before = monitor.Frames();
  NewChannel();
  std::u16string name = Utf16(Fixture("tone44.wav"));
  ASSERT_GT(channel->PlayFile(name.data(), 0, false, false), 1.0f);
  struct Reading {
    Clock::time_point at;
    uint64_t frame;
  };
  std::vector<Reading> readings;
  const auto until = Clock::now() + 800ms;
  while (Clock::now() < until) {
    const auto asked = Clock::now();
    const uint64_t bytes = BASS_ChannelGetPosition(channel->currentStream, BASS_POS_BYTE);
    const auto answered = Clock::now();
    readings.push_back({asked + (answered - asked) / 2, bytes / 4});
    std::this_thread::sleep_for(3ms);
  }
  const Stereo heard = Listen(0.1);
  const size_t at = Align(heard, reference, before);
  ASSERT_NE(at, std::string::npos) << "nothing heard";

  // How far the report runs ahead of the monitor (negative: behind). A report that moves in jumps of
  // the device buffer spreads over the buffer's length; a wrong latency figure moves the lot. A
  // reading now and then is off by however long the machine kept this thread or parec from running,
  // so the middle half of the readings is held to the goal.
  std::vector<double> aheadMs;
  for (const Reading& r : readings) {
    if (r.frame < 4096 || r.frame + 4096 > reference.Frames()) continue;
    const Clock::time_point monitorAt = monitor.ArrivalOf(at + r.frame);
    aheadMs.push_back(std::chrono::duration<double, std::milli>(monitorAt - r.at).count());
  }
  ASSERT_GT(aheadMs.size(), 40u);
  std::sort(aheadMs.begin(), aheadMs.end());
  const double low = aheadMs[aheadMs.size() / 4], median = aheadMs[aheadMs.size() / 2],
               high = aheadMs[aheadMs.size() * 3 / 4];
  RecordProperty("reported_ahead_of_monitor_ms", std::to_string(median));
  EXPECT_GT(low, -10.0) << "median " << median << " ms";
  EXPECT_LT(high, 10.0) << "median " << median << " ms";
}

}  // namespace
}  // namespace pulse_test
