// The engine's stream on the sound server carries the name the caller gives it.
#include <cstdio>
#include <cstring>
#include <string>

#include "system_output_test.h"

namespace pulse_test {
namespace {

class StreamName : public SystemOutputTest {};

std::string SinkInputNames() {
  std::string out;
  FILE* list = popen("pactl list sink-inputs", "r");
  if (!list) return out;
  char line[512];
  while (std::fgets(line, sizeof line, list))
    if (std::strstr(line, "media.name")) out += line;
  pclose(list);
  return out;
}

TEST_F(StreamName, TakenWhenTheDeviceOpens) {
  ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_STREAM_NAME, "Les Champs-Élysées"));
  BASS_Free();
  // Another rate opens the device again.
  ASSERT_TRUE(BASS_Init(1, 48000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  EXPECT_NE(SinkInputNames().find("Les Champs-Élysées"), std::string::npos) << SinkInputNames();
  EXPECT_FALSE(BASS_SetConfigPtr(0x12345, "x"));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  BASS_SetConfigPtr(BASS_CONFIG_STREAM_NAME, nullptr);
  BASS_Free();
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  EXPECT_EQ(SinkInputNames().find("Les Champs-Élysées"), std::string::npos) << SinkInputNames();
}

}  // namespace
}  // namespace pulse_test
