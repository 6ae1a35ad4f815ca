// End to end: the module file loaded by its name, on the real engine, its mix captured by the WAV output.
// Songs are the synthesized fixtures: tone44.* holds 1.5 s of 440 Hz left and 660 Hz right at half scale,
// tone48m.* 1 s of 1000 Hz mono at 48000 Hz.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_library.h"
#include "channel/Zop_BASS.h"
#include "text/utf16.h"

namespace {

using namespace std::chrono_literals;

std::string Fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The captured mix: 16-bit interleaved frames.
struct Capture {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;

  size_t Frames() const { return channels ? samples.size() / channels : 0; }
  double Seconds() const { return rate ? static_cast<double>(Frames()) / rate : 0.0; }

  // Frames [from, to) of one channel, in seconds of the capture.
  std::vector<double> Channel(uint32_t channel, double from, double to) const {
    std::vector<double> out;
    const size_t first = static_cast<size_t>(from * rate);
    const size_t last = std::min(Frames(), static_cast<size_t>(to * rate));
    for (size_t i = first; i < last; ++i) out.push_back(samples[i * channels + channel] / 32768.0);
    return out;
  }
};

Capture ReadWav(const std::string& path) {
  Capture capture;
  std::vector<uint8_t> bytes = ReadFile(path);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return capture;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.begin() + static_cast<ptrdiff_t>(at),
                         bytes.begin() + static_cast<ptrdiff_t>(at) + 4);
    const uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      capture.channels = u16(at + 10);
      capture.rate = u32(at + 12);
    } else if (id == "data") {
      const size_t end = std::min(bytes.size(), at + 8 + size);
      for (size_t i = at + 8; i + 1 < end; i += 2) capture.samples.push_back(static_cast<int16_t>(u16(i)));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return capture;
}

double Peak(const std::vector<double>& signal) {
  double peak = 0.0;
  for (double v : signal) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Frequency from rising zero crossings, interpolated between samples.
double Frequency(const std::vector<double>& signal, uint32_t rate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < signal.size(); ++i) {
    if (signal[i - 1] < 0.0 && signal[i] >= 0.0) {
      const double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
      if (first < 0.0) {
        first = at;
      } else {
        ++crossings;
      }
      last = at;
    }
  }
  return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// A 16-bit stereo sine for a user stream. The channel hands the callback a 32-bit user value, so the
// callback finds its generator by number.
struct ToneSource {
  double phase = 0.0;
  double step = 0.0;
};
ToneSource tones[2];

uint32_t FillTone(HSTREAM, void* buffer, uint32_t length, void* user) {
  ToneSource* tone = &tones[reinterpret_cast<uintptr_t>(user) % 2];
  auto* out = static_cast<int16_t*>(buffer);
  const uint32_t frames = length / 4;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(std::sin(tone->phase) * 16384.0));
    out[2 * i] = v;
    out[2 * i + 1] = v;
    tone->phase += tone->step;
  }
  return frames * 4;
}

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module = dlopen(MODULE_FILE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    initDll = reinterpret_cast<Zel_Channel* (*)()>(dlsym(module, "InitDLL"));
  }

  void SetUp() override {
    ASSERT_NE(initDll, nullptr);
    CaptureTo(::testing::UnitTest::GetInstance()->current_test_info()->name());
    diagnostics.StatusLog.AttachSink(&Keep, &lines);
    diagnostics.ErrorLog.AttachSink(&Keep, &lines);
    channel = static_cast<Zop_BASS*>(initDll());
    channel->SetDiagnostics(&diagnostics);
  }

  void TearDown() override {
    delete channel;
    for (const std::string& path : wavPaths) std::remove(path.c_str());
  }

  // The WAV output appends every engine session of a process to one file, so each capture gets its own;
  // the engine takes the setting at its next start.
  void CaptureTo(const std::string& name) {
    wavPath = "/tmp/e2e-capture-" + std::to_string(getpid()) + "-" + name + ".wav";
    wavPaths.push_back(wavPath);
    setenv("AUDIO_ENGINE_OUTPUT", ("wav:" + wavPath).c_str(), 1);
  }

  // Shuts the engine down by destroying the channel, which closes the capture file.
  Capture Finish() {
    delete channel;
    channel = nullptr;
    return ReadWav(wavPath);
  }

  static void Keep(void* context, const char* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }

  static inline void* module = nullptr;
  static inline Zel_Channel* (*initDll)() = nullptr;
  std::string wavPath;
  std::vector<std::string> wavPaths;
  Zel_Diagnostics diagnostics;
  std::vector<std::string> lines;
  Zop_BASS* channel = nullptr;
};

TEST_F(EndToEnd, PlayFileSoundsLikeTheSongAndReportsItsLength) {
  // Lossy coding moves a peak by up to a few percent of full scale.
  const struct {
    const char* song;
    double peakTolerance;
  } songs[] = {{"tone44.wav", 0.012}, {"tone44.flac", 0.012}, {"tone44.ogg", 0.05}, {"tone44.mp3", 0.05}};
  for (const auto& [song, peakTolerance] : songs) {
    SCOPED_TRACE(song);
    CaptureTo(song);
    std::u16string name = utf16::FromUtf8(Fixture(song));
    EXPECT_FLOAT_EQ(channel->PlayFile(name.data(), 0, false, false), 1.5f);
    EXPECT_EQ(channel->GetChannelState(), 1.0f);
    EXPECT_EQ(channel->GetTags(), std::string("Fixture Artist  -- -  Stereo Tone"));
    std::this_thread::sleep_for(400ms);
    const uint32_t level = channel->GetLevels();
    EXPECT_NEAR((level & 0xFFFF) / 32768.0, 0.5, peakTolerance);
    EXPECT_NEAR((level >> 16) / 32768.0, 0.5, peakTolerance);

    float spectrum[1024];
    channel->GetSpectrumFFT1024(spectrum);
    const size_t peak = static_cast<size_t>(std::max_element(spectrum, spectrum + 1024) - spectrum);
    const double binHz = 44100.0 / 2048.0;
    EXPECT_TRUE(std::fabs(peak * binHz - 440.0) < 2 * binHz || std::fabs(peak * binHz - 660.0) < 2 * binHz)
        << peak;

    std::this_thread::sleep_for(1000ms);
    Capture capture = Finish();
    ASSERT_EQ(capture.rate, 44100u);
    ASSERT_EQ(capture.channels, 2u);
    ASSERT_GT(capture.Seconds(), 1.0);
    EXPECT_NEAR(Frequency(capture.Channel(0, 0.2, 1.2), 44100), 440.0, 1.0);
    EXPECT_NEAR(Frequency(capture.Channel(1, 0.2, 1.2), 44100), 660.0, 1.0);
    EXPECT_NEAR(Peak(capture.Channel(0, 0.2, 1.2)), 0.5, peakTolerance);
    EXPECT_NEAR(Peak(capture.Channel(1, 0.2, 1.2)), 0.5, peakTolerance);
    channel = static_cast<Zop_BASS*>(initDll());
    channel->SetDiagnostics(&diagnostics);
  }
}

TEST_F(EndToEnd, VolumeSlideAndPanReachTheMix) {
  std::u16string name = utf16::FromUtf8(Fixture("tone44.wav"));
  ASSERT_GT(channel->PlayFile(name.data(), 0, false, false), 0.0f);
  channel->StreamSetAtrributes(channel->currentStream, 44100, 1, -1);  // hard left
  channel->SetVolume(0.5f);
  std::this_thread::sleep_for(1000ms);
  Capture capture = Finish();
  // After the 200 ms slide: the left channel at half of its half scale, the right one silent.
  EXPECT_NEAR(Peak(capture.Channel(0, 0.5, 0.9)), 0.25, 0.02);
  EXPECT_LT(Peak(capture.Channel(1, 0.5, 0.9)), 0.01);
}

// Wall-clock seconds since a moment, to bound what a position may read however loaded the machine is.
struct Stopwatch {
  std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now();
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  }
};

// The song cannot run ahead of the wall clock, and may lag it only by the output's start-up and latency.
constexpr double kLagAllowed = 0.1;

TEST_F(EndToEnd, PositionAdvancesInRealTimeAndPauseHoldsIt) {
  std::u16string name = utf16::FromUtf8(Fixture("demo.wav"));
  Stopwatch beforeStart;
  ASSERT_GT(channel->PlayFile(name.data(), 0, false, false), 0.0f);
  Stopwatch afterStart;
  std::this_thread::sleep_for(300ms);
  const double earliest = afterStart.Seconds();
  const float playing = channel->GetPosition();
  EXPECT_GE(playing, earliest - kLagAllowed);
  EXPECT_LE(playing, beforeStart.Seconds() + 0.01);

  EXPECT_TRUE(channel->Pause());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(channel->GetChannelState(), 3.0f);
  const float paused = channel->GetPosition();
  std::this_thread::sleep_for(200ms);
  EXPECT_FLOAT_EQ(channel->GetPosition(), paused);

  Stopwatch resumed;
  EXPECT_TRUE(channel->Resume());
  std::this_thread::sleep_for(200ms);
  const double soonest = 0.2;
  const float after = channel->GetPosition();
  EXPECT_GE(after, paused + soonest - kLagAllowed);
  EXPECT_LE(after, paused + resumed.Seconds() + 0.01);

  Stopwatch sought;
  channel->SetPosition(10.0f);
  std::this_thread::sleep_for(100ms);
  const float there = channel->GetPosition();
  EXPECT_GE(there, 10.1 - kLagAllowed);
  EXPECT_LE(there, 10.0 + sought.Seconds() + 0.01);

  const HSTREAM stopped = channel->currentStream;
  channel->Stop();
  EXPECT_EQ(channel->GetChannelState(), 0.0f);
  EXPECT_EQ(channel->GetLevels(), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ChannelPlay(stopped, 0), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_TRUE(channel->Resume());
  EXPECT_EQ(channel->GetChannelState(), 0.0f);
}

TEST_F(EndToEnd, EngineRestartMakesPreloadedStreamsStale) {
  std::string name = Fixture("tone44.wav");
  channel->CallChannel();
  const uint32_t preloaded = channel->CreateStreamFromFile(name.data());
  ASSERT_NE(preloaded, 0u);
  channel->PlayLoadedStream(preloaded);
  EXPECT_EQ(BASS_ChannelIsActive(preloaded), BASS_ACTIVE_PLAYING);
  std::u16string song = utf16::FromUtf8(name);
  ASSERT_GT(channel->PlayFile(song.data(), 0, true, false), 0.0f);  // restarts the engine
  lines.clear();
  channel->PlayLoadedStream(preloaded);
  EXPECT_EQ(lines, (std::vector<std::string>{"PlayLoadedStream failed BASS_ChannelPlay, error:", "5"}));
}

// Channels in one process share the engine, and every song start restarts it: a channel that stops its
// song from memory and frees the memory at once must not have it read afterwards, however its stop and
// another channel's restart interleave (the sanitizer builds catch a late read).
TEST_F(EndToEnd, MemorySongFreedAfterStopWhileAnotherChannelStartsASong) {
  const std::vector<uint8_t> song = ReadFile(Fixture("tone44.wav"));
  ASSERT_FALSE(song.empty());
  Zel_Diagnostics otherDiagnostics;
  std::vector<std::string> otherLines;
  otherDiagnostics.StatusLog.AttachSink(&Keep, &otherLines);
  otherDiagnostics.ErrorLog.AttachSink(&Keep, &otherLines);
  auto* other = static_cast<Zop_BASS*>(initDll());
  other->SetDiagnostics(&otherDiagnostics);
  std::u16string otherSong = utf16::FromUtf8(Fixture("tone48m.wav"));
  std::atomic<bool> done{false};
  std::thread starter([&] {
    while (!done.load()) other->PlayFile(otherSong.data(), 0, false, false);
  });
  for (int round = 0; round < 150; ++round) {
    auto image = std::make_unique<uint8_t[]>(song.size());
    std::memcpy(image.get(), song.data(), song.size());
    channel->PlayBuffer(image.get(), 0, false, false, static_cast<uint32_t>(song.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    channel->Stop();
    std::memset(image.get(), 0xA5, song.size());
  }
  done = true;
  starter.join();
  delete other;
}

TEST_F(EndToEnd, SoundEffectAtDoubleSpeedSoundsAnOctaveUp) {
  std::vector<uint8_t> effect = ReadFile(Fixture("tone48m.wav"));
  ASSERT_FALSE(effect.empty());
  channel->PlayBuffer_SoundEffect(effect.data(), static_cast<uint32_t>(effect.size()), 1.0f, 2.0f);
  EXPECT_TRUE(lines.empty()) << lines.front();
  std::this_thread::sleep_for(800ms);
  Capture capture = Finish();
  // The capture records from the engine's start, and the effect begins once its stream is made and
  // played, which on a loaded machine can take a tenth of a second or more: times count from where it
  // is first heard.
  const std::vector<double> left = capture.Channel(0, 0.0, capture.Seconds());
  auto loud = [](double v) { return std::fabs(v) > 0.25; };
  const auto first = std::find_if(left.begin(), left.end(), loud);
  ASSERT_NE(first, left.end()) << "the effect was not heard";
  const auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
  const double onset = static_cast<double>(first - left.begin()) / capture.rate;
  // 1 s of 1000 Hz at 48000 Hz, played at 96000 Hz: 0.5 s of 2000 Hz (a period is 0.5 ms).
  EXPECT_NEAR(static_cast<double>(last - first) / capture.rate, 0.5, 0.002)
      << "the effect lasts half its length";
  EXPECT_NEAR(Frequency(capture.Channel(0, onset + 0.1, onset + 0.4), 44100), 2000.0, 3.0);
  EXPECT_NEAR(Peak(capture.Channel(1, onset + 0.1, onset + 0.4)), 0.5, 0.03);
  EXPECT_LT(Peak(capture.Channel(0, onset + 0.6, onset + 0.75)), 0.01)
      << "the effect ends after half its length";
}

TEST_F(EndToEnd, UserStreamOutputIsMixed) {
  tones[1] = ToneSource{0.0, 2.0 * M_PI * 1000.0 / 44100.0};
  // A user stream has no length: the library's failure value comes through, not a length of ages.
  const float length = channel->PlayUserStream(44100, 2, &FillTone, 1, false);
  EXPECT_EQ(length, -1.0f);
  EXPECT_EQ(lines, std::vector<std::string>{"Success, QuickTime song now playing from BASS"});
  std::this_thread::sleep_for(500ms);
  Capture capture = Finish();
  EXPECT_NEAR(Frequency(capture.Channel(0, 0.1, 0.4), 44100), 1000.0, 2.0);
}

}  // namespace
