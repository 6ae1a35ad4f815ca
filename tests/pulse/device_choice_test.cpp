// Device 1 on an output device chosen by the name SDL reports or the server's sink name: a second null sink
// stands for a headset beside the speakers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system_output_test.h"

namespace pulse_test {
namespace {

using namespace std::chrono_literals;

class DeviceChoice : public SystemOutputTest {
 protected:
  void SetUp() override {
    SystemOutputTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FILE* load = popen(
        "pactl load-module module-null-sink sink_name=other "
        "sink_properties=device.description=Headphones",
        "r");
    ASSERT_NE(load, nullptr);
    char index[32] = "";
    ASSERT_NE(std::fgets(index, sizeof index, load), nullptr);
    pclose(load);
    sinkModule = std::atoi(index);
    ASSERT_TRUE(headphones.Start());
  }
  void TearDown() override {
    headphones.Stop();
    if (sinkModule >= 0) std::system(("pactl unload-module " + std::to_string(sinkModule)).c_str());
    BASS_Free();
    setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
    SystemOutputTest::TearDown();
  }

  // Plays the tone on device 1 as AUDIO_ENGINE_OUTPUT chooses it and says where it was heard.
  void PlayOn(const char* setting, bool* onSpeakers, bool* onHeadphones) {
    BASS_Free();
    setenv("AUDIO_ENGINE_OUTPUT", setting, 1);
    // What the last device still held plays out first.
    Listen(0.1);
    headphones.WaitForMore(MonitorCapture::kRate / 10, 2000ms);
    const size_t speakersFrom = monitor.Frames(), headphonesFrom = headphones.Frames();
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << setting << ": error " << BASS_ErrorGetCode();
    const HSTREAM tone = BASS_StreamCreateFile(0, Fixture("tone44.wav").c_str(), 0, 0, 0);
    ASSERT_TRUE(BASS_ChannelPlay(tone, 0));
    std::this_thread::sleep_for(300ms);
    const Stereo speakers = Listen(0.1), heard = ToStereo(headphones.Samples());
    *onSpeakers = FirstSound(speakers, speakersFrom) < speakers.Frames();
    *onHeadphones = FirstSound(heard, headphonesFrom) < heard.Frames();
  }

  MonitorCapture headphones{"other"};
  int sinkModule = -1;
};

TEST_F(DeviceChoice, NamedDevicePlaysAndTheOthersStaySilent) {
  const struct {
    const char* setting;
    bool speakers, headphones;
  } cases[] = {
      {"system:Headphones", false, true},
      {"system:Null Output", true, false},
      // The server's sink names, which SDL does not list: each opens the device of that sink's description.
      {"system:other", false, true},
      {"system:capture", true, false},
      {"system", true, false},  // the default device: the server's default sink
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    bool speakers = false, phones = false;
    PlayOn(c.setting, &speakers, &phones);
    EXPECT_EQ(speakers, c.speakers);
    EXPECT_EQ(phones, c.headphones);
  }
}

TEST_F(DeviceChoice, HostProgramListsTheNamesTheSettingTakes) {
  std::string out;
  FILE* program = popen("'" HOST_PROGRAM_PATH "' --devices", "r");
  ASSERT_NE(program, nullptr);
  char line[512];
  while (std::fgets(line, sizeof line, program)) out += line;
  EXPECT_EQ(pclose(program), 0);
  // Each by its description, which SDL lists, and the sink name that the server's own tools show.
  EXPECT_EQ(out,
            "sound output devices (pulseaudio): description [sink name]\n"
            "  Null Output   [capture]   (default)\n  Headphones   [other]\n");
}

TEST_F(DeviceChoice, UnknownNameFailsWithTheDeviceError) {
  BASS_Free();
  setenv("AUDIO_ENGINE_OUTPUT", "system:No Such Device", 1);
  EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  // The default device is still there for the next start.
  setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
  EXPECT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << "error " << BASS_ErrorGetCode();
}

}  // namespace
}  // namespace pulse_test
