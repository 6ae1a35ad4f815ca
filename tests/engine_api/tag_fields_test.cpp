// TAGS_Read's less common fields, as each container carries them, and what TAGS_GetLastErrorDesc says
// about a template.
#include <string>

#include "api_support.h"
#include "tags_library.h"

namespace api_test {
namespace {

// Opens fixture streams on top of the base set-up with two add-ons loaded, expands templates
// through TAGS_Read and checks after each read both the text and the description that
// TAGS_GetLastErrorDesc then gives.
class TagFields : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BASS_PluginLoad("bassflac.dll", 0);
    BASS_PluginLoad("basswma.dll", 0);
  }
};

TEST_F(TagFields, EveryContainerGivesTheLessCommonFields) {
  for (const char* file : {"tags_more.mp3", "tags_more.ogg", "tags_more.flac", "tags_more.wma"}) {
    SCOPED_TRACE(file);
    const HSTREAM h = Open(file);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const char* text = TAGS_Read(h, "%COMP|%COPY|%SUBT|%AART|%DISC|%PUBL");
    ASSERT_NE(text, nullptr) << TAGS_GetLastErrorDesc();
    EXPECT_STREQ(text, "Comp|Copy|Sub|AArt|2/3|Publ");
    EXPECT_STREQ(TAGS_GetLastErrorDesc(), "ok");
  }
}

TEST_F(TagFields, AMistakeIsCopiedAndDescribed) {
  const HSTREAM h = Open("tone44.flac");
  ASSERT_NE(h, 0u);
  // The mistake sits at byte 15: %ARTI fills bytes 0 to 4, " - " 5 to 7, %TITLE 8 to 13 and a
  // space 14. Only %TITL is the field, so the E stays as text.
  EXPECT_STREQ(TAGS_Read(h, "%ARTI - %TITLE %IFV1(%ALBM"), "Fixture Artist - Stereo ToneE %IFV1(%ALBM");
  EXPECT_STREQ(TAGS_GetLastErrorDesc(), "format error: '%IFV1(' is never closed at byte 15");
  EXPECT_STREQ(TAGS_Read(h, "%ARTI"), "Fixture Artist");
  EXPECT_STREQ(TAGS_GetLastErrorDesc(), "ok");
}

}  // namespace
}  // namespace api_test
