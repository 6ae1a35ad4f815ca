// Transport controls on the current stream, against the recording audio library.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Checks which library calls each transport control makes, in what order and with which arguments.
// SetUp gives the channel stream 42, a ten second song and a started engine; a test then works one
// control and compares the recorder's log with the expected text. Looping tests call
// ChannelTest::SetUp again to empty that log, which leaves the channel's stream, length and engine
// flag as they were.
class TransportTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    channel.currentStream = 42;
    channel.songLength = 10.0f;
    channel.initialized = true;
  }

  // The controls never touch the channel's members or write a line.
  void ExpectChannelUntouched() {
    EXPECT_EQ(channel.currentStream, 42u);
    EXPECT_EQ(channel.songLength, 10.0f);
    EXPECT_TRUE(channel.initialized);
    EXPECT_EQ(Lines(), Strings{});
  }
};

TEST_F(TransportTest, StopFreesTheStreamButKeepsItsHandle) {
  channel.Stop();
  channel.Stop();
  // The second Stop sends the same free again, because the first leaves 42 in currentStream. The
  // extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(Calls(), (Strings{"BASS_StreamFree(42)", "BASS_StreamFree(42)"}));
  ExpectChannelUntouched();
}

class OwnFreeing : public Zop_BASS {
 public:
  // Does not call the base version, so a library free in the log could only come from Stop going
  // round the override.
  void FreeCurrentStream() override { ++frees; }
  int frees = 0;
};

TEST_F(TransportTest, StopReachesAnOverriddenFree) {
  OwnFreeing derived;
  derived.currentStream = 42;
  derived.Stop();
  EXPECT_EQ(derived.frees, 1);
  EXPECT_EQ(Calls(), Strings{});
}

TEST_F(TransportTest, PauseAndResumeSayTrueEvenWhenRefused) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    ChannelTest::SetUp();
    if (refused) {
      recorder::SetDefault("BASS_ChannelPause", recorder::Fails(0, BASS_ERROR_NOPLAY));
      recorder::SetDefault("BASS_ChannelPlay", recorder::Fails(0, BASS_ERROR_HANDLE));
    }
    // Neither result depends on the library's answer: with both calls scripted to fail, Pause and
    // Resume still return true and log no error line.
    EXPECT_TRUE(channel.Pause());
    EXPECT_TRUE(channel.Resume());
    EXPECT_EQ(Calls(), (Strings{"BASS_ChannelPause(42)", "BASS_ChannelPlay(42, 0)"}));
    ExpectChannelUntouched();
  }
}

TEST_F(TransportTest, PositionNeedsAStartedEngine) {
  channel.initialized = false;
  EXPECT_EQ(channel.GetPosition(), 0.0f);
  EXPECT_EQ(AllCalls(), Strings{});

  channel.initialized = true;
  recorder::Queue("BASS_ChannelGetPosition", recorder::Returns(352800));
  recorder::Outcome seconds;
  seconds.real = 2.000000059604645;  // not a float: the result is narrowed
  recorder::Queue("BASS_ChannelBytes2Seconds", seconds);
  // Floats just above 2 lie about 2.4e-7 apart, so this value, some 6e-8 above 2, comes back as
  // exactly 2.0f.
  EXPECT_EQ(channel.GetPosition(), static_cast<float>(2.000000059604645));
  EXPECT_EQ(Calls(), (Strings{"BASS_ChannelGetPosition(42, 0)", "BASS_ChannelBytes2Seconds(42, 352800)"}));
  ExpectChannelUntouched();
}

TEST_F(TransportTest, SeekGoesNoFurtherThanTheSongLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    float length;
    float seconds;
    const char* converted;  // null: no seek
  };
  // A seek needs seconds <= length to be true: 10.0 against 10.0 passes, the next float up does
  // not, and a comparison with NaN is false on either side. There is no lower bound, so -1.5 goes
  // through as it is.
  const Case cases[] = {
      {"to the end", 10.0f, 10.0f, "10"},
      {"just past the end", 10.0f, std::nextafter(10.0f, 11.0f), nullptr},
      {"far past the end", 10.0f, 1e30f, nullptr},
      {"start", 10.0f, 0.0f, "0"},
      {"negative", 10.0f, -1.5f, "-1.5"},
      {"widened exactly", 10.0f, 0.1f, "0.10000000149011612"},
      {"not a number", 10.0f, nan, nullptr},
      {"length not a number", nan, 1.0f, nullptr},
      {"infinite length", std::numeric_limits<float>::infinity(), 1e30f, "1.0000000150474662e+30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChannelTest::SetUp();
    recorder::SetDefault("BASS_ChannelSeconds2Bytes", recorder::Returns(123456));
    channel.songLength = c.length;

    channel.SetPosition(c.seconds);

    Strings expected;
    if (c.converted != nullptr) {
      expected = {std::string("BASS_ChannelSeconds2Bytes(42, ") + c.converted + ")",
                  "BASS_ChannelSetPosition(42, 123456, 0)"};
    }
    EXPECT_EQ(AllCalls(), expected);
    EXPECT_EQ(Lines(), Strings{});
  }
}

TEST_F(TransportTest, SeekIgnoresTheEngineFlag) {
  channel.initialized = false;
  channel.SetPosition(1.0f);
  // Unlike GetPosition, the seek goes ahead with the flag off. This test scripts no answer for the
  // conversion, which gives 0, and that becomes the target.
  EXPECT_EQ(Calls(), (Strings{"BASS_ChannelSeconds2Bytes(42, 1)", "BASS_ChannelSetPosition(42, 0, 0)"}));
}

TEST_F(TransportTest, StateIsTheLibrarysActivityValue) {
  for (uint32_t state : {BASS_ACTIVE_STOPPED, BASS_ACTIVE_PLAYING, BASS_ACTIVE_STALLED, BASS_ACTIVE_PAUSED}) {
    SCOPED_TRACE(state);
    ChannelTest::SetUp();
    recorder::Queue("BASS_ChannelIsActive", recorder::Returns(state));
    EXPECT_EQ(channel.GetChannelState(), static_cast<float>(state));
    EXPECT_EQ(Calls(), Strings{"BASS_ChannelIsActive(42)"});
    ExpectChannelUntouched();
  }
}

TEST_F(TransportTest, VolumeSlidesOver200Milliseconds) {
  struct Case {
    float volume;
    const char* rendered;
  };
  // Nothing is clamped: 3.25 and -1 reach the library as given.
  const Case cases[] = {{0.0f, "0"}, {0.5f, "0.5"}, {1.0f, "1"}, {3.25f, "3.25"}, {-1.0f, "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rendered);
    ChannelTest::SetUp();
    channel.SetVolume(c.volume);
    EXPECT_EQ(Calls(), Strings{std::string("BASS_ChannelSlideAttribute(42, 2, ") + c.rendered + ", 200)"});
    ExpectChannelUntouched();
  }
}

}  // namespace
