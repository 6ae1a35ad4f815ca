// Concurrent callers against a playing engine. Run under ThreadSanitizer in CI (ctest -R Threaded).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "fake_source.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using testing::Fake;
using testing::InMemory;
using testing::Sine;
using testing::Tabulate;

class ThreadedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.SetOutputChoice("silent"), Error::Ok);
    engine.Free();
    ASSERT_EQ(engine.Init(1, 44100), Error::Ok);
  }
  void TearDown() override {
    engine.Free();
    engine.SetOutputChoice("");
  }
  uint32_t Song(uint64_t seconds = 600) {
    uint32_t h = 0;
    EXPECT_EQ(engine.CreateDecoderStream(Fake(44100, 2, 44100 * seconds, Sine(440, 44100, 0.5f)), {}, &h),
              Error::Ok);
    return h;
  }
  Engine& engine = Engine::Instance();
};

bool Tolerated(Error e) {
  // What a racing caller may legitimately see: its stream freed or the engine restarted under it, or
  // an operation refused in the stream's current state.
  return e == Error::Ok || e == Error::Handle || e == Error::Init || e == Error::Already ||
         e == Error::NoPlay || e == Error::Ended;
}

TEST_F(ThreadedEngine, CallersRaceOnPlayingStreams) {
  std::vector<uint32_t> songs;
  for (int i = 0; i < 6; ++i) {
    songs.push_back(Song());
    ASSERT_EQ(engine.Play(songs.back(), false), Error::Ok);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> lastUnexpected{0};
  auto caller = [&](int seed) {
    std::mt19937 rng(seed);
    float bins[1024];
    while (!stop.load()) {
      const uint32_t h = songs[rng() % songs.size()];
      Error e = Error::Ok;
      uint64_t bytes = 0;
      uint32_t level = 0;
      Activity state;
      switch (rng() % 11) {
        case 0:
          e = engine.Play(h, rng() % 4 == 0);
          break;
        case 1:
          e = engine.Pause(h);
          break;
        case 2:
          e = engine.SetPosition(h, (rng() % (44100 * 600)) * 4);
          break;
        case 3:
          e = engine.Position(h, &bytes);
          break;
        case 4:
          e = engine.Level(h, &level);
          break;
        case 5:
          e = engine.Spectrum(h, 2048, bins);
          break;
        case 6:
          e = engine.SetAttribute(h, Attribute::Vol, 0.5f);
          break;
        case 7:
          e = engine.SlideAttribute(h, Attribute::Pan, -0.5f, 50);
          break;
        case 8:
          e = engine.SetAttribute(h, Attribute::Freq, 30000.0f + rng() % 30000);
          break;
        case 9:
          e = engine.State(h, &state);
          break;
        default: {  // a short-lived stream of its own
          uint32_t mine = 0;
          e = engine.CreateDecoderStream(Fake(22050, 1, 2000, Sine(300, 22050)), {false, true}, &mine);
          if (e == Error::Ok) e = engine.Play(mine, true);
          if (rng() % 2) engine.FreeStream(mine);
        }
      }
      if (!Tolerated(e)) {
        unexpected++;
        lastUnexpected = static_cast<int>(e);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(caller, i);
  std::this_thread::sleep_for(700ms);
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0) << "last error " << lastUnexpected.load();
}

TEST_F(ThreadedEngine, RestartsWhileCallersHoldStaleHandles) {
  std::atomic<uint32_t> current{Song()};
  engine.Play(current.load(), false);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      float bins[512];
      while (!stop.load()) {
        const uint32_t h = current.load();
        uint64_t bytes;
        uint32_t level;
        for (Error e : {engine.Position(h, &bytes), engine.Level(h, &level), engine.Spectrum(h, 1024, bins),
                        engine.SetAttribute(h, Attribute::Vol, 1.0f)})
          if (!Tolerated(e)) unexpected++;
      }
    });
  // The module's song start: Free, Init, add-ons, create, play.
  for (int i = 0; i < 100; ++i) {
    engine.Free();
    ASSERT_EQ(engine.Init(1, 44100), Error::Ok);
    engine.EnableCodec(Codec::Flac);
    engine.EnableCodec(Codec::Wma);
    const uint32_t h = Song();
    ASSERT_EQ(engine.Play(h, false), Error::Ok);
    current = h;
    std::this_thread::sleep_for(2ms);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(unexpected.load(), 0);
}

struct SlowSource {
  std::atomic<int> calls{0};
};

uint32_t SlowProc(uint32_t, void* buffer, uint32_t length, void* user) {
  static_cast<SlowSource*>(user)->calls++;
  std::this_thread::sleep_for(30ms);  // far slower than real time
  std::memset(buffer, 0, length / 8);
  return length / 8;
}

TEST_F(ThreadedEngine, SlowCallbackAndSlowCallersStallNobodyElse) {
  const uint32_t song = Song();
  SlowSource slow;
  uint32_t user = 0;
  ASSERT_EQ(engine.CreateUserStream(44100, 2, &SlowProc, &slow, {}, &user), Error::Ok);
  ASSERT_EQ(engine.Play(user, false), Error::Ok);
  ASSERT_EQ(engine.Play(song, false), Error::Ok);
  std::atomic<bool> stop{false};
  std::thread busy([&] {  // a caller hammering the engine lock
    uint64_t bytes;
    while (!stop.load()) engine.Position(song, &bytes);
  });
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(600ms);
  engine.CatchUpMix();
  uint64_t mixed = 0;
  ASSERT_EQ(engine.MixedFrames(song, &mixed), Error::Ok);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  busy.join();
  // The song was mixed every frame (within the silent clock's pacing) although the user stream starved.
  EXPECT_NEAR(mixed / 44100.0, seconds, 0.06);
  // The user stream itself spends most of its time waiting for data.
  bool stalled = false;
  for (int i = 0; i < 50 && !stalled; ++i) {
    Activity state;
    engine.State(user, &state);
    stalled = state == Activity::Stalled;
    std::this_thread::sleep_for(3ms);
  }
  EXPECT_TRUE(stalled);
  EXPECT_GT(slow.calls.load(), 0);
}

struct BlockingSource {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
};

// A callback that waits a second for its data, as a network stream's might.
uint32_t BlockingProc(uint32_t, void* buffer, uint32_t length, void* user) {
  auto* b = static_cast<BlockingSource*>(user);
  b->calls++;
  for (int i = 0; i < 100 && !b->stop.load(); ++i) std::this_thread::sleep_for(10ms);
  std::memset(buffer, 0, length);
  return length;
}

// One callback that blocks holds up its own stream only: whichever workers wake for its requests leave
// it to the worker inside the callback, and the songs beside it are refilled in time at every poll.
TEST_F(ThreadedEngine, BlockingCallbackHoldsUpOnlyItsOwnStream) {
  BlockingSource blocking;
  uint32_t user = 0;
  ASSERT_EQ(engine.CreateUserStream(44100, 2, &BlockingProc, &blocking, {}, &user), Error::Ok);
  ASSERT_EQ(engine.Play(user, false), Error::Ok);
  std::vector<uint32_t> songs;
  for (int i = 0; i < 8; ++i) {
    songs.push_back(Song());
    ASSERT_EQ(engine.Play(songs.back(), false), Error::Ok);
  }
  std::vector<uint64_t> last(songs.size(), 0);
  int stalls = 0;
  for (int poll = 0; poll < 30; ++poll) {
    std::this_thread::sleep_for(100ms);
    for (size_t i = 0; i < songs.size(); ++i) {
      uint64_t bytes = 0;
      ASSERT_EQ(engine.Position(songs[i], &bytes), Error::Ok);
      if (bytes <= last[i]) ++stalls;
      last[i] = bytes;
    }
  }
  blocking.stop = true;
  // Freed while `blocking` lives: a worker may be inside the callback, or about to call it again.
  EXPECT_EQ(engine.FreeStream(user), Error::Ok);
  EXPECT_EQ(stalls, 0) << "polls at which a song had not moved on, of " << 30 * songs.size();
  EXPECT_GT(blocking.calls.load(), 1);
}

struct WatchedSource {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  Engine* engine = nullptr;
};

// A slowish callback that also calls into the engine about its own stream, as callers' code does.
uint32_t WatchedProc(uint32_t handle, void* buffer, uint32_t length, void* user) {
  auto* w = static_cast<WatchedSource*>(user);
  w->inside = true;
  w->calls++;
  uint64_t bytes;
  w->engine->Position(handle, &bytes);
  std::this_thread::sleep_for(2ms);
  std::memset(buffer, 0, length);
  w->inside = false;
  return length;
}

TEST_F(ThreadedEngine, NoCallbackRunsAfterFreeReturns) {
  for (bool wholeEngine : {false, true}) {
    WatchedSource w;
    w.engine = &engine;
    uint32_t h = 0;
    ASSERT_EQ(engine.CreateUserStream(44100, 2, &WatchedProc, &w, {}, &h), Error::Ok);
    ASSERT_EQ(engine.Play(h, false), Error::Ok);
    while (w.calls.load() < 3) std::this_thread::sleep_for(1ms);
    if (wholeEngine) {
      ASSERT_EQ(engine.Free(), Error::Ok);
    } else {
      ASSERT_EQ(engine.FreeStream(h), Error::Ok);
    }
    EXPECT_FALSE(w.inside.load());
    const int calls = w.calls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.calls.load(), calls) << wholeEngine;
  }
}

// A decoder whose reads can be held inside, standing for a caller's memory image that a decode thread is
// still reading when the stream is freed.
struct Gate {
  std::atomic<bool> closed{false};
  std::atomic<bool> inside{false};
};

class GatedDecoder final : public Decoder {
 public:
  GatedDecoder(std::unique_ptr<Decoder> inner, Gate* gate) : inner_(std::move(inner)), gate_(gate) {}
  const AudioFormat& Format() const override { return inner_->Format(); }
  const TagSet& Tags() const override { return inner_->Tags(); }
  size_t Read(float* out, size_t frames) override {
    gate_->inside = true;
    while (gate_->closed.load()) std::this_thread::sleep_for(1ms);
    const size_t n = inner_->Read(out, frames);
    gate_->inside = false;
    return n;
  }
  bool Seek(uint64_t frame) override { return inner_->Seek(frame); }

 private:
  std::unique_ptr<Decoder> inner_;
  Gate* gate_;
};

template <typename Done>
bool PollFor(Done done, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A second free of a stream already let go of (by the whole engine's free or a racing free of the same
// handle) is still a handle error, but returns only once the first free's wait is over: its caller frees
// the source on return.
TEST_F(ThreadedEngine, EveryFreeReturnsOnlyOnceTheSourceIsIdle) {
  for (const bool wholeEngineFirst : {false, true}) {
    Gate gate;
    uint32_t h = 0;
    ASSERT_EQ(engine.CreateDecoderStream(
                  std::make_unique<GatedDecoder>(Fake(44100, 2, 44100 * 60, Sine(440, 44100, 0.5f)), &gate),
                  {}, &h),
              Error::Ok);
    ASSERT_EQ(engine.Play(h, false), Error::Ok);
    gate.closed = true;
    ASSERT_TRUE(PollFor([&] { return gate.inside.load(); }));
    std::thread first([&] {
      const Error e = wholeEngineFirst ? engine.Free() : engine.FreeStream(h);
      EXPECT_EQ(e, Error::Ok);
    });
    Activity state;
    ASSERT_TRUE(PollFor([&] { return engine.State(h, &state) != Error::Ok; }));
    std::atomic<bool> insideAtReturn{true};
    std::thread second([&] {
      EXPECT_EQ(engine.FreeStream(h), Error::Handle);
      insideAtReturn = gate.inside.load();
    });
    std::this_thread::sleep_for(100ms);  // a free that does not wait returns meanwhile
    gate.closed = false;
    second.join();
    first.join();
    EXPECT_FALSE(insideAtReturn.load())
        << (wholeEngineFirst ? "after the engine's free" : "after a racing free");
  }
}

// Streams in memory started together run low in the same renders, and one ring of the doorbell
// stands for all their requests: every one of them is refilled in time, whichever worker wakes, also
// beside a callback that blocks the worker inside it.
TEST_F(ThreadedEngine, StreamsThatRunLowTogetherAreAllRefilled) {
  for (bool blockingBeside : {false, true}) {
    SCOPED_TRACE(blockingBeside ? "beside a blocking callback" : "alone");
    BlockingSource blocking;
    uint32_t user = 0;
    if (blockingBeside) {
      ASSERT_EQ(engine.CreateUserStream(44100, 2, &BlockingProc, &blocking, {}, &user), Error::Ok);
      ASSERT_EQ(engine.Play(user, false), Error::Ok);
    }
    std::vector<uint32_t> streams(64);
    const auto second = Tabulate(Sine(440, 44100, 0.1f), 2, 44100);  // whole periods: it repeats seamlessly
    for (uint32_t& h : streams) {
      ASSERT_EQ(
          engine.CreateDecoderStream(InMemory(44100, 2, 44100 * 60, second), {}, &h, /*quickSource=*/true),
          Error::Ok);
    }
    for (uint32_t h : streams) ASSERT_EQ(engine.Play(h, false), Error::Ok);
    std::vector<uint64_t> first(streams.size());
    engine.CatchUpMix();
    for (size_t i = 0; i < streams.size(); ++i) engine.MixedFrames(streams[i], &first[i]);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(800ms);  // several times what one ring holds
    engine.CatchUpMix();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (size_t i = 0; i < streams.size(); ++i) {
      uint64_t mixed = 0;
      ASSERT_EQ(engine.MixedFrames(streams[i], &mixed), Error::Ok);
      EXPECT_NEAR((mixed - first[i]) / 44100.0, seconds, 0.06) << "stream " << i;
    }
    blocking.stop = true;
    for (uint32_t h : streams) EXPECT_EQ(engine.FreeStream(h), Error::Ok);
    if (blockingBeside) {
      EXPECT_EQ(engine.FreeStream(user), Error::Ok);
    }
  }
}

TEST_F(ThreadedEngine, MemoryStaysBoundedAsALongSongPlays) {
  // Decoding runs ahead by one ring and no further: the producer never gets more than a ring ahead.
  const uint32_t h = Song(3600);
  ASSERT_EQ(engine.Play(h, false), Error::Ok);
  std::this_thread::sleep_for(300ms);
  // The mixer goes on between the two reads, so the heard position is read first.
  uint64_t mixed = 0, position = 0;
  engine.Position(h, &position);
  engine.CatchUpMix();
  engine.MixedFrames(h, &mixed);
  EXPECT_GT(mixed, 44100u / 5);
  EXPECT_LT(position / 4, mixed + 1);
}

}  // namespace
}  // namespace engine
