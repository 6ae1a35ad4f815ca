#include <gtest/gtest.h>

#include "engine/tags/tag_format.h"

namespace engine {
namespace {

TEST(TagFormat, TemplateLanguage) {
  TagSet full{"Artist", "Title", "Album", "1999", "Note", "Rock", "7"};
  TagSet titleOnly;
  titleOnly.title = "Only Title";
  const char* kModule = "%IFV2(%ARTI,%ARTI,unknown)  -- -  %IFV2(%TITL,%TITL,unknown)";
  struct Case {
    const char* format;
    const TagSet* tags;
    const char* expected;
  } cases[] = {
      {kModule, &full, "Artist  -- -  Title"},
      {kModule, &titleOnly, "unknown  -- -  Only Title"},
      {"%ARTI|%TITL|%ALBM|%GNRE|%YEAR|%CMNT|%TRCK", &full, "Artist|Title|Album|Rock|1999|Note|7"},
      {"%IFV1(%ALBM,[%ALBM])", &full, "[Album]"},
      {"%IFV1(%ALBM,[%ALBM])x", &titleOnly, "x"},
      {"%IFV2(%YEAR,(%YEAR),no year)", &titleOnly, "no year"},
      {"100%% sure, (really)", &full, "100% sure, (really)"},
      {"%IFV2(%ARTI,%IFV2(%TITL,both,artist),none)", &full, "both"},
      {"%XYZW %", &full, "%XYZW %"},
      {"", &full, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTags(c.format, *c.tags), c.expected) << c.format;
}

}  // namespace
}  // namespace engine
