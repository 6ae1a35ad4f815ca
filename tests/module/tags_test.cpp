// The artist-title line of the current song, read from its tags.
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

// Written out by hand so that a slip in the channel's copy shows: eight characters between the halves.
const std::string kFormat =
    std::string("%IFV2(%ARTI,%ARTI,unknown)") + "  -- -  " + "%IFV2(%TITL,%TITL,unknown)";

class TagsTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    channel.currentStream = 42;
    recorder::SetDefault("TAGS_GetLastErrorDesc", Text("no tags here"));
  }
  static recorder::Outcome Text(const char* text) {
    recorder::Outcome outcome;
    outcome.text = text;
    return outcome;
  }
};

TEST_F(TagsTest, TheFormatIsSixtyCharactersAskedOfTheCurrentStream) {
  ASSERT_EQ(kFormat.size(), 60u);
  channel.initialized = false;
  channel.GetTags();
  ASSERT_FALSE(recorder::Calls().empty());
  EXPECT_EQ(recorder::Calls().front().Text(), "TAGS_Read(42, \"" + kFormat + "\")");
  // The tag reader works without the engine; nothing starts it.
  EXPECT_FALSE(channel.initialized);
}

struct TagCase {
  const char* name;
  const char* read;  // what the tag reader gives
  std::vector<std::string> lines;
};
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class Tags : public TagsTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(Tags, LogsEveryFetchAndHandsTheReadersTextOn) {
  const TagCase& c = GetParam();
  recorder::Queue("TAGS_Read", Text(c.read));
  const char* result = channel.GetTags();

  if (c.read != nullptr) {
    EXPECT_EQ(result, c.read);  // the very text, not a copy
  } else {
    EXPECT_STREQ(result, "error");
  }
  EXPECT_EQ(Lines(), c.lines);
  EXPECT_EQ(AllCalls(),
            (std::vector<std::string>{"TAGS_Read(42, \"" + kFormat + "\")", "TAGS_GetLastErrorDesc()"}));
  EXPECT_EQ(channel.currentStream, 42u);
}

const char kArtistTitle[] = "Low Tide  -- -  unknown";
const char kEmpty[] = "";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Tags,
    ::testing::Values(TagCase{"Found",
                              kArtistTitle,
                              {"status: tag fetch requested.", "status: tag fetch successfully complete.",
                               "error: no tags here"}},
                      // An empty text is still a text.
                      TagCase{"EmptyIsFound",
                              kEmpty,
                              {"status: tag fetch requested.", "status: tag fetch successfully complete.",
                               "error: no tags here"}},
                      TagCase{"NotFound",
                              nullptr,
                              {"status: tag fetch requested.", "error: tag error, data not found:",
                               "status: tag fetch unsuccessfully complete.", "error: no tags here"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
