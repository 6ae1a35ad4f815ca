// A freed stream gives back its decoder, its file and its memory within the call that frees it, whether
// anything plays or not: a library scan opens and frees one decode-only stream per song, thousands in a
// row, with a small descriptor limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/core/engine.h"

namespace engine {
namespace {

// A sanitizer keeps freed memory aside for a while to catch late uses: resident memory says nothing then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryHeldBack = true;
#else
constexpr bool kMemoryHeldBack = false;
#endif

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

class StreamRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.SetOutputChoice("silent"), Error::Ok);
    engine.Free();
    ASSERT_EQ(engine.Init(1, 44100), Error::Ok);
    ASSERT_EQ(engine.EnableCodec(Codec::Flac), Error::Ok);
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit low = saved_;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  }
  void TearDown() override {
    setrlimit(RLIMIT_NOFILE, &saved_);
    engine.Free();
    engine.SetOutputChoice("");
  }
  Engine& engine = Engine::Instance();
  rlimit saved_{};
};

// Each cycle opens a song of its format as a decode-only stream, reads a little of it, as a scan for
// lengths and levels would, and frees it. STREAM_RELEASE_CYCLES runs more of them.
TEST_F(StreamRelease, DecodeOnlyStreamsFreedWhileNothingPlaysGiveBackFilesAndMemory) {
  uint64_t cycles = 10000;
  if (const char* env = std::getenv("STREAM_RELEASE_CYCLES")) cycles = std::strtoull(env, nullptr, 10);
  const char* songs[] = {"demo.mp3", "demo.flac", "demo.ogg", "demo.wav"};
  constexpr uint64_t kWarmUp = 400;  // allocator pools and the decoders' one-time tables settle first
  int64_t before = 0;
  uint8_t pcm[4096];
  for (uint64_t i = 0; i < cycles + kWarmUp; ++i) {
    if (i == kWarmUp) before = ResidentBytes();
    const std::string path = std::string(FIXTURE_DIR "/") + songs[i % std::size(songs)];
    uint32_t h = 0;
    ASSERT_EQ(engine.CreateFileStream(MediaSource{path}, {.decodeOnly = true}, &h), Error::Ok)
        << "cycle " << i << ", " << path;
    uint32_t got = 0;
    ASSERT_EQ(engine.ReadPcm(h, pcm, sizeof pcm, &got), Error::Ok) << path;
    ASSERT_EQ(engine.FreeStream(h), Error::Ok);
  }
  if (kMemoryHeldBack) return;  // every creation succeeded within the descriptor limit: that part holds
  const int64_t grown = ResidentBytes() - before;
  RecordProperty("resident_growth_bytes", std::to_string(grown));
  EXPECT_LT(grown, 2 << 20) << "resident memory grew by " << grown << " bytes over " << cycles << " cycles";
}

}  // namespace
}  // namespace engine
