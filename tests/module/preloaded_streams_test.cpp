// Streams opened now and started later by the caller, beside the current song.
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

class PreloadedStreamTest : public ChannelTest {
 protected:
  // The base set-up has to run first, so that the earlier song is put in place on top of a fresh
  // fixture.
  void SetUp() override {
    ChannelTest::SetUp();
    WithEarlierSong(false);
  }
  // 77 and 12.5 are the handle and length that WithEarlierSong leaves. A preloaded stream belongs
  // to the caller, so none of its operations may replace either of them.
  void ExpectCurrentSongUntouched() const {
    EXPECT_EQ(channel.currentStream, 77u);
    EXPECT_EQ(channel.songLength, 12.5f);
  }
};

TEST_F(PreloadedStreamTest, OpensAnEightBitNameStoppedWithoutStartingTheEngine) {
  char name[] = "jingle.ogg";
  // 333 differs from the current song's 77, so returning the wrong handle would show.
  recorder::Queue("BASS_StreamCreateFile", recorder::Returns(333));
  // A clear flag does not matter here: the engine is used as it is found.
  channel.initialized = false;

  EXPECT_EQ(channel.CreateStreamFromFile(name), 333u);
  // AllCalls also lists reads of the library's error code, which Calls leaves out. A single entry
  // therefore proves both that the engine was not started and that no error was read after a
  // success.
  EXPECT_EQ(AllCalls(),
            (std::vector<std::string>{"BASS_StreamCreateFile(0, " + recorder::Ptr(name) + ", 0, 0, 0)"}));
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(channel.initialized);
  ExpectCurrentSongUntouched();
}

TEST_F(PreloadedStreamTest, AStreamThatCannotBeOpenedIsReportedAndGivesZero) {
  char name[] = "missing.ogg";
  recorder::Queue("BASS_StreamCreateFile", recorder::Fails(0, BASS_ERROR_FILEOPEN));

  EXPECT_EQ(channel.CreateStreamFromFile(name), 0u);
  // A report is two lines, the text and then the code, here 2 for BASS_ERROR_FILEOPEN.
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"status: failed to create stream from file with Error: ", "error: 2"}));
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"BASS_StreamCreateFile(0, " + recorder::Ptr(name) + ", 0, 0, 0)"}));
  ExpectCurrentSongUntouched();
}

TEST_F(PreloadedStreamTest, PlaysFromTheBeginningEveryTime) {
  // With the flag clear, an operation that started the engine on demand would add calls in front
  // of the first play.
  channel.initialized = false;
  channel.PlayLoadedStream(333);
  channel.PlayLoadedStream(333);

  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_ChannelPlay(333, 1)", "BASS_ChannelPlay(333, 1)"}));
  EXPECT_TRUE(Lines().empty());
  ExpectCurrentSongUntouched();
}

TEST_F(PreloadedStreamTest, AStreamTheLibraryRefusesToPlayIsReported) {
  recorder::Queue("BASS_ChannelPlay", recorder::Fails(0, BASS_ERROR_HANDLE));
  // Zero is what CreateStreamFromFile gives on failure. It is passed on to the library unchecked,
  // and the library's refusal is what produces the report.
  channel.PlayLoadedStream(0);

  EXPECT_EQ(Calls(), (std::vector<std::string>{"BASS_ChannelPlay(0, 1)"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"error: PlayLoadedStream failed BASS_ChannelPlay, error:",
                                               "error: 5"}));
  ExpectCurrentSongUntouched();
}

TEST_F(PreloadedStreamTest, SetsFrequencyVolumeAndPanUnscaledInThisOrder) {
  // Attribute 1 is the frequency, 2 the volume and 3 the pan. The volume of -3 arrives as -3, so
  // nothing is clamped or scaled on the way.
  channel.StreamSetAtrributes(333, 48000, -3, 1);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_ChannelSetAttribute(333, 1, 48000)",
                                                  "BASS_ChannelSetAttribute(333, 2, -3)",
                                                  "BASS_ChannelSetAttribute(333, 3, 1)"}));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(PreloadedStreamTest, EveryAttributeIsSetEvenWhenEachIsRefused) {
  // A default outcome answers every call, whereas a queued one is used up by a single call; all
  // three settings must fail here. AllCalls shows no error code being read either, so the refusals
  // go unreported.
  recorder::SetDefault("BASS_ChannelSetAttribute", recorder::Fails(0, BASS_ERROR_ILLPARAM));
  // Uses the current song's own handle, to show that changing its attributes leaves the stored
  // stream and length as they were.
  channel.StreamSetAtrributes(77, 0, 0, -1);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_ChannelSetAttribute(77, 1, 0)",
                                                  "BASS_ChannelSetAttribute(77, 2, 0)",
                                                  "BASS_ChannelSetAttribute(77, 3, -1)"}));
  EXPECT_TRUE(Lines().empty());
  ExpectCurrentSongUntouched();
}

}  // namespace
