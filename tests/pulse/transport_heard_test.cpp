// Transport on the current song as the monitor hears it: pause and resume, a seek, an engine restart
// between songs and a volume slide.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "system_output_test.h"

namespace pulse_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kSampleTolerance = 3.0 / 32768.0;
constexpr double kSilence = 1.5 / 32768.0;
constexpr size_t kRate = MonitorCapture::kRate;

class TransportHeard : public SystemOutputTest {
 protected:
  // The demo tune: never silent and never repeating, so every stretch of it is found in one place.
  void SetUp() override {
    SystemOutputTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tune = DecodeSong(Fixture("demo.wav"));
    ASSERT_GT(tune.Frames(), 20 * kRate);
  }
  void PlayTune() {
    before = monitor.Frames();
    NewChannel();
    std::u16string name = Utf16(Fixture("demo.wav"));
    ASSERT_GT(channel->PlayFile(name.data(), 0, false, false), 20.0f);
  }

  // Plays the tune, pauses it 300 ms in for `pause` and what `whilePaused` does at its end, resumes it,
  // and checks what the monitor heard: the tune up to the pause, a silence as long as the pause, and the
  // tune again from the frame it paused at.
  void PauseAndResume(std::chrono::milliseconds pause, const std::function<void()>& whilePaused = {}) {
    PlayTune();
    std::this_thread::sleep_for(300ms);
    const auto paused = Clock::now();
    ASSERT_TRUE(channel->Pause());
    std::this_thread::sleep_for(pause);
    if (whilePaused) whilePaused();
    ASSERT_TRUE(channel->Resume());
    const double pausedFor = std::chrono::duration<double>(Clock::now() - paused).count();
    std::this_thread::sleep_for(300ms);
    channel->Stop();
    const Stereo heard = Listen(0.1);

    const size_t at = Align(heard, tune, before);
    ASSERT_NE(at, std::string::npos) << "nothing heard";
    size_t resumeAt = 0;
    const size_t pauseAt = SilentRun(heard, at, kRate / 20, &resumeAt);
    ASSERT_LT(resumeAt, heard.Frames()) << "no pause heard";
    const size_t played = pauseAt - at;
    Stereo head = tune;
    head.left.resize(played);
    head.right.resize(played);
    EXPECT_LT(LargestDifference(heard, at, head), kSampleTolerance) << "the tune before the pause";
    double error = 0.0;
    const size_t resumedFrom =
        Locate(heard, resumeAt, 4096, tune, played > 64 ? played - 64 : 0, played + 64, &error);
    printf("played %zu resumedFrom %zu error %g gap %.3f s (paused for %.3f)\n", played, resumedFrom,
           error * 32768, double(resumeAt - pauseAt) / kRate, pausedFor);
    EXPECT_LT(error, kSampleTolerance) << "what follows the pause is not the tune";
    EXPECT_NEAR(static_cast<double>(resumedFrom), static_cast<double>(played), 2.0)
        << "frames lost or repeated";
    const double gap = static_cast<double>(resumeAt - pauseAt) / kRate;
    EXPECT_GT(gap, std::chrono::duration<double>(pause).count() - 0.05);
    EXPECT_LT(gap, pausedFor + 0.05);
  }

  Stereo tune;
  size_t before = 0;
};

TEST_F(TransportHeard, PauseStopsTheSoundAndResumeGoesOnFromTheSameFrame) { PauseAndResume(300ms); }

// Wake-ups so far of the sound server client's own thread in this process.
uint64_t ClientThreadWakeUps() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "threaded-ml") continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(line.find(':') + 1));
  }
  return 0;
}

// A song paused for longer than a moment lets the stream rest: corked, so that neither the server nor
// this process wakes for silence (while fed, the client thread woke every block, 43 times a second), and
// the resume is heard from the frame it paused at, as at once as from a short pause.
TEST_F(TransportHeard, PausedAWhileTheStreamRestsAndResumesFromTheSameFrame) {
  uint64_t wokeResting = 0;
  std::string inputs;
  PauseAndResume(1500ms, [&] {
    const uint64_t wakeUps = ClientThreadWakeUps();
    std::this_thread::sleep_for(1000ms);
    wokeResting = ClientThreadWakeUps() - wakeUps;
    if (FILE* list = popen("pactl list sink-inputs", "r")) {
      char line[512];
      while (fgets(line, sizeof line, list)) inputs += line;
      pclose(list);
    }
  });
  printf("client woke %llu times resting\n", static_cast<unsigned long long>(wokeResting));
  EXPECT_LT(wokeResting, 5u) << "the client thread woke for silence";
  EXPECT_NE(inputs.find("Corked: yes"), std::string::npos) << "the server plays the stream on:\n" << inputs;
}

TEST_F(TransportHeard, SeekJumpsToTheNewFrameWithNothingStaleBetween) {
  PlayTune();
  std::this_thread::sleep_for(300ms);
  channel->SetPosition(10.0f);
  std::this_thread::sleep_for(300ms);
  channel->Stop();
  const Stereo heard = Listen(0.1);

  const size_t at = Align(heard, tune, before);
  ASSERT_NE(at, std::string::npos) << "nothing heard";
  const size_t target = 10 * kRate;
  // A stretch well after the seek tells where the tune from the target begins in the capture.
  const size_t probe = SoundEnd(heard) - kRate / 10;
  double error = 0.0;
  const size_t probeRef = Locate(heard, probe, 2048, tune, target, target + kRate, &error);
  ASSERT_LT(error, kSampleTolerance) << "the tune after the seek is not at 10 s";
  const size_t landed = probe - (probeRef - target);
  Stereo tail;
  tail.left.assign(tune.left.begin() + static_cast<ptrdiff_t>(target),
                   tune.left.begin() + static_cast<ptrdiff_t>(probeRef));
  tail.right.assign(tune.right.begin() + static_cast<ptrdiff_t>(target),
                    tune.right.begin() + static_cast<ptrdiff_t>(probeRef));
  EXPECT_LT(LargestDifference(heard, landed, tail), kSampleTolerance) << "the tune from 10 s has a gap";

  // Before it: the tune from its start up to the jump. The old place's buffered sound is dropped, never
  // played late, and the new place follows at once: silence there is a gap at every seek (only a
  // decoder kept from running on a loaded machine leaves a little).
  size_t quiet = landed;
  while (quiet > at && heard.left[quiet - 1] == 0.0 && heard.right[quiet - 1] == 0.0) --quiet;
  EXPECT_LE(landed - quiet, 256u) << "silence at the seek";
  Stereo head = tune;
  head.left.resize(quiet - at);
  head.right.resize(quiet - at);
  EXPECT_LT(LargestDifference(heard, at, head), kSampleTolerance) << "the tune before the seek";
}

// The server's playback streams, one line each: a reopened device shows as a new stream number.
std::string PlaybackStreams() {
  std::string out;
  FILE* list = popen("pactl list short sink-inputs", "r");
  if (!list) return out;
  char line[512];
  while (std::fgets(line, sizeof line, list))
    out += std::string(line).substr(0, std::string(line).find('\t'));
  pclose(list);
  return out;
}

TEST_F(TransportHeard, EngineRestartBetweenSongsKeepsTheDeviceAndMakesNoSound) {
  const Stereo song = DecodeSong(Fixture("tone44.wav"));
  std::string streams;  // as the first song left them: the device opens at the first play
  std::u16string name = Utf16(Fixture("tone44.wav"));
  // A play during which the server ran dry on the stream (SDL's callback late on a loaded machine) is
  // heard with the server's silence in it, and is played again, three times at most.
  size_t first = 0;
  Stereo heard;
  for (int attempt = 1;; ++attempt) {
    const int underruns = server.ClientUnderruns();
    first = monitor.Frames();
    for (int round = 0; round < 2; ++round) {
      NewChannel();  // the song start restarts the engine: every stream ends, the output stops and starts
      ASSERT_GT(channel->PlayFile(name.data(), 0, false, false), 1.0f);
      if (streams.empty()) streams = PlaybackStreams();
      ASSERT_TRUE(Eventually([&] { return channel->GetChannelState() == 0.0f; }));
    }
    heard = Listen(0.2);
    if (server.ClientUnderruns() == underruns || attempt == 3) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(PlaybackStreams(), streams) << "the engine reopened the device";
  size_t end = first;
  for (int round = 0; round < 2; ++round) {
    const size_t at = Align(heard, song, end);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(Peak(heard, end, at), kSilence) << "a pop between the songs";
    EXPECT_LT(LargestDifference(heard, at, song), kSampleTolerance);
    end = at + song.Frames();
  }
  EXPECT_LT(Peak(heard, end, heard.Frames()), kSilence);
}

TEST_F(TransportHeard, VolumeSlideIsASmoothRamp) {
  PlayTune();
  std::this_thread::sleep_for(300ms);
  channel->SetVolume(0.25f);  // a 200 ms slide
  std::this_thread::sleep_for(500ms);
  channel->Stop();
  const Stereo heard = Listen(0.1);
  const size_t at = Align(heard, tune, before);
  ASSERT_NE(at, std::string::npos) << "nothing heard";

  // The gain heard, every 5 ms: full, then down to a quarter in a straight line over 200 ms, then a
  // quarter. A slide in steps, one that jumps at its start or end, or one of the wrong length shows.
  constexpr size_t kStep = kRate / 200;
  std::vector<double> gains;
  for (size_t f = 0; at + f + kStep < SoundEnd(heard); f += kStep)
    gains.push_back(GainBetween(heard, at + f, tune, f, kStep));
  ASSERT_GT(gains.size(), 120u);
  size_t first = 0, last = 0;  // the last 5 ms at full gain, and the last above a quarter
  for (size_t i = 0; i < gains.size(); ++i) {
    if (gains[i] > 0.99) first = i;
    if (gains[i] > 0.26) last = i;
  }
  const double rampMs = static_cast<double>(last - first) * 5.0;
  EXPECT_NEAR(rampMs, 200.0, 15.0);
  double worstStep = 0.0;
  for (size_t i = 1; i < gains.size(); ++i)
    worstStep = std::max(worstStep, std::fabs(gains[i] - gains[i - 1]));
  // A straight 200 ms ramp from 1 to 0.25 moves 0.019 in 5 ms.
  EXPECT_LT(worstStep, 0.025) << "the slide jumps";
  EXPECT_NEAR(gains.back(), 0.25, 0.002);
}

}  // namespace
}  // namespace pulse_test
