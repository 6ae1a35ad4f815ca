// CD drives and the disc in a drive.
#include <functional>
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

// An answer that carries text, queued for the calls that return a string.
recorder::Outcome Text(const char* text) {
  recorder::Outcome outcome;
  outcome.text = text;
  return outcome;
}

// A drive the library knows, with its letter.
recorder::Outcome Drive(int32_t letter) {
  recorder::Outcome outcome = recorder::Returns(1);
  outcome.letter = letter;
  return outcome;
}

class CdInfoTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    WithEarlierSong(false);
  }
  // The handle 77 and the length 12.5 stand for the earlier song put on the channel in SetUp. A
  // query that started a stream or stored its own result there would change one of them.
  void ExpectChannelUntouched() const {
    EXPECT_FALSE(channel.initialized);
    EXPECT_EQ(channel.currentStream, 77u);
    EXPECT_EQ(channel.songLength, 12.5f);
  }
};

class DriveCount : public CdInfoTest, public ::testing::WithParamInterface<int32_t> {};

// With three drives, indexes 0, 1 and 2 are answered and index 3 fails, which makes four calls and
// a count of 3. With none, the first call already fails and the count is 0.
TEST_P(DriveCount, CountsUpToTheFirstIndexWithoutInformation) {
  const int32_t drives = GetParam();
  std::vector<std::string> expected;
  for (int32_t n = 0; n < drives; ++n) recorder::Queue("BASS_CD_GetInfo", Drive(n + 3));
  // Runs to drives inclusive, because the call that finds the gap is recorded too.
  for (int32_t n = 0; n <= drives; ++n) expected.push_back("BASS_CD_GetInfo(" + std::to_string(n) + ", out)");
  // A drive past the gap is never asked about.
  recorder::Queue("BASS_CD_GetInfo", recorder::Returns(0));
  recorder::Queue("BASS_CD_GetInfo", Drive(9));

  EXPECT_EQ(channel.GetCDDRiveCount(), drives);
  EXPECT_EQ(AllCalls(), expected);
  // The failed call is the normal end of the count, so it must not be logged as an error.
  EXPECT_TRUE(Lines().empty());
  ExpectChannelUntouched();
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveCount, ::testing::Values(0, 1, 3));

// Letters are numbers counted from A as 0, so D is 3. The info answer is what the library gives
// and letter is what the caller must get.
struct LetterCase {
  const char* name;
  recorder::Outcome info;
  uint32_t letter;
};
// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const LetterCase& c, std::ostream* os) { *os << c.name; }

class DriveLetter : public CdInfoTest, public ::testing::WithParamInterface<LetterCase> {};

// A letter of -1 turns into 0xFFFFFFFF in the unsigned result, the same value an unknown drive
// gives, so a caller can't tell the two apart.
TEST_P(DriveLetter, GivesTheLibrarysLetterOrNone) {
  recorder::Queue("BASS_CD_GetInfo", GetParam().info);
  EXPECT_EQ(channel.GetDriveLetter(4), GetParam().letter);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_CD_GetInfo(4, out)"}));
  EXPECT_TRUE(Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Letters, DriveLetter,
    ::testing::Values(LetterCase{"FirstLetter", Drive(0), 0}, LetterCase{"LetterD", Drive(3), 3},
                      LetterCase{"NoLetterOfItsOwn", Drive(-1), 0xFFFFFFFF},
                      // Nothing was filled in, so there is no letter to give.
                      LetterCase{"UnknownDrive", recorder::Fails(0, BASS_ERROR_DEVICE), 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// Queued answers are used up in order. Two different results for the same drive show that each
// call asks the library again and keeps no earlier answer.
TEST_F(CdInfoTest, ReadinessIsTheLibrarysAnswerWithoutLines) {
  recorder::Queue("BASS_CD_IsReady", recorder::Returns(1));
  recorder::Queue("BASS_CD_IsReady", recorder::Fails(0, BASS_ERROR_NOTAVAIL));
  EXPECT_TRUE(channel.GetIsCDReady(2));
  EXPECT_FALSE(channel.GetIsCDReady(2));
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_CD_IsReady(2)", "BASS_CD_IsReady(2)"}));
  EXPECT_TRUE(Lines().empty());
}

// A query that tests the disc first.
struct GuardedCase {
  const char* name;
  // The queries return pointers, a count or a float, so each case carries its own check and the
  // test body needs no common result type.
  std::function<void(Zop_BASS&)> notReady;  // runs the query on drive 1 and checks the not-ready result
};
void PrintTo(const GuardedCase& c, std::ostream* os) { *os << c.name; }

class GuardedQuery : public CdInfoTest, public ::testing::WithParamInterface<GuardedCase> {};

// The readiness call must be the only one: the query stops before reading the disc. The message
// comes first and the library's error code, 37 for BASS_ERROR_NOTAVAIL, follows on its own line.
TEST_P(GuardedQuery, ADiscThatIsNotReadyGivesTwoErrorLinesAndTheNotReadyResult) {
  recorder::Queue("BASS_CD_IsReady", recorder::Fails(0, BASS_ERROR_NOTAVAIL));
  GetParam().notReady(channel);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"BASS_CD_IsReady(1)"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"error: Music CD not ready to play", "error: 37"}));
  ExpectChannelUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Queries, GuardedQuery,
    ::testing::Values(
        GuardedCase{"CdText", [](Zop_BASS& c) { EXPECT_EQ(c.GetCD_CDTEXT(1), nullptr); }},
        GuardedCase{"Cddb", [](Zop_BASS& c) { EXPECT_EQ(c.GetCD_CDDB(1), nullptr); }},
        GuardedCase{"DiscId", [](Zop_BASS& c) { EXPECT_EQ(c.GetCD_CDID(1), nullptr); }},
        GuardedCase{"TrackCount", [](Zop_BASS& c) { EXPECT_EQ(c.GetCD_TrackCount(1), 0xFFFFFFFFu); }},
        // A constant, whatever the error code.
        GuardedCase{"TrackLength", [](Zop_BASS& c) { EXPECT_EQ(c.GetCD_TrackLength(1, 2), -1.0f); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The member pointer lets the same test bodies run for each query; kind is the second argument
// BASS_CD_GetID must receive, as the recorder prints it.
struct IdCase {
  const char* name;
  char* (Zop_BASS::*query)(uint32_t);
  const char* kind;
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class DiscIdentifier : public CdInfoTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DiscIdentifier, HandsTheLibrarysTextOnWhenTheDiscIsReady) {
  static const char kId[] = "0a0b0c0d";
  recorder::Queue("BASS_CD_IsReady", recorder::Returns(1));
  recorder::Queue("BASS_CD_GetID", Text(kId));
  // Comparing char pointers compares addresses, so this passes only if the library's own pointer
  // comes back and not a copy of the text.
  EXPECT_EQ((channel.*GetParam().query)(1), kId);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_CD_IsReady(1)",
                                                  std::string("BASS_CD_GetID(1, ") + GetParam().kind + ")"}));
  EXPECT_TRUE(Lines().empty());
}

// The result is null just as for a disc that is not ready, but no lines are logged, because only
// the readiness test reports errors.
TEST_P(DiscIdentifier, ALibraryFailureAfterTheTestReachesTheCallerSilently) {
  recorder::Queue("BASS_CD_IsReady", recorder::Returns(1));
  recorder::Queue("BASS_CD_GetID", recorder::Fails(0, BASS_ERROR_NOTAVAIL));
  EXPECT_EQ((channel.*GetParam().query)(1), nullptr);
  EXPECT_TRUE(Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscIdentifier,
                         ::testing::Values(IdCase{"CdText", &Zop_BASS::GetCD_CDTEXT, "4"},
                                           IdCase{"Cddb", &Zop_BASS::GetCD_CDDB, "2"},
                                           IdCase{"MusicBrainz", &Zop_BASS::GetCD_CDID, "6"}),
                         [](const auto& info) { return std::string(info.param.name); });

class TrackCount : public CdInfoTest, public ::testing::WithParamInterface<uint32_t> {};

// The library's failure value passes through like any count.
TEST_P(TrackCount, IsTheLibrarysCountUnchanged) {
  recorder::Queue("BASS_CD_IsReady", recorder::Returns(1));
  recorder::Queue("BASS_CD_GetTracks", recorder::Returns(GetParam()));
  EXPECT_EQ(channel.GetCD_TrackCount(3), GetParam());
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_CD_IsReady(3)", "BASS_CD_GetTracks(3)"}));
  EXPECT_TRUE(Lines().empty());
}

// 0xFFFFFFFF is also what a disc that is not ready gives; here it comes without error lines. A
// count of 0 is passed on as a count, not taken for a failure.
INSTANTIATE_TEST_SUITE_P(Counts, TrackCount, ::testing::Values(0u, 12u, 0xFFFFFFFFu));

// Callers number tracks from 1 and the library from 0, so index is track - 1 in unsigned
// arithmetic, which turns track 0 into 4294967295.
struct LengthCase {
  const char* name;
  uint32_t track;
  uint32_t bytes;
  const char* index;  // the track index the library is asked for
  float seconds;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class TrackLength : public CdInfoTest, public ::testing::WithParamInterface<LengthCase> {};

// CD audio is 44100 samples a second, times 2 channels, times 2 bytes, which is 176400 bytes a
// second: 31752000 / 176400 = 180 seconds.
TEST_P(TrackLength, IsTheByteCountAtTheCdRate) {
  const LengthCase& c = GetParam();
  recorder::Queue("BASS_CD_IsReady", recorder::Returns(1));
  recorder::Queue("BASS_CD_GetTrackLength", recorder::Returns(c.bytes));
  // An exact comparison on purpose: 16777217 is 2^24 + 1, the first whole number a float cannot
  // hold, and a tolerance would hide the lost unit.
  EXPECT_EQ(channel.GetCD_TrackLength(0, c.track), c.seconds);
  EXPECT_EQ(AllCalls(),
            (std::vector<std::string>{"BASS_CD_IsReady(0)",
                                      std::string("BASS_CD_GetTrackLength(0, ") + c.index + ")"}));
  EXPECT_TRUE(Lines().empty());
  ExpectChannelUntouched();
}

// Only 0xFFFFFFFF counts as the failure value and gives -1, as a disc that is not ready does;
// 0xFFFFFFFE, one below it, is still converted as a length.
INSTANTIATE_TEST_SUITE_P(
    Tracks, TrackLength,
    ::testing::Values(LengthCase{"ThreeMinutes", 1, 31752000, "0", 180.0f},
                      LengthCase{"NoAudio", 5, 0, "4", 0.0f},
                      // A float would round this count before the division and give 95.1089325.
                      LengthCase{"CountConvertedExactly", 2, 16777217, "1", 95.1089401f},
                      LengthCase{"TrackZeroWrapsRound", 0, 176400, "4294967295", 1.0f},
                      LengthCase{"LongestKnownLength", 9, 0xFFFFFFFE, "8", 24347.88671875f},
                      // A length the library cannot give is a failure, not 24347.887 seconds.
                      LengthCase{"LengthUnknown", 1, 0xFFFFFFFF, "0", -1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
