// Song length pre-calculation: which song operation it hands the source to, and what it keeps.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Stands in for the song operations and writes down how each was reached.
class RecordingSongs : public Zop_BASS {
 public:
  // std::to_string has no overload for bool, so each flag is promoted to int and recorded as 0 or
  // 1. The expected strings in the table below depend on that form.
  float PlayFile(void* source, int32_t unused, bool noPlay, bool decodeOnly) override {
    reached.push_back("PlayFile(" + recorder::Ptr(source) + ", " + std::to_string(unused) + ", " +
                      std::to_string(noPlay) + ", " + std::to_string(decodeOnly) + ")");
    return result;
  }
  float PlayBuffer(void* source, int32_t unused, bool noPlay, bool decodeOnly, uint32_t length) override {
    reached.push_back("PlayBuffer(" + recorder::Ptr(source) + ", " + std::to_string(unused) + ", " +
                      std::to_string(noPlay) + ", " + std::to_string(decodeOnly) + ", " +
                      std::to_string(length) + ")");
    return result;
  }
  float PlayCD(int32_t drive, int32_t track, bool decodeOnly) override {
    reached.push_back("PlayCD(" + std::to_string(drive) + ", " + std::to_string(track) + ", " +
                      std::to_string(decodeOnly) + ")");
    return result;
  }

  // One value serves all three overrides, so a test can check what PreCalcSong returns and stores
  // whichever operation it picks.
  float result = 0.0f;
  Strings reached;
};

class PreCalcTest : public ChannelTest {
 protected:
  // The recording object is separate from the fixture's channel. It gets the same diagnostics, so
  // that a check on Lines() covers it too.
  PreCalcTest() { songs.SetDiagnostics(&diagnostics); }

  RecordingSongs songs;
  // Eight bytes rather than the five the text needs: a failed file open reports the source as a
  // name of 16-bit units. The four letters make two units, and the zero-filled rest ends the
  // string.
  char source[8] = "song";
};

TEST_F(PreCalcTest, KindChoosesTheSongOperationAndItsArguments) {
  const std::string src = recorder::Ptr(source);
  struct Case {
    int32_t kind;
    std::string reached;
  };
  // Kinds of 0 and below go to PlayFile, exactly 1 goes to PlayCD, and 2 and above go to
  // PlayBuffer. The extremes of int32_t show that these are ranges and not single values. Every
  // row expects decodeOnly as 1. The drive and track (3, 4) reach PlayCD alone, the length 5000
  // PlayBuffer alone.
  const Case cases[] = {
      {std::numeric_limits<int32_t>::min(), "PlayFile(" + src + ", -9, 0, 1)"},
      {-5, "PlayFile(" + src + ", -9, 0, 1)"},
      {0, "PlayFile(" + src + ", -9, 0, 1)"},
      {1, "PlayCD(3, 4, 1)"},
      {2, "PlayBuffer(" + src + ", -9, 0, 1, 5000)"},
      {7, "PlayBuffer(" + src + ", -9, 0, 1, 5000)"},
      {std::numeric_limits<int32_t>::max(), "PlayBuffer(" + src + ", -9, 0, 1, 5000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    songs.reached.clear();
    songs.result = 12.75f;
    // Starts different from result, so the check on songLength passes only if the call stores the
    // new value.
    songs.songLength = 1.0f;

    EXPECT_EQ(songs.PreCalcSong(c.kind, 3, 4, source, -9, 5000), 12.75f);

    EXPECT_EQ(songs.reached, Strings{c.reached});
    EXPECT_EQ(songs.songLength, 12.75f);
  }
  // The three operations are replaced here, so no row may reach the library or log a line on its
  // own account.
  EXPECT_EQ(Calls(), Strings{});
  EXPECT_EQ(Lines(), Strings{});
}

TEST_F(PreCalcTest, FailureValuesAreKeptAsTheLength) {
  for (int32_t kind : {0, 1, 2}) {
    // The song start returns the negated error code: -2 comes from code 2, and 1 from code -1.
    // PreCalcSong stores the value without looking at its sign.
    for (float failure : {-2.0f, 1.0f, -0.0f}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " result " + std::to_string(failure));
      songs.result = failure;
      songs.songLength = 99.0f;
      EXPECT_EQ(songs.PreCalcSong(kind, 0, 1, source, 0, 10), failure);
      EXPECT_EQ(songs.songLength, failure);
    }
  }
}

// With a stored length of -2, positions -1 and 0 lie beyond the end and are dropped before any
// library call. Position -2 equals the bound and goes through, so the limit is inclusive.
TEST_F(PreCalcTest, StoredFailureBoundsLaterSeeks) {
  songs.result = -2.0f;
  songs.currentStream = 101;
  songs.PreCalcSong(0, 0, 0, source, 0, 0);

  songs.SetPosition(-1.0f);
  songs.SetPosition(0.0f);
  EXPECT_EQ(Calls(), Strings{});
  songs.SetPosition(-2.0f);
  EXPECT_EQ(Calls(), (Strings{"BASS_ChannelSeconds2Bytes(101, -2)", "BASS_ChannelSetPosition(101, 0, 0)"}));
}

// Through the real song start: what the library is asked to open.
TEST_F(PreCalcTest, BufferKindOpensForDecodingAndLengthZeroMeansAFile) {
  struct Case {
    uint32_t length;
    std::string creation;
  };
  const Case cases[] = {
      {0, "BASS_StreamCreateFile(0, " + recorder::Ptr(source) + ", 0, 0, 0x80200000)"},
      {8, "BASS_StreamCreateFile(1, " + recorder::Ptr(source) + ", 0, 8, 0x80200000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    recorder::Reset();
    // The value 2.5 is exact in both double and float, so the comparisons below need no tolerance.
    recorder::Outcome seconds;
    seconds.real = 2.5;
    recorder::SetDefault("BASS_ChannelBytes2Seconds", seconds);

    EXPECT_EQ(channel.PreCalcSong(2, 0, 0, source, 0, c.length), 2.5f);

    const Strings calls = Calls();
    // Looks for single calls instead of comparing the whole list, since what matters here is how
    // the stream is opened and that it is never started.
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.creation), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "BASS_ChannelPlay(101, 0)"), calls.end());
    EXPECT_EQ(channel.songLength, 2.5f);
  }
  EXPECT_EQ(Lines(), Strings{});
}

// The file start itself leaves songLength alone when the open fails. The -2 found here is put
// there by PreCalcSong, which overwrites the earlier 30 with whatever the start returned.
TEST_F(PreCalcTest, FailedOpenLeavesItsResultInTheLength) {
  channel.songLength = 30.0f;
  recorder::Queue("BASS_StreamCreateFile", recorder::Fails(0, BASS_ERROR_FILEOPEN));

  EXPECT_EQ(channel.PreCalcSong(0, 0, 0, source, 0, 0), -2.0f);

  EXPECT_EQ(channel.songLength, -2.0f);
  // Checks the first line only; the error code and the file name are reported after it.
  EXPECT_EQ(Lines().front(), "error: failed to create DecodeOnly MP3OGG stream");
}

}  // namespace
