// The single-producer single-consumer ring: regions in place across its wrap point; and, in debug
// builds, the check that no two threads use one side of a ring or queue at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/base/frame_ring.h"
#include "engine/base/spsc_queue.h"

namespace engine {
namespace {

TEST(FrameRing, RegionsSplitAtTheWrapAndKeepEveryFrameInOrder) {
  FrameRing<int16_t> ring;
  ring.Allocate(2, 6);  // rounded up to 8 frames
  ASSERT_EQ(ring.Capacity(), 8u);
  int16_t next = 0, expected = 0;
  // Writes of 5 frames and reads of 3 put the wrap point inside regions on both sides.
  for (int round = 0; round < 6; ++round) {
    for (uint32_t want = 5; want > 0;) {
      uint32_t room;
      int16_t* region = ring.WriteRegion(&room);
      room = std::min(room, want);
      if (room == 0) break;
      for (uint32_t i = 0; i < room * 2; ++i) region[i] = next++;
      ring.Commit(room);
      want -= room;
    }
    EXPECT_EQ(ring.Free() + ring.Available(), 8u);
    while (ring.Available() > 0) {
      uint32_t frames;
      const int16_t* region = ring.ReadRegion(0, &frames);
      ASSERT_GT(frames, 0u);
      frames = std::min(frames, 3u);
      for (uint32_t i = 0; i < frames * 2; ++i) ASSERT_EQ(region[i], expected++);
      ring.Consume(frames);
    }
  }
  EXPECT_EQ(next, expected);
  EXPECT_GT(expected, 8 * 2 * 2);  // wrapped more than once
}

// Storage grows under a ring that holds unread frames and the frames kept behind the read index: the
// consumer, still on the old storage until it next asks what is available, then reads on from the new one
// with nothing lost, repeated or out of order, history included; a second growth waits until the consumer has
// moved.
TEST(FrameRing, GrowsWithUnreadFramesAndHistoryInPlace) {
  FrameRing<int16_t> ring;
  ring.Allocate(1, 8, 2);  // 6 frames ahead, 2 behind
  ASSERT_EQ(ring.Capacity(), 6u);
  int16_t next = 0;
  auto fill = [&] {
    uint32_t room;
    for (int16_t* region = ring.WriteRegion(&room); room > 0; region = ring.WriteRegion(&room)) {
      for (uint32_t i = 0; i < room; ++i) region[i] = next++;
      ring.Commit(room);
    }
  };
  fill();
  ASSERT_EQ(ring.Available(), 6u);
  ring.Consume(5);  // read index at 5, the write index wrapped past the old storage's end
  fill();           // frames 6 and 7 wrap into the old storage
  ASSERT_TRUE(ring.Reserve(32));
  EXPECT_EQ(ring.Capacity(), 30u);
  EXPECT_FALSE(ring.Reserve(64)) << "the consumer still reads the storage before";
  fill();  // straight into the new storage
  EXPECT_EQ(next, 35);
  ASSERT_EQ(ring.Available(), 30u);
  int16_t history[2];
  ring.Copy(-2, 2, history);
  EXPECT_EQ(history[0], 3);
  EXPECT_EQ(history[1], 4);
  for (int16_t expected = 5; ring.Available() > 0; ring.Consume(1)) {
    uint32_t frames;
    ASSERT_EQ(*ring.ReadRegion(0, &frames), expected++);
  }
  EXPECT_TRUE(ring.Reserve(64)) << "the consumer has moved to the grown storage";
}

// The first allocation is a growth like any other: the producer may not replace it before the consumer
// has taken it up, or the consumer could switch to storage that is already gone.
TEST(FrameRing, GrowsAgainOnlyOnceTheConsumerHasTakenUpTheFirstStorage) {
  FrameRing<int16_t> ring;
  ring.Configure(1, 2);
  EXPECT_EQ(ring.Capacity(), 0u);
  uint32_t room = 99;
  EXPECT_EQ(ring.WriteRegion(&room), nullptr);
  EXPECT_EQ(room, 0u) << "nothing to write into before the first allocation";
  ASSERT_TRUE(ring.Reserve(8));
  EXPECT_FALSE(ring.Reserve(64)) << "the consumer has not seen the first storage yet";
  int16_t* region = ring.WriteRegion(&room);
  ASSERT_EQ(room, 6u);
  for (uint32_t i = 0; i < room; ++i) region[i] = static_cast<int16_t>(i);
  ring.Commit(room);
  ASSERT_EQ(ring.Available(), 6u);
  ASSERT_TRUE(ring.Reserve(64));
  EXPECT_EQ(ring.Capacity(), 62u);
  ASSERT_EQ(ring.Available(), 6u);
  for (int16_t expected = 0; ring.Available() > 0; ring.Consume(1)) {
    uint32_t frames;
    ASSERT_EQ(*ring.ReadRegion(0, &frames), expected++);
  }
}

// Rings that start with no storage grow while they play, over and over, each with its producer and its
// consumer on threads of their own (as a decode worker and the audio thread): every frame arrives once,
// in order, in every channel, and the frames kept behind the read index are the ones read last. Under
// ThreadSanitizer no access of the consumer may race the producer's replacing of the storage.
// RING_STRESS_SECONDS runs it longer.
// A ring let go of, or the storage a ring has grown out of, goes on to the next ring of its size; rings
// alive at once never share storage.
TEST(FrameRing, StorageGoesOnToTheNextRingAndIsNeverShared) {
  auto write = [](FrameRing<int16_t>& ring, int16_t value) {
    uint32_t room;
    int16_t* region = ring.WriteRegion(&room);
    for (uint32_t i = 0; i < room * 2; ++i) region[i] = value;
    ring.Commit(room);
  };
  auto holds = [](FrameRing<int16_t>& ring, int16_t value) {
    if (ring.Available() == 0) return false;
    for (uint32_t done = 0, got; done < ring.Ready(); done += got) {
      const int16_t* region = ring.ReadRegion(done, &got);
      for (uint32_t i = 0; i < got * 2; ++i)
        if (region[i] != value) return false;
    }
    return true;
  };
  FrameRing<int16_t> kept;
  kept.Allocate(2, 64);
  write(kept, 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      FrameRing<int16_t> gone;
      gone.Allocate(2, 64);
      write(gone, 2);
    }
    FrameRing<int16_t> grown;  // takes the storage of the ring gone, then grows out of it
    grown.Allocate(2, 64);
    write(grown, 3);
    grown.Available();
    ASSERT_TRUE(grown.Reserve(128));
    grown.Available();  // the consumer takes up the new storage: the first one may go
    grown.Reserve(128);
    FrameRing<int16_t> a, b;
    a.Allocate(2, 64);
    b.Allocate(2, 64);
    write(a, 4);
    write(b, 5);
    EXPECT_TRUE(holds(kept, 1));
    EXPECT_TRUE(holds(grown, 3));
    EXPECT_TRUE(holds(a, 4));
    EXPECT_TRUE(holds(b, 5));
  }
}

TEST(ThreadedRingGrowth, RingsGrowFromEmptyWhilePlaying) {
  double seconds = 2.0;
  if (const char* env = std::getenv("RING_STRESS_SECONDS")) seconds = std::atof(env);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  constexpr uint32_t kKeep = 16, kChannels = 2;
  std::atomic<uint64_t> lives{0};
  auto life = [&] {
    while (std::chrono::steady_clock::now() < until) {
      FrameRing<uint32_t> ring;
      ring.Configure(kChannels, kKeep);
      constexpr uint32_t kFrames = 4000;
      std::atomic<bool> failed{false};
      std::thread producer([&] {
        // The first allocation and a growth right behind it, before the consumer may have looked.
        uint32_t next = 0, size = 8, growAt = 0;
        ring.Reserve(4);
        ring.Reserve(8);
        while (next < kFrames && !failed.load(std::memory_order_relaxed)) {
          // From empty, then larger and larger at uneven steps, some refused until the consumer looks.
          if (next >= growAt && size < 8192 && ring.Reserve(size * 2)) {
            size *= 2;
            // Every other growth follows the one before at once, the first allocation included.
            growAt = (size & 2) ? next : next + (size & 1023) + 7;
          }
          uint32_t room;
          uint32_t* region = ring.WriteRegion(&room);
          room = std::min({room, kFrames - next, 1 + next % 97});
          for (uint32_t i = 0; i < room; ++i, ++next)
            for (uint32_t c = 0; c < kChannels; ++c) region[size_t{i} * kChannels + c] = next * kChannels + c;
          ring.Commit(room);
          if (room == 0) std::this_thread::yield();
        }
      });
      uint32_t expected = 0;
      uint32_t back[kKeep * kChannels];
      while (expected < kFrames && !failed.load()) {
        const uint32_t available = ring.Available();
        if (available == 0) {
          std::this_thread::yield();
          continue;
        }
        const uint32_t behind = std::min(expected, kKeep);
        ring.Copy(-int64_t{behind}, behind, back);
        for (uint32_t i = 0; i < behind * kChannels; ++i)
          if (back[i] != (expected - behind) * kChannels + i) failed = true;
        uint32_t frames;
        const uint32_t* region = ring.ReadRegion(0, &frames);
        frames = std::min({frames, available, 1 + expected % 61});
        for (uint32_t i = 0; i < frames * kChannels; ++i)
          if (region[i] != expected * kChannels + i) failed = true;
        expected += frames;
        ring.Consume(frames);
      }
      producer.join();
      ASSERT_FALSE(failed.load()) << "a frame went missing, came twice or was read from replaced storage";
      lives.fetch_add(1);
    }
  };
  std::vector<std::thread> pairs;
  for (int i = 0; i < 4; ++i) pairs.emplace_back(life);
  for (auto& t : pairs) t.join();
  EXPECT_GT(lives.load(), 0u);
}

// The same across threads: a producer that grows the storage now and then while a consumer reads as
// fast as it can sees every frame once and in order, and the history behind the read index intact.
TEST(FrameRing, GrowsUnderAConsumerOnAnotherThread) {
  FrameRing<uint32_t> ring;
  ring.Allocate(1, 8, 2);
  constexpr uint32_t kFrames = 200000;
  std::thread producer([&] {
    uint32_t next = 0, size = 8, growAt = 0;
    while (next < kFrames) {
      // A growth the consumer has not taken up yet is refused; the next pass tries again.
      if (next >= growAt && size < 4096 && ring.Reserve(size * 2)) {
        size *= 2;
        growAt = next + 5000;
      }
      uint32_t room;
      uint32_t* region = ring.WriteRegion(&room);
      room = std::min(room, kFrames - next);
      for (uint32_t i = 0; i < room; ++i) region[i] = next++;
      ring.Commit(room);
      if (room == 0) std::this_thread::yield();
    }
  });
  uint32_t expected = 0;
  while (expected < kFrames) {
    const uint32_t available = ring.Available();
    if (available == 0) {
      std::this_thread::yield();
      continue;
    }
    if (expected >= 2) {
      uint32_t history[2];
      ring.Copy(-2, 2, history);
      ASSERT_EQ(history[0], expected - 2);
      ASSERT_EQ(history[1], expected - 1);
    }
    uint32_t frames;
    const uint32_t* region = ring.ReadRegion(0, &frames);
    frames = std::min(frames, available);
    for (uint32_t i = 0; i < frames; ++i) ASSERT_EQ(region[i], expected++);
    ring.Consume(frames);
  }
  producer.join();
  EXPECT_GE(ring.Capacity(), 4096u - 2);
}

TEST(ThreadSideDeathTest, TwoThreadsOnOneSideAtOnceFailInDebugBuilds) {
  if (!kThreadChecks) GTEST_SKIP() << "thread checks are compiled into debug builds only";
  EXPECT_DEATH(
      {
        ThreadSide producer;
        const ThreadSide::Claim held(producer);
        std::thread other([&] { const ThreadSide::Claim second(producer); });
        other.join();
      },
      "two threads");
}

}  // namespace
}  // namespace engine
