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

// The stream on the server is made at the first play, and again at the first play at another rate.
void PlaySong() {
  const std::string song = Fixture("tone44.wav");
  const HSTREAM h = BASS_StreamCreateFile(0, song.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
}

TEST_F(StreamName, TakenWhenTheDeviceOpens) {
  ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_STREAM_NAME, "Les Champs-Élysées"));
  BASS_Free();
  ASSERT_TRUE(BASS_Init(1, 48000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  EXPECT_EQ(SinkInputNames(), "") << "a stream on the server before anything played";
  PlaySong();
  EXPECT_NE(SinkInputNames().find("Les Champs-Élysées"), std::string::npos) << SinkInputNames();
  EXPECT_FALSE(BASS_SetConfigPtr(0x12345, "x"));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  BASS_SetConfigPtr(BASS_CONFIG_STREAM_NAME, nullptr);
  BASS_Free();
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  PlaySong();
  EXPECT_EQ(SinkInputNames().find("Les Champs-Élysées"), std::string::npos) << SinkInputNames();
}

}  // namespace
}  // namespace pulse_test
