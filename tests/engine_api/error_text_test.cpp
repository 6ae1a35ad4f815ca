// The engine's one table of outcome codes, walked code by code through the exported call.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "audio_library.h"
#include "engine/error.h"

namespace {

// Checks the table behind BASS_ErrorGetText from both sides. The first test gathers codes, names
// and words in three sets, where a failed insert exposes a duplicate, and compares the exported
// text with each row. The second asks for codes outside the table, which must all give the shared
// fallback words.
TEST(ErrorText, EveryCodeHasItsOwnNameAndWords) {
  std::set<int32_t> codes;
  std::set<std::string> names;
  std::set<std::string> words;
  for (const engine::Outcome& row : engine::kOutcomes) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(engine::CodeOf(row.error), row.code);
    EXPECT_TRUE(codes.insert(row.code).second) << "number used twice";
    EXPECT_TRUE(names.insert(std::string(row.name)).second) << "name used twice";
    // Has to stop the test here: the next lines build a std::string from this pointer, which must
    // not be null.
    ASSERT_NE(row.words, nullptr);
    EXPECT_TRUE(words.insert(row.words).second) << "words used twice";
    EXPECT_FALSE(std::string(row.words).empty());
    EXPECT_STREQ(BASS_ErrorGetText(row.code), row.words);
  }
  EXPECT_EQ(words.count(engine::kUnlistedOutcomeWords), 0u);
}

TEST(ErrorText, ACodeInNoRowStillGetsWordsAndTheThreadsCodeStays) {
  BASS_Free();  // fails: the engine is not running, which records that code
  const int32_t code = BASS_ErrorGetCode();
  ASSERT_EQ(code, BASS_ERROR_INIT);
  // Neighbours of used numbers, a negative one and both ends of int32_t.
  for (const int32_t unlisted : {3, 4, 46, 1000, -2, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(unlisted);
    ASSERT_NE(BASS_ErrorGetText(unlisted), nullptr);
    EXPECT_STREQ(BASS_ErrorGetText(unlisted), engine::kUnlistedOutcomeWords);
  }
  EXPECT_STREQ(BASS_ErrorGetText(code), "the audio engine is not running");
  // Still the code read at the top, so text lookups leave it alone.
  EXPECT_EQ(BASS_ErrorGetCode(), code);
}

}  // namespace
