// The sound server going away while a song plays, and coming back.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "system_output_test.h"

namespace pulse_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DeviceLoss : public SystemOutputTest {};

// Runs `call` and says how long it took: a call that waits on a device that is gone never returns.
template <typename Call>
double SecondsFor(Call call) {
  const auto from = Clock::now();
  call();
  return std::chrono::duration<double>(Clock::now() - from).count();
}

TEST_F(DeviceLoss, SongGoesOnSilentlyThenStartFailsUntilTheServerIsBack) {
  const Stereo reference = DecodeSong(Fixture("tone44.wav"));
  NewChannel();
  const size_t before = monitor.Frames();
  std::u16string song = Utf16(Fixture("long.wav"));
  ASSERT_GT(channel->PlayFile(song.data(), 0, false, false), 500.0f);
  const Stereo playing = Listen(0.2);
  ASSERT_LT(FirstSound(playing, before), playing.Frames()) << "the song was not heard before the loss";

  monitor.Stop();
  server.Kill();
  // The song goes on in real time on the silent output once the engine has noticed; every transport
  // call returns at once meanwhile.
  const HSTREAM stream = channel->currentStream;
  auto seconds = [&] {
    return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
  };
  std::this_thread::sleep_for(100ms);
  const double first = seconds();
  const auto firstAt = Clock::now();
  std::this_thread::sleep_for(300ms);
  const double moved = seconds() - first;
  const double wall = std::chrono::duration<double>(Clock::now() - firstAt).count();
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  EXPECT_GT(moved, 0.2) << "the song stalled with its device";
  EXPECT_LT(moved, wall + 0.03) << "the song ran ahead of real time";
  EXPECT_LT(SecondsFor([&] { channel->Pause(); }), 0.5);
  EXPECT_LT(SecondsFor([&] { channel->Resume(); }), 0.5);
  EXPECT_LT(SecondsFor([&] { channel->SetPosition(100.0f); }), 0.5);
  EXPECT_LT(SecondsFor([&] { channel->GetLevels(); }), 0.5);
  EXPECT_LT(SecondsFor([&] { channel->Stop(); }), 0.5);
  EXPECT_LT(SecondsFor([&] {
              delete channel;
              channel = nullptr;
            }),
            0.5);

  // No server, no device 1; asking again finds it still missing rather than a stale device.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  }

  std::string whyNot;
  ASSERT_TRUE(server.Start(&whyNot)) << whyNot;
  ASSERT_TRUE(monitor.Start());
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << "error " << BASS_ErrorGetCode();
  const size_t back = monitor.Frames();
  const HSTREAM again = BASS_StreamCreateFile(0, Fixture("tone44.wav").c_str(), 0, 0, 0);
  ASSERT_TRUE(BASS_ChannelPlay(again, 0));
  ASSERT_TRUE(Eventually([&] { return BASS_ChannelIsActive(again) == BASS_ACTIVE_STOPPED; }));
  const Stereo heard = Listen(0.2);
  const size_t at = Align(heard, reference, back);
  ASSERT_NE(at, std::string::npos) << "nothing heard after the server came back";
  EXPECT_LT(LargestDifference(heard, at, reference), 3.0 / 32768.0);
}

// The host program as a listener meets it: a notice when the server goes, and the next song of the
// playlist on the server that came back.
TEST_F(DeviceLoss, HostProgramSaysSoAndPlaysTheNextSongOnTheServerBack) {
  const Stereo reference = DecodeSong(Fixture("tone44.wav"));
  const std::string out = server.Dir() + "/host.out";
  const size_t before = monitor.Frames();
  int status = -1;
  std::thread host([&] {
    status = std::system(("'" HOST_PROGRAM_PATH "' --seconds 1.5 '" + Fixture("long.wav") + "' '" +
                          Fixture("tone44.wav") + "' >'" + out + "' 2>&1 </dev/null")
                             .c_str());
  });
  const Stereo playing = Listen(0.3);
  const bool heard = FirstSound(playing, before) < playing.Frames();
  monitor.Stop();
  server.Kill();
  std::this_thread::sleep_for(200ms);
  std::string whyNot;
  const bool back = server.Start(&whyNot) && monitor.Start();
  host.join();
  ASSERT_TRUE(heard) << "the first song was not heard before the loss";
  ASSERT_TRUE(back) << whyNot;
  std::ifstream in(out);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("quillfern-host: the sound device failed: "), std::string::npos) << said;
  EXPECT_NE(said.find("[2/2] playing"), std::string::npos) << said;
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  const Stereo again = ToStereo(monitor.Samples());
  EXPECT_NE(Align(again, reference, 0), std::string::npos)
      << "the next song was not heard on the server back";
}

}  // namespace
}  // namespace pulse_test
