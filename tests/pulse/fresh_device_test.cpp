// A song started at once on a device just opened, as a program that plays one song does: its very
// first frames are heard, however soon after the connection to the server the start comes.
#include "system_output_test.h"

namespace pulse_test {
namespace {

constexpr double kSampleTolerance = 3.0 / 32768.0;
constexpr double kSilence = 1.5 / 32768.0;

class FreshDevice : public SystemOutputTest {};

TEST_F(FreshDevice, SongStartedRightAfterTheOpenIsHeardWhole) {
  // The demo tune never repeats, so a start that lost a few frames cannot line up with itself further on.
  Stereo start = DecodeSong(Fixture("demo.wav"));
  // A quarter second holds the first buffers of the device, where a cut start shows.
  constexpr size_t kHeld = MonitorCapture::kRate / 4;
  ASSERT_GT(start.Frames(), kHeld);
  start.left.resize(kHeld);
  start.right.resize(kHeld);
  // Both name the same sink: moving between them closes SDL's audio and connects afresh, as a new
  // process does.
  const char* names[] = {"system:capture", "system"};
  int starts = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A start during which the server ran dry on the stream (SDL's thread late on a loaded machine) is
    // heard with the server's silence in it, and is played again, three times at most.
    size_t before = 0;
    Stereo heard;
    for (int attempt = 1;; ++attempt) {
      BASS_Free();
      Listen(0.05);  // what the last start queued has played out
      setenv("AUDIO_ENGINE_OUTPUT", names[starts++ % 2], 1);
      const int underruns = server.ClientUnderruns();
      before = monitor.Frames();
      ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << "error " << BASS_ErrorGetCode();
      const HSTREAM song = BASS_StreamCreateFile(0, Fixture("demo.wav").c_str(), 0, 0, 0);
      ASSERT_TRUE(BASS_ChannelPlay(song, 0)) << "error " << BASS_ErrorGetCode();
      heard = Listen(0.5);
      BASS_StreamFree(song);
      if (server.ClientUnderruns() == underruns || attempt == 3) break;
    }
    const size_t at = Align(heard, start, before);
    ASSERT_NE(at, std::string::npos) << "nothing heard";
    EXPECT_LT(Peak(heard, before, at), kSilence) << "a click before the song";
    EXPECT_LT(LargestDifference(heard, at, start), kSampleTolerance) << "the start was cut or has a gap";
  }
  setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
}

}  // namespace
}  // namespace pulse_test
