// A CD track as the current song.
#include <functional>
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

// Runs PlayCD against the recording library and checks the exact order of library calls, the log
// lines, the returned float and the two song members. A table of cases sets the start flag and
// scripts the library's answers, then one parameterised body makes the call and compares. Single
// tests after it cover the conversion from bytes to seconds, the wrap of out-of-range arguments,
// the change from one track to the next and the on-demand engine start. Answers have to be
// scripted after the fixture's SetUp and before PlayCD.
const std::vector<std::string> kEngineStart = {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)",
                                               "BASS_PluginLoad(\"bassflac.dll\", 0)",
                                               "BASS_PluginLoad(\"basswma.dll\", 0)"};

class CdPlaybackTest : public ChannelTest {
 protected:
  void SetUp() override {
    // Comes first because it resets the recorder; the default answers below are set on the clean
    // one.
    ChannelTest::SetUp();
    WithEarlierSong(true);
    recorder::SetDefault("BASS_CD_IsReady", recorder::Returns(1));
    // At 44100 samples a second, two channels and two bytes a sample, 31752000 / 176400 gives the
    // 180 seconds the cases expect.
    recorder::SetDefault("BASS_CD_GetTrackLength", recorder::Returns(31752000));
  }
};

struct OutcomeCase {
  const char* name;
  bool initialized;
  bool decodeOnly;
  std::function<void()> script;
  // A failing case lists the calls up to and including the one that failed, so it also proves that
  // nothing follows it.
  std::vector<std::string> calls;  // after the two that every call begins with
  std::vector<std::string> lines;
  float result;
  uint32_t currentStream;
  float songLength;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class PlayCdOutcome : public CdPlaybackTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PlayCdOutcome, CallsLinesResultAndMembers) {
  const OutcomeCase& c = GetParam();
  channel.initialized = c.initialized;
  c.script();

  // The track is counted from 1 here and from 0 in the library, so drive 1, track 3 shows up in
  // the expected calls as (1, 2).
  const float result = channel.PlayCD(1, 3, c.decodeOnly);

  // 77 is the earlier song's stream from SetUp. It is freed before the engine flag or the disc is
  // looked at, so these two calls lead even the cases that fail at once.
  std::vector<std::string> expected = {"BASS_SetConfig(0x10200, 1)", "BASS_StreamFree(77)"};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  // Calls() leaves out the error-code reads, which is why the failing cases don't list them.
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(Lines(), c.lines);
  // Exact comparison works because 180, 12.5 and the small negated codes all have exact float
  // values.
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(channel.currentStream, c.currentStream);
  EXPECT_EQ(channel.songLength, c.songLength);
}

// The test body calls the script unconditionally, and an empty std::function would throw
// std::bad_function_call, so cases with nothing to script pass this.
void Nothing() {}
const std::vector<std::string> kReadyOpenPlayLength = {"BASS_CD_IsReady(1)", "BASS_CD_StreamCreate(1, 2, 0)",
                                                       "BASS_ChannelPlay(101, 0)",
                                                       "BASS_CD_GetTrackLength(1, 2)"};
// The first list is taken by value, so the append changes a copy and kEngineStart stays as it is
// for other uses.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Failures return the negated error code, so code 23 becomes -23. The length member changes only
// when a length was obtained; otherwise it keeps the earlier 12.5. The stream member keeps 77
// until the open is tried, then takes its result: 101 on success, 0 on failure.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PlayCdOutcome,
    ::testing::Values(
        OutcomeCase{"Playing",
                    true,
                    false,
                    Nothing,
                    kReadyOpenPlayLength,
                    {"status: CD playing successfully"},
                    180.0f,
                    101,
                    180.0f},
        OutcomeCase{
            "DecodingOnly",
            true,
            true,
            Nothing,
            {"BASS_CD_IsReady(1)", "BASS_CD_StreamCreate(1, 2, 0x200000)", "BASS_CD_GetTrackLength(1, 2)"},
            {},
            180.0f,
            101,
            180.0f},
        // A clear flag starts the engine on demand, then plays as usual.
        OutcomeCase{"EngineStartedFirst",
                    false,
                    false,
                    Nothing,
                    Join(kEngineStart, kReadyOpenPlayLength),
                    {"status: CD playing successfully"},
                    180.0f,
                    101,
                    180.0f},
        // The failed start has its own lines; the track is neither looked at nor measured.
        OutcomeCase{"EngineDoesNotStart",
                    false,
                    false,
                    [] { recorder::Queue("BASS_Init", recorder::Fails(0, BASS_ERROR_DEVICE)); },
                    {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)"},
                    {"error: BASS not initialized:", "error: 23"},
                    -23.0f,
                    77,
                    12.5f},
        OutcomeCase{"DiscNotReady",
                    true,
                    false,
                    [] { recorder::Queue("BASS_CD_IsReady", recorder::Fails(0, BASS_ERROR_NOTAVAIL)); },
                    {"BASS_CD_IsReady(1)"},
                    {"error: Music CD not ready to play", "error: 37"},
                    -37.0f,
                    77,
                    12.5f},
        OutcomeCase{"StreamNotOpened",
                    true,
                    false,
                    [] { recorder::Queue("BASS_CD_StreamCreate", recorder::Fails(0, BASS_ERROR_ALREADY)); },
                    {"BASS_CD_IsReady(1)", "BASS_CD_StreamCreate(1, 2, 0)"},
                    {"status: Stream not created error code:", "error: 14"},
                    -14.0f,
                    0,
                    12.5f},
        // The stream that does not play stays, neither playing nor freed.
        OutcomeCase{"PlaybackDoesNotStart",
                    true,
                    false,
                    [] { recorder::Queue("BASS_ChannelPlay", recorder::Fails(0, BASS_ERROR_START)); },
                    {"BASS_CD_IsReady(1)", "BASS_CD_StreamCreate(1, 2, 0)", "BASS_ChannelPlay(101, 0)"},
                    {"status: Stream not playing error code:", "error: 9"},
                    -9.0f,
                    101,
                    12.5f},
        // A length the library cannot give is a failure, not 24347.887 seconds; the stream stays.
        OutcomeCase{"LengthUnknownWhilePlaying",
                    true,
                    false,
                    [] {
                      // The queued answer is used instead of the default length from SetUp.
                      // Playback has already begun by then, so the success line is still logged
                      // although the result is -20.
                      recorder::Queue("BASS_CD_GetTrackLength",
                                      recorder::Fails(0xFFFFFFFF, BASS_ERROR_ILLPARAM));
                    },
                    kReadyOpenPlayLength,
                    {"status: CD playing successfully"},
                    -20.0f,
                    101,
                    12.5f},
        OutcomeCase{
            "LengthUnknownWhileDecoding",
            true,
            true,
            [] {
              recorder::Queue("BASS_CD_GetTrackLength", recorder::Fails(0xFFFFFFFF, BASS_ERROR_ILLPARAM));
            },
            {"BASS_CD_IsReady(1)", "BASS_CD_StreamCreate(1, 2, 0x200000)", "BASS_CD_GetTrackLength(1, 2)"},
            {},
            -20.0f,
            101,
            12.5f},
        // An error code of -1 negates to +1.
        OutcomeCase{"UnknownErrorNegatesToPlusOne",
                    true,
                    false,
                    [] { recorder::Queue("BASS_CD_IsReady", recorder::Fails(0, BASS_ERROR_UNKNOWN)); },
                    {"BASS_CD_IsReady(1)"},
                    {"error: Music CD not ready to play", "error: -1"},
                    1.0f,
                    77,
                    12.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CdPlaybackTest, TheLengthIsTheByteCountConvertedExactlyAtTheCdRate) {
  // A float would round this count before the division and give 95.1089325.
  recorder::Queue("BASS_CD_GetTrackLength", recorder::Returns(16777217));
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The right and the wrong
  // result are neighbouring floats, so EXPECT_FLOAT_EQ, which allows four steps, would accept
  // both.
  EXPECT_EQ(channel.PlayCD(0, 1, true), 95.1089401f);
  EXPECT_EQ(channel.songLength, 95.1089401f);
}

TEST_F(CdPlaybackTest, TrackZeroAndANegativeDriveWrapRoundForTheLibrary) {
  // As unsigned 32-bit values, drive -1 becomes 4294967295, and so does track 0 after 1 is taken
  // off.
  channel.PlayCD(-1, 0, false);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "BASS_SetConfig(0x10200, 1)", "BASS_StreamFree(77)", "BASS_CD_IsReady(4294967295)",
                         "BASS_CD_StreamCreate(4294967295, 4294967295, 0)", "BASS_ChannelPlay(101, 0)",
                         "BASS_CD_GetTrackLength(4294967295, 4294967295)"}));
}

TEST_F(CdPlaybackTest, ASecondTrackFreesTheFirstBeforeItOpens) {
  channel.PlayCD(0, 1, false);
  // Empties the call record so that the list below holds the second track only. The ready answer
  // is then given again.
  recorder::Reset();
  recorder::SetDefault("BASS_CD_IsReady", recorder::Returns(1));
  // A handle other than 101 lets the last check tell the second stream from the first.
  recorder::Queue("BASS_CD_StreamCreate", recorder::Returns(202));

  channel.PlayCD(0, 2, false);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"BASS_SetConfig(0x10200, 1)", "BASS_StreamFree(101)",
                                               "BASS_CD_IsReady(0)", "BASS_CD_StreamCreate(0, 1, 0)",
                                               "BASS_ChannelPlay(202, 0)", "BASS_CD_GetTrackLength(0, 1)"}));
  EXPECT_EQ(channel.currentStream, 202u);
}

TEST_F(CdPlaybackTest, StartsTheEngineThroughTheObjectsOwnOperationOnlyWhileTheFlagIsClear) {
  CountingEngineStarts counting(CountingEngineStarts::Start::Real);
  counting.PlayCD(0, 1, false);
  // The first call ran the real start, which set the flag, so this one must not start the engine
  // again.
  counting.PlayCD(0, 1, false);
  EXPECT_EQ(counting.starts, 1);
}

}  // namespace
