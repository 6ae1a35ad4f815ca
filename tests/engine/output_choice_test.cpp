// AUDIO_ENGINE_OUTPUT settings and the outputs they name.
#include "engine/output/output_choice.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(OutputChoice, SettingsParseToTheirOutput) {
  const struct {
    const char* text;
    bool valid;
    OutputKind kind;
    const char* path;
  } cases[] = {
      {"", true, OutputKind::Auto, ""},
      {"system", true, OutputKind::System, ""},
      {"system:Headphones", true, OutputKind::System, "Headphones"},
      {"system:USB Audio: Analog Stereo", true, OutputKind::System, "USB Audio: Analog Stereo"},
      {"system:", false, OutputKind::Auto, ""},  // a name is needed after the colon
      {"silent", true, OutputKind::Silent, ""},
      {"wav:/tmp/out.wav", true, OutputKind::Wav, "/tmp/out.wav"},
      {"systems", false, OutputKind::Auto, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OutputChoice choice;
    ASSERT_EQ(OutputChoice::Parse(c.text, &choice), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.path, c.path);
  }
}

}  // namespace
}  // namespace engine
