// End to end with disc images as drives: the module file loaded by its name, on the real engine, a CD
// track's sound captured by the WAV output and matched against the bytes its image holds.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "channel/Zop_BASS.h"

namespace {

using namespace std::chrono_literals;

std::string CdFixture(const char* name) { return std::string(FIXTURE_DIR).append("/cd/").append(name); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class CdEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    module = dlopen(MODULE_FILE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto initDll = reinterpret_cast<Zel_Channel* (*)()>(dlsym(module, "InitDLL"));
    ASSERT_NE(initDll, nullptr);
    wavPath = "/tmp/e2e-cd-" + std::to_string(getpid()) + ".wav";
    setenv("AUDIO_ENGINE_OUTPUT", ("wav:" + wavPath).c_str(), 1);
    const std::string drives = "images:" + CdFixture("single.cue") + ":" + CdFixture("mixed.cue") + ":" +
                               CdFixture("broken_missing.cue");
    setenv("AUDIO_ENGINE_CD_DRIVES", drives.c_str(), 1);
    channel = static_cast<Zop_BASS*>(initDll());
    diagnostics.ErrorLog.AttachSink(&Keep, &errors);
    channel->SetDiagnostics(&diagnostics);
  }
  void TearDown() override {
    delete channel;
    std::remove(wavPath.c_str());
    unsetenv("AUDIO_ENGINE_CD_DRIVES");
  }

  static void Keep(void* context, const char* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }

  void* module = nullptr;
  std::string wavPath;
  Zel_Diagnostics diagnostics;
  std::vector<std::string> errors;
  Zop_BASS* channel = nullptr;
};

TEST_F(CdEndToEnd, ChannelReadsTheImageDrivesAndPlaysATrackBitExact) {
  channel->CallChannel();  // the engine start reads the drive setting
  EXPECT_EQ(channel->GetCDDRiveCount(), 3);
  EXPECT_EQ(channel->GetDriveLetter(0), 0xFFFFFFFFu);
  EXPECT_TRUE(channel->GetIsCDReady(0));
  EXPECT_FALSE(channel->GetIsCDReady(2));
  EXPECT_STREQ(channel->GetCD_CDDB(0), "0b000d03");
  EXPECT_STREQ(channel->GetCD_CDID(0), "2tpVUn9Bvg2PGWxKsZElNKh6RNI-");
  const char* text = channel->GetCD_CDTEXT(0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "TITLE0=Fixture Disc");
  EXPECT_EQ(channel->GetCD_TrackCount(0), 3u);
  EXPECT_FLOAT_EQ(channel->GetCD_TrackLength(0, 1), 375 * 2352 / 176400.0f);
  EXPECT_EQ(channel->GetCD_TrackCount(2), 0xFFFFFFFFu);
  EXPECT_EQ(errors, (std::vector<std::string>{"Music CD not ready to play", "12"}));

  EXPECT_FLOAT_EQ(channel->PlayCD(0, 1, false), 375 * 2352 / 176400.0f);
  EXPECT_STREQ(channel->GetTags(), "Band One  -- -  Tone One");
  // Track 3 of the mixed disc: 120 sectors of mixed_audio.bin from sector 120 on, about 1.6 s.
  const float seconds = channel->PlayCD(1, 3, false);
  EXPECT_FLOAT_EQ(seconds, 120 * 2352 / 176400.0f);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (channel->GetChannelState() != 0.0f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(channel->GetChannelState(), 0.0f);
  delete channel;  // closes the capture
  channel = nullptr;

  const std::vector<int16_t> capture = WavSamples(wavPath);
  const std::vector<uint8_t> image = ReadFile(CdFixture("mixed_audio.bin"));
  ASSERT_EQ(image.size(), 240u * 2352);
  std::vector<int16_t> track(120 * 2352 / 2);
  std::memcpy(track.data(), image.data() + 120 * 2352, track.size() * 2);
  // The track starts on a zero crossing: align on its first sounding frame.
  size_t firstTrack = 0;
  while (firstTrack < track.size() && track[firstTrack] == 0) ++firstTrack;
  firstTrack &= ~size_t{1};
  // The capture holds a moment of the first track before it.
  const auto opening = track.begin() + static_cast<ptrdiff_t>(firstTrack);
  const auto found = std::search(capture.begin(), capture.end(), opening, opening + 64);
  ASSERT_NE(found, capture.end()) << "the track's opening samples are not in the capture";
  const size_t at = static_cast<size_t>(found - capture.begin());
  ASSERT_GE(at, firstTrack);
  const size_t start = at - firstTrack;
  ASSERT_LE(start + track.size(), capture.size());
  EXPECT_TRUE(std::equal(track.begin(), track.end(), capture.begin() + static_cast<ptrdiff_t>(start)));
}

}  // namespace
