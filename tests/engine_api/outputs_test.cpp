// The engine's own outputs: the WAV writer receives what the mixer renders, in real time.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "api_support.h"

namespace api_test {
namespace {

TEST(Outputs, WavWriterRecordsWhatIsPlayed) {
  // Named after the process: suites of several build trees may run at once on one machine.
  const std::string path = testing::TempDir() + "engine_output_test_" + std::to_string(getpid()) + ".wav";
  std::remove(path.c_str());
  BASS_Free();
  setenv("AUDIO_ENGINE_OUTPUT", ("wav:" + path).c_str(), 1);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const std::u16string song = utf16::FromUtf8(Fixture("tone44.wav"));  // left 440 Hz, right 660 Hz, at 0.5
  const HSTREAM h = BASS_StreamCreateFile(0, song.c_str(), 0, 0, BASS_UNICODE);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, 1.0f));  // left silenced
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  SleepMs(400);
  BASS_Free();
  setenv("AUDIO_ENGINE_OUTPUT", "silent", 1);

  const std::vector<int16_t> samples = WavSamples(path);
  const double seconds = samples.size() / 2 / 44100.0;
  EXPECT_NEAR(seconds, 0.4, 0.08);  // paced at real time
  int16_t peakLeft = 0, peakRight = 0;
  int crossings = 0;
  size_t first = 0, last = 0;  // the frames that sound: a loaded machine starts the song late
  for (size_t f = 1; f < samples.size() / 2; ++f) {
    peakLeft = std::max<int16_t>(peakLeft, static_cast<int16_t>(std::abs(samples[2 * f])));
    peakRight = std::max<int16_t>(peakRight, static_cast<int16_t>(std::abs(samples[2 * f + 1])));
    if ((samples[2 * f - 1] < 0) != (samples[2 * f + 1] < 0)) ++crossings;
    if (samples[2 * f + 1] != 0) {
      if (first == 0) first = f;
      last = f;
    }
  }
  EXPECT_EQ(peakLeft, 0);
  EXPECT_NEAR(peakRight, 16384, 100);
  ASSERT_GT(last, first + 4410);
  EXPECT_NEAR(crossings / 2.0 / ((last - first) / 44100.0), 660, 30);
  std::remove(path.c_str());
}

// The system output through SDL, on SDL's dummy driver (no sound hardware needed): the device opens,
// its audio thread pulls from the mixer, and a restart reuses the open device.
TEST(Outputs, SystemOutputPlaysThroughSdl) {
  BASS_Free();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  for (int restart = 0; restart < 3; ++restart) {
    if (restart) {
      const auto start = std::chrono::steady_clock::now();
      BASS_Free();
      ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    }
    const std::u16string song = utf16::FromUtf8(Fixture("tone44.wav"));
    const HSTREAM h = BASS_StreamCreateFile(0, song.c_str(), 0, 0, BASS_UNICODE);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    SleepMs(200);
    EXPECT_GT(BASS_ChannelGetPosition(h, 0), 0u) << restart;
    EXPECT_NEAR(BASS_ChannelGetLevel(h) & 0xFFFF, 16384, 200);
  }
  BASS_Free();
  unsetenv("SDL_AUDIODRIVER");
  setenv("AUDIO_ENGINE_OUTPUT", "silent", 1);
}

}  // namespace
}  // namespace api_test
