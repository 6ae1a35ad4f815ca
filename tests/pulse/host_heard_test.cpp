// The host program as a listener hears it on the sound server.
#include <cstdlib>
#include <string>

#include "system_output_test.h"

namespace pulse_test {
namespace {

class HostHeard : public SystemOutputTest {};

// Two steps of a 16-bit sample: the server's rounding of the engine's float.
constexpr double kSampleTolerance = 3.0 / 32768.0;

// The channel reads a song as stopped once its last frame is mixed, while the output still holds its
// tail: a program that shut the engine down then would cut the end of the last song off.
TEST_F(HostHeard, LastSongIsHeardToItsLastFrameBeforeTheProgramExits) {
  const Stereo reference = DecodeSong(Fixture("tone44.wav"));
  size_t before = 0;
  Stereo heard;
  // A play the server had to fill with silence (a loaded machine) tells nothing; it is played again.
  for (int attempt = 1;; ++attempt) {
    const int underruns = server.ClientUnderruns();
    before = monitor.Frames();
    ASSERT_EQ(
        std::system(
            ("'" HOST_PROGRAM_PATH "' '" + Fixture("tone44.wav") + "' >/dev/null 2>&1 </dev/null").c_str()),
        0);
    heard = Listen(0.2);
    if (server.ClientUnderruns() == underruns || attempt == 3) break;
  }
  const size_t at = Align(heard, reference, before);
  ASSERT_NE(at, std::string::npos) << "the song was not heard";
  EXPECT_LT(LargestDifference(heard, at, reference), kSampleTolerance);
}

}  // namespace
}  // namespace pulse_test
