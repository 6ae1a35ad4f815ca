// The WAV capture as a file that must stay true: valid while it grows (what a killed process leaves),
// stopped and reported on a write error, one rate per file, one writer per file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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
  // A restart tries the file again and goes on after what was written; the failure stays told until
  // it is read, however many restarts come between.
  BASS_Free();
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  char text[512] = "untouched";
  EXPECT_EQ(BASS_GetOutputFault(nullptr, 8), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_EQ(BASS_GetOutputFault(text, sizeof text), static_cast<uint32_t>(BASS_ERROR_START));
  EXPECT_THAT(text, ::testing::HasSubstr("writing " + path));
  EXPECT_THAT(text, ::testing::HasSubstr(std::strerror(EFBIG)));
  EXPECT_EQ(BASS_GetOutputFault(text, sizeof text), 0u) << "cleared by reading it";
  EXPECT_STREQ(text, "");
  PlayLongSong();
  EXPECT_TRUE(Eventually([&] { return ReadState(path).dataBytes > state.dataBytes; }));
}

// What the capture path names decides nothing but the file written: a FIFO, a directory or a device
// is refused at once (a FIFO with no reader held the engine start until a signal came), and a symbolic
// link is followed to its target.
TEST_F(WavCapture, CapturePathThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string dir = path + ".d";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  const std::string fifo = dir + "/fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // An engine that waits for a reader is let go after a second, so that it fails instead of hanging.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int waited = 0; waited < 1000 && !done.load(); waited += 10) SleepMs(10);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const struct {
    const char* what;
    std::string path;
  } cases[] = {{"a FIFO", fifo}, {"a directory", dir}, {"a device", "/dev/null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("AUDIO_ENGINE_OUTPUT", ("wav:" + c.path).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_LT(took, std::chrono::milliseconds(100));
    BASS_Free();
  }
  done.store(true);
  reader.join();

  const std::string target = dir + "/target.wav";
  const std::string link = dir + "/link.wav";
  std::filesystem::create_symlink(target, link);
  setenv("AUDIO_ENGINE_OUTPUT", ("wav:" + link).c_str(), 1);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  BASS_Free();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(ReadState(target).canonical) << "the link's target holds the capture";
  std::filesystem::remove_all(dir);
}

// A 16-bit stereo WAV file of `frames` frames, every sample `value`.
void WriteConstantWav(const std::string& path, uint32_t frames, int16_t value) {
  std::vector<uint8_t> b(44 + size_t{frames} * 4);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(&b[0], "RIFF", 4);
  put32(4, static_cast<uint32_t>(b.size() - 8));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(16, 16);
  put32(20, 1 | 2 << 16);  // PCM, 2 channels
  put32(24, 44100);
  put32(28, 44100 * 4);
  put32(32, 4 | 16 << 16);  // 4 bytes a frame, 16 bits
  std::memcpy(&b[36], "data", 4);
  put32(40, frames * 4);
  for (uint32_t i = 0; i < frames * 2; ++i) std::memcpy(&b[44 + size_t{i} * 2], &value, 2);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// Two songs back to back as the module plays a playlist: the next one started through an engine
// restart as soon as the first reads as stopped. The capture holds both whole, with (next to) no
// silence between them.
TEST_F(WavCapture, NextSongAfterARestartFollowsTheLastOneWithoutAGap) {
  constexpr uint32_t kFrames = 44100 / 4;
  constexpr int16_t kFirst = 8000, kSecond = -8000;
  const std::string songs[] = {path + ".first.wav", path + ".second.wav"};
  WriteConstantWav(songs[0], kFrames, kFirst);
  WriteConstantWav(songs[1], kFrames, kSecond);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  HSTREAM h = 0;
  for (int song = 0; song < 2; ++song) {
    if (song) {
      BASS_StreamFree(h);
      BASS_Free();
      ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    }
    const std::u16string name = utf16::FromUtf8(songs[song]);
    h = BASS_StreamCreateFile(0, name.c_str(), 0, 0, BASS_UNICODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (BASS_ChannelIsActive(h) != BASS_ACTIVE_STOPPED && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  BASS_Free();
  for (const std::string& song : songs) std::remove(song.c_str());

  const std::vector<int16_t> samples = WavSamples(path);
  const size_t frames = samples.size() / 2;
  size_t firstCount = 0, secondCount = 0, lastOfFirst = 0, firstOfSecond = frames;
  for (size_t f = 0; f < frames; ++f) {
    if (samples[2 * f] == kFirst) {
      ++firstCount;
      lastOfFirst = f;
    } else if (samples[2 * f] == kSecond) {
      ++secondCount;
      firstOfSecond = std::min(firstOfSecond, f);
    }
  }
  EXPECT_EQ(firstCount, kFrames) << "the first song whole";
  EXPECT_EQ(secondCount, kFrames) << "the second song whole";
  ASSERT_GT(firstOfSecond, lastOfFirst);
  const double gapMs = (firstOfSecond - lastOfFirst - 1) * 1000.0 / 44100;
  EXPECT_LE(gapMs, 5.0);
  RecordProperty("gap_ms", std::to_string(gapMs));
  std::printf("gap between the songs: %.2f ms\n", gapMs);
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
