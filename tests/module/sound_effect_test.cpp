// One-shot sound effects: how the attributes read from the new stream are scaled and set again.
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

// Describes a successful attribute read: the call returns 1 and the value goes out through the
// pointer argument.
recorder::Outcome Reads(float value) {
  recorder::Outcome outcome = recorder::Returns(1);
  outcome.attribute = value;
  return outcome;
}

class SoundEffectTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    WithEarlierSong(true);
  }
  // Queued outcomes are used up in order, so these three must match the order in which the effect
  // reads its attributes: frequency, volume, pan.
  void ScriptAttributes(float frequency, float volume, float pan) {
    recorder::Queue("BASS_ChannelGetAttribute", Reads(frequency));
    recorder::Queue("BASS_ChannelGetAttribute", Reads(volume));
    recorder::Queue("BASS_ChannelGetAttribute", Reads(pan));
  }
  // The three values set on the effect's stream, in the order they were set.
  static std::vector<std::string> ValuesSet() {
    // args[0] is the stream handle, args[1] the attribute number and args[2] the value, so setting
    // the frequency to 44100 gives "1=44100".
    std::vector<std::string> values;
    for (const recorder::Call& call : recorder::Calls()) {
      if (call.name == "BASS_ChannelSetAttribute") values.push_back(call.args[1] + "=" + call.args[2]);
    }
    return values;
  }
  char sound[64] = {};
};

TEST_F(SoundEffectTest, ReadsThenSetsTheAttributesAndPlaysFromTheStartWithoutLines) {
  // Without a script the reads would leave zeros, and the values set afterwards would show
  // nothing.
  ScriptAttributes(44100.0f, 1.0f, 0.0f);
  channel.PlayBuffer_SoundEffect(sound, 1234, 1.0f, 1.0f);

  // All three reads come before the first setting, and the play comes last, so the effect is never
  // heard unscaled. No length is measured, in contrast to a song start.
  const std::vector<std::string> expected = {
      "BASS_StreamCreateFile(1, " + recorder::Ptr(sound) + ", 0, 1234, 0x40000)",
      "BASS_ChannelGetAttribute(101, 1, out)",
      "BASS_ChannelGetAttribute(101, 2, out)",
      "BASS_ChannelGetAttribute(101, 3, out)",
      "BASS_ChannelSetAttribute(101, 1, 44100)",
      "BASS_ChannelSetAttribute(101, 2, 1)",
      "BASS_ChannelSetAttribute(101, 3, 0)",
      "BASS_ChannelPlay(101, 1)",
  };
  // AllCalls would also show a read of the error code, so this proves that a successful effect
  // makes none.
  EXPECT_EQ(AllCalls(), expected);
  EXPECT_TRUE(Lines().empty());
  // The effect lives beside the current song.
  EXPECT_EQ(channel.currentStream, 77u);
  EXPECT_EQ(channel.songLength, 12.5f);
}

TEST_F(SoundEffectTest, TheWholeLengthReachesTheLibraryAsSixtyFourBits) {
  // The largest 32-bit length has to stay 4294967295; passing through a signed type would turn it
  // into a huge 64-bit number.
  channel.PlayBuffer_SoundEffect(sound, 0xFFFFFFFF, 1.0f, 1.0f);
  EXPECT_EQ(Calls().front(),
            "BASS_StreamCreateFile(1, " + recorder::Ptr(sound) + ", 0, 4294967295, 0x40000)");
}

struct ScalingCase {
  const char* name;
  float frequency, volume, pan;  // as read from the new stream
  float volumeFactor, speedFactor;
  std::vector<std::string> set;  // attribute=value, in the order set
};
// GoogleTest finds this overload through the parameter's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.name; }

class SoundEffectScaling : public SoundEffectTest, public ::testing::WithParamInterface<ScalingCase> {};

// Each value read is cut to its whole part first, then frequency is multiplied by the speed factor
// and volume by the volume factor. Pan is cut as well but takes no factor.
TEST_P(SoundEffectScaling, SetsTheWholeAttributesTimesTheFactors) {
  const ScalingCase& c = GetParam();
  ScriptAttributes(c.frequency, c.volume, c.pan);
  channel.PlayBuffer_SoundEffect(sound, 100, c.volumeFactor, c.speedFactor);
  EXPECT_EQ(ValuesSet(), c.set);
}

// The order of the steps shows in the numbers. 44100.75 is cut to 44100 and halved to 22050, not
// 22050.375; a volume of 3.5 becomes 3 and then 1.5; 0.99 becomes 0, so a factor of 2 cannot bring
// it back. A volume of -2 wraps to 4294967294, which float cannot hold exactly and rounds to
// 4294967296. Pan stays signed, so -1 survives.
INSTANTIATE_TEST_SUITE_P(
    Factors, SoundEffectScaling,
    ::testing::Values(
        ScalingCase{"Unscaled", 44100, 1, 0, 1.0f, 1.0f, {"1=44100", "2=1", "3=0"}},
        ScalingCase{"HalfSpeedHalfVolume", 44100, 1, 0, 0.5f, 0.5f, {"1=22050", "2=0.5", "3=0"}},
        ScalingCase{"DoubleSpeedDoubleVolume", 44100, 1, 0, 2.0f, 2.0f, {"1=88200", "2=2", "3=0"}},
        ScalingCase{"ZeroFactorsStillSet", 44100, 1, 0, 0.0f, 0.0f, {"1=0", "2=0", "3=0"}},
        ScalingCase{
            "NegativeFactorsPassThrough", 44100, 1, 1, -0.25f, -3.0f, {"1=-132300", "2=-0.25", "3=1"}},
        ScalingCase{"LargeFactorPassesThrough", 48000, 1, 0, 1.0f, 1e30f, {"1=4.8e+34", "2=1", "3=0"}},
        // Only the whole part of each value read is kept, before the factor applies.
        ScalingCase{
            "FractionalFrequencyLosesItsFraction", 44100.75f, 1, 0, 1.0f, 0.5f, {"1=22050", "2=1", "3=0"}},
        ScalingCase{"VolumeBelowOneIsSilent", 22050, 0.99f, 0, 2.0f, 1.0f, {"1=22050", "2=0", "3=0"}},
        ScalingCase{"PanInsideTheCentreIsCentred", 22050, 1, -0.75f, 1.0f, 1.0f, {"1=22050", "2=1", "3=0"}},
        ScalingCase{"FullLeftPanIsKept", 22050, 1, -1.0f, 1.0f, 1.0f, {"1=22050", "2=1", "3=-1"}},
        ScalingCase{"PanTruncatesTowardZero", 22050, 1, 0.999f, 1.0f, 1.0f, {"1=22050", "2=1", "3=0"}},
        ScalingCase{"WholeVolumeAboveOne", 22050, 3.5f, 0, 0.5f, 1.0f, {"1=22050", "2=1.5", "3=0"}},
        // Frequency and volume are taken as unsigned: a negative whole volume wraps round.
        ScalingCase{
            "NegativeVolumeIsTakenUnsigned", 22050, -2.0f, 0, 1.0f, 1.0f, {"1=22050", "2=4294967296", "3=0"}},
        ScalingCase{
            "NegativeFractionalVolumeIsZero", 22050, -0.5f, 0, 1.0f, 1.0f, {"1=22050", "2=0", "3=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundEffectTest, AnAttributeThatCannotBeReadCountsAsZero) {
  // Only the frequency read fails. It counts as 0, and 0 times the speed factor 2 is still 0,
  // while volume and pan go on with the values they read.
  recorder::Queue("BASS_ChannelGetAttribute", recorder::Returns(0));
  recorder::Queue("BASS_ChannelGetAttribute", Reads(1.0f));
  recorder::Queue("BASS_ChannelGetAttribute", Reads(-1.0f));
  channel.PlayBuffer_SoundEffect(sound, 100, 1.0f, 2.0f);
  EXPECT_EQ(ValuesSet(), (std::vector<std::string>{"1=0", "2=1", "3=-1"}));
}

struct EngineCase {
  const char* name;
  bool initialized;
  bool startFails;
  // The calls expected ahead of the stream creation; empty when the engine counts as running
  // already.
  std::vector<std::string> leadingCalls;
  bool initializedAfter;
};
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class SoundEffectEngine : public SoundEffectTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(SoundEffectEngine, StartsTheEngineOnlyWhenTheFlagIsClear) {
  const EngineCase& c = GetParam();
  // Overrides the flag after SetUp has put the earlier song in place, so each row decides it for
  // itself.
  channel.initialized = c.initialized;
  if (c.startFails) recorder::Queue("BASS_Init", recorder::Fails(0, BASS_ERROR_DEVICE));
  channel.PlayBuffer_SoundEffect(sound, 100, 1.0f, 1.0f);

  std::vector<std::string> expected = c.leadingCalls;
  expected.push_back("BASS_StreamCreateFile(1, " + recorder::Ptr(sound) + ", 0, 100, 0x40000)");
  const std::vector<std::string> calls = Calls();
  // Guards the range below: begin() + expected.size() would run past the end if fewer calls had
  // been made.
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
  // Whatever the start did, the effect still plays.
  EXPECT_EQ(calls.back(), "BASS_ChannelPlay(101, 1)");
  EXPECT_EQ(channel.initialized, c.initializedAfter);
}

// In the last row the failed BASS_Init ends the engine start before the plugins and the flag stays
// false, yet the stream creation still follows.
INSTANTIATE_TEST_SUITE_P(Flag, SoundEffectEngine,
                         ::testing::Values(EngineCase{"Set", true, false, {}, true},
                                           EngineCase{"Clear",
                                                      false,
                                                      false,
                                                      {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)",
                                                       "BASS_PluginLoad(\"bassflac.dll\", 0)",
                                                       "BASS_PluginLoad(\"basswma.dll\", 0)"},
                                                      true},
                                           EngineCase{"ClearAndTheStartFails",
                                                      false,
                                                      true,
                                                      {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)"},
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundEffectTest, StartsTheEngineThroughTheObjectsOwnOperation) {
  // A newly made object has its flag clear, so the first effect has to start the engine, and the
  // count shows that it goes through the overridable operation.
  CountingEngineStarts counting(CountingEngineStarts::Start::Real);
  counting.PlayBuffer_SoundEffect(sound, 100, 1.0f, 1.0f);
  EXPECT_EQ(counting.starts, 1);
}

struct FailureCase {
  const char* name;
  const char* failingCall;
  int32_t code;
  std::vector<std::string> lines;
  // An empty list means that the failed creation was the last library call apart from error reads.
  std::vector<std::string> calls;  // after the creation
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SoundEffectFailure : public SoundEffectTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SoundEffectFailure, ReportsAndKeepsTheFlag) {
  const FailureCase& c = GetParam();
  // The failure is queued for the named call alone, so the steps before it succeed as usual.
  recorder::Queue(c.failingCall, recorder::Fails(0, c.code));
  channel.PlayBuffer_SoundEffect(sound, 100, 1.0f, 1.0f);

  EXPECT_EQ(Lines(), c.lines);
  std::vector<std::string> expected = {"BASS_StreamCreateFile(1, " + recorder::Ptr(sound) +
                                       ", 0, 100, 0x40000)"};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(Calls(), expected);
  // An effect that fails says nothing about the engine, so the flag stays set and the next effect
  // will not restart it.
  EXPECT_TRUE(channel.initialized);
  EXPECT_EQ(channel.currentStream, 77u);
}

// In the second case the attribute reads are not scripted, so all three values come back as 0 and
// are set as 0 before the play. The play is the last entry, which shows that nothing is done to
// the stream after it fails. The code lines are 41 for BASS_ERROR_FILEFORM and 9 for
// BASS_ERROR_START.
INSTANTIATE_TEST_SUITE_P(
    Paths, SoundEffectFailure,
    ::testing::Values(
        // Nothing is done to a stream that does not exist.
        FailureCase{"NotCreated",
                    "BASS_StreamCreateFile",
                    BASS_ERROR_FILEFORM,
                    {"status: failed to play sound effect buffer", "error: 41"},
                    {}},
        // The stream that does not play is not freed either.
        FailureCase{"NotPlaying",
                    "BASS_ChannelPlay",
                    BASS_ERROR_START,
                    {"error: failed BASS_ChannelPlay for buffered sound effect, error:", "error: 9"},
                    {"BASS_ChannelGetAttribute(101, 1, out)", "BASS_ChannelGetAttribute(101, 2, out)",
                     "BASS_ChannelGetAttribute(101, 3, out)", "BASS_ChannelSetAttribute(101, 1, 0)",
                     "BASS_ChannelSetAttribute(101, 2, 0)", "BASS_ChannelSetAttribute(101, 3, 0)",
                     "BASS_ChannelPlay(101, 1)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
