// CUE sheets that libcue parses but that describe no usable disc, beside the fixture images' files: each
// is refused with a reason that names the statement at fault.
#include <gtest/gtest.h>

#include <string>

#include "engine/cd/disc_image.h"

namespace engine::cd {
namespace {

TEST(CueSheet, SheetsThatDescribeNoUsableDisc) {
  const struct {
    const char* sheet;
    const char* problem;
  } cases[] = {
      {"FILE \"single.bin\" WAVY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", "unknown FILE type WAVY"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 00 00:02:00\n  INDEX 01 00:01:00\n",
       "track 1: INDEX 00 after INDEX 01"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n  INDEX 01 "
       "00:01:00\n",
       "track 3: track numbers must count up by one"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 "
       "00:00:00\n",
       "track 2: index times out of order"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:02:00\n TRACK 02 AUDIO\n  INDEX 00 "
       "00:01:00\n"
       "  INDEX 01 00:03:00\n",
       "track 2: index times out of order"},  // its pregap would start inside track 1
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:12:00\n",
       "track 1: INDEX 01 is past the end of FILE \"single.bin\""},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  PREGAP 99:59:00\n  INDEX 01 00:00:00\n",
       "the disc is longer than a CD holds"},
      {"FILE \"split3.raw\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
       "FILE \"split3.raw\" is missing or not a readable WAVE file"},
      {"\n \n", "the CUE sheet is empty"},
  };
  for (const auto& c : cases) {
    DiscImage image;
    std::string problem;
    EXPECT_EQ(LoadCueText(c.sheet, FIXTURE_DIR "/cd", &image, &problem), Error::NoCd) << c.sheet;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.sheet << "\n" << problem;
  }
}

}  // namespace
}  // namespace engine::cd
