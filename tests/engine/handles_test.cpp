/*
 * Checks that a handle finds its stream until it is removed and that no handle value is ever given
 * out twice. One shared stream serves all insertions in a test, since only the handle values
 * matter.
 */
#include "engine/core/handles.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "engine/core/stream.h"

namespace engine {
namespace {

TEST(Handles, StaleAndMalformedHandlesAreRejected) {
  HandleTable table;
  auto stream = std::make_shared<Stream>();
  const uint32_t h = table.Insert(stream);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(table.Find(h), stream);
  // With one stream in the table, zero, a neighbouring value, a single flipped bit and all ones
  // must each find nothing.
  for (uint32_t bad : {0u, h + 1, h ^ 0x10000u, 0xFFFFFFFFu}) EXPECT_EQ(table.Find(bad), nullptr) << bad;
  EXPECT_EQ(table.Remove(h), stream);
  EXPECT_EQ(table.Find(h), nullptr);
  EXPECT_EQ(table.Remove(h), nullptr);
}

TEST(Handles, AMillionCreationsNeverReuseAHandle) {
  HandleTable table;
  auto stream = std::make_shared<Stream>();
  std::unordered_set<uint32_t> seen;
  seen.reserve(1'100'000);
  std::vector<uint32_t> live;
  for (uint32_t i = 0; i < 1'000'000; ++i) {
    const uint32_t h = table.Insert(stream);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(seen.insert(h).second) << "handle " << h << " reused at creation " << i;
    live.push_back(h);
    if (live.size() > 3) {  // keep a few alive, free the oldest
      table.Remove(live.front());
      live.erase(live.begin());
    }
  }
  // Every freed handle stays dead.
  size_t alive = 0;
  // Three handles are still live after the loop, so 999,997 of the million seen must find nothing.
  for (uint32_t h : seen) alive += table.Find(h) != nullptr;
  EXPECT_EQ(alive, live.size());
}

TEST(Handles, ExhaustedSlotsRetireInsteadOfWrapping) {
  // 28 slot bits leave 4 generation bits: 15 handles per slot; two slots give 30 handles in all.
  HandleTable table(28, 2);
  auto stream = std::make_shared<Stream>();
  std::unordered_set<uint32_t> seen;
  for (int i = 0; i < 30; ++i) {
    const uint32_t h = table.Insert(stream);
    ASSERT_NE(h, 0u) << i;
    EXPECT_TRUE(seen.insert(h).second);
    // Freeing at once lets two slots serve all 30 creations.
    table.Remove(h);
  }
  // Both slots are empty here, yet their generations are used up.
  EXPECT_EQ(table.Insert(stream), 0u);
  for (uint32_t h : seen) EXPECT_EQ(table.Find(h), nullptr);
}

}  // namespace
}  // namespace engine
