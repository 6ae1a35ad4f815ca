// Songs played by the module through the system output, as the sound server's monitor hears them:
// sample for sample the engine's own decode of the song, with clean silence around it.
#include <cmath>

#include "system_output_test.h"

namespace pulse_test {
namespace {

using namespace std::chrono_literals;

class SongsHeard : public SystemOutputTest, public ::testing::WithParamInterface<const char*> {};

// The server turns SDL's float into the sink's 16 bits (scaled by 32767/32768, rounded), and the
// reference is the decode rounded to 16 bits: two steps of a 16-bit sample apart at most.
constexpr double kSampleTolerance = 3.0 / 32768.0;
// Silence before and after the song: nothing above the sink's own rounding.
constexpr double kSilence = 1.5 / 32768.0;

TEST_P(SongsHeard, AsDecodedWithSilenceAround) {
  const char* song = GetParam();
  const Stereo reference = DecodeSong(Fixture(song));
  ASSERT_GT(reference.Frames(), 60000u);

  // The server plays silence where SDL's callback came too late for it (a loaded machine): such a play
  // tells nothing of what the engine rendered, and is played again, a few times at most.
  size_t before = 0;
  Stereo heard;
  for (int attempt = 1;; ++attempt) {
    const int underruns = server.ClientUnderruns();
    before = monitor.Frames();
    // A start heard within a few milliseconds leaves too little of the silence before it to tell a click.
    ASSERT_TRUE(monitor.WaitForMore(1024, 2000ms));
    NewChannel();
    std::u16string name = Utf16(Fixture(song));
    ASSERT_GT(channel->PlayFile(name.data(), 0, false, false), 1.0f);
    ASSERT_TRUE(Eventually([&] { return channel->GetChannelState() == 0.0f; })) << "the song never ended";
    heard = Listen(0.2);  // the tail through the server's buffers, and silence after it
    if (server.ClientUnderruns() == underruns || attempt == 3) break;
    std::this_thread::sleep_for(100ms);  // the echo of this play fades before the next starts
  }

  const size_t at = Align(heard, reference, before);
  ASSERT_NE(at, std::string::npos) << "nothing heard";
  ASSERT_GT(at, before + 256) << "the recording must hold silence before the song";
  // A gap, a repeated buffer, swapped channels or a wrong level all show here, as does a song cut
  // short (missing frames compare as silence).
  EXPECT_LT(LargestDifference(heard, at, reference), kSampleTolerance);
  EXPECT_LT(Peak(heard, before, at), kSilence) << "a click before the song";
  const size_t end = at + reference.Frames();
  ASSERT_GT(heard.Frames(), end + 2048);
  EXPECT_LT(Peak(heard, end, end + 2048), kSilence) << "a click or an echo after the song";
}

INSTANTIATE_TEST_SUITE_P(EachFormat, SongsHeard,
                         ::testing::Values("tone44.wav", "tone44.flac", "tone44.ogg", "tone44.mp3",
                                           "tone44.wma"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(name.find('.') + 1);
                         });

}  // namespace
}  // namespace pulse_test
