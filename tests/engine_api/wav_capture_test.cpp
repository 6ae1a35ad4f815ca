// The WAV capture as a file that must stay true: valid while it grows (what a killed process leaves),
// stopped and reported on a write error, one rate per file, one writer per file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "api_support.h"

namespace api_test {
namespace {

struct WavState {
  int64_t fileBytes = 0;
  uint32_t riffBytes = 0;
  uint32_t dataBytes = 0;
  uint32_t rate = 0;
  bool canonical = false;  // RIFF/WAVE, a 16-byte PCM fmt chunk, then the data chunk
};

// Reads the header as a player would find it at this moment, beside the writer.
WavState ReadState(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  WavState state;
  state.fileBytes = static_cast<int64_t>(bytes.size());
  if (bytes.size() < 44) return state;
  auto u32 = [&](size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  state.riffBytes = u32(4);
  state.dataBytes = u32(40);
  state.rate = u32(24);
  state.canonical = std::memcmp(&bytes[0], "RIFF", 4) == 0 && std::memcmp(&bytes[8], "WAVEfmt ", 8) == 0 &&
                    u32(16) == 16 && std::memcmp(&bytes[36], "data", 4) == 0;
  return state;
}

class WavCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file per test: the engine keeps its capture open across restarts within a process.
    path = ::testing::TempDir() + "wav-capture-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    std::remove(path.c_str());
    BASS_Free();
    setenv("AUDIO_ENGINE_OUTPUT", ("wav:" + path).c_str(), 1);
  }
  void TearDown() override {
    BASS_Free();
    setenv("AUDIO_ENGINE_OUTPUT", "silent", 1);
    std::remove(path.c_str());
  }
  HSTREAM PlayLongSong() {
    const std::u16string song = utf16::FromUtf8(Fixture("long.wav"));
    const HSTREAM h = BASS_StreamCreateFile(0, song.c_str(), 0, 0, BASS_UNICODE);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
    return h;
  }
  std::string path;
};

// A process killed at any moment leaves the file as it is: its header must already count (nearly)
// everything written, at every moment the capture runs.
TEST_F(WavCapture, HeaderCountsWhatIsWrittenWhileItGrows) {
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  PlayLongSong();
  ASSERT_TRUE(Eventually([&] { return ReadState(path).fileBytes > 44 + 44100 * 4; }));  // a second
  for (int probe = 0; probe < 3; ++probe) {
    const WavState state = ReadState(path);
    ASSERT_TRUE(state.canonical);
    EXPECT_EQ(state.rate, 44100u);
    EXPECT_EQ(state.riffBytes, 36 + state.dataBytes);
    EXPECT_EQ(state.dataBytes % 4, 0u);
    EXPECT_LE(int64_t{state.dataBytes}, state.fileBytes - 44);
    EXPECT_GE(int64_t{state.dataBytes}, state.fileBytes - 44 - 44100 * 4) << "more than a second uncounted";
    SleepMs(150);
  }
}

TEST_F(WavCapture, WriteErrorStopsTheCaptureAndPlayReportsIt) {
  // The file-size limit stands for a full disk: writes past it fail (SIGXFSZ ignored, as a player would).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  constexpr rlim_t kLimit = 64 * 1024 + 2;  // not on a frame boundary
  limit.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM h = PlayLongSong();
  const bool reported =
      Eventually([&] { return !BASS_ChannelPlay(h, 0) && BASS_ErrorGetCode() == BASS_ERROR_START; });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_TRUE(reported) << "a capture that cannot be written plays on as if it could";
  const WavState state = ReadState(path);
  ASSERT_TRUE(state.canonical);
  EXPECT_LE(state.fileBytes, static_cast<int64_t>(kLimit));
  EXPECT_EQ(state.dataBytes, (kLimit - 44) / 4 * 4) << "the header counts the whole frames written";
  EXPECT_EQ(state.riffBytes, 36 + state.dataBytes);
  // A restart tries the file again and goes on after what was written.
  BASS_Free();
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  PlayLongSong();
  EXPECT_TRUE(Eventually([&] { return ReadState(path).dataBytes > state.dataBytes; }));
}

TEST_F(WavCapture, OneRatePerFile) {
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  BASS_Free();
  EXPECT_FALSE(BASS_Init(1, 22050, 0, nullptr, nullptr)) << "22050 Hz audio under a 44100 Hz header";
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  EXPECT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  BASS_Free();
  EXPECT_EQ(ReadState(path).rate, 44100u);
}

TEST_F(WavCapture, SecondWriterOfTheFileIsRefused) {
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("another capture", f);
    std::fclose(f);
  }
  const int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);  // as the other writer holds it
  EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  const std::vector<uint8_t> bytes = ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "another capture");
  ::close(other);
  EXPECT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
}

}  // namespace
}  // namespace api_test
