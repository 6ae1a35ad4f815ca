// User streams fed by a caller's callback, against the recording audio library.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Follows PlayUserStream through its steps: free the old stream, start the engine, create the new
// stream on the caller's callback, play it unless it is decode only, then measure its length. The
// recorder answers each library call from a script, and the tests compare its log, the channel's
// output lines, the returned value and the channel's members. A failure at the engine start, the
// creation or the play ends the sequence with -1 and leaves the old length in place.
uint32_t Silence(HSTREAM, void*, uint32_t length, void*) { return length; }

class UserStreamTest : public ChannelTest {
 protected:
  static constexpr uint32_t kUser = 0xDEADBEEF;

  void SetUp() override {
    ChannelTest::SetUp();
    ScriptTheStream();
  }

  // Stream 77 and length 3.5 differ from the 101 and 5.0 that a successful start stores, so a
  // member that was kept can be told from one that was rewritten. The members are set anew because
  // the previous pass of a loop changed them.
  void Fresh() {
    ChannelTest::SetUp();
    ScriptTheStream();
    lines.Clear();
    channel.currentStream = 77;
    channel.songLength = 3.5f;
    channel.initialized = true;
  }

  static void ScriptTheStream() {
    recorder::SetDefault("BASS_ChannelGetLength", recorder::Returns(882000));
    recorder::Outcome seconds;
    seconds.real = 5.0;
    recorder::SetDefault("BASS_ChannelBytes2Seconds", seconds);
  }

  static std::string Creation(const char* flags) {
    return std::string("BASS_StreamCreate(22050, 2, ") + flags + ", " +
           recorder::Ptr(reinterpret_cast<const void*>(&Silence)) + ", 0xDEADBEEF)";
  }

  float Start(bool decodeOnly) { return channel.PlayUserStream(22050, 2, &Silence, kUser, decodeOnly); }

  // Expected even though Fresh marks the engine as started: a user stream restarts it each time.
  // The plugins come after BASS_Init and are not loaded when it fails.
  const Strings kEngineStart = {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)",
                                "BASS_PluginLoad(\"bassflac.dll\", 0)",
                                "BASS_PluginLoad(\"basswma.dll\", 0)"};
};

TEST_F(UserStreamTest, CreatesStartsAndMeasures) {
  struct Case {
    bool decodeOnly;
    const char* flags;
  };
  for (const Case& c : {Case{false, "0"}, Case{true, "0x200000"}}) {
    SCOPED_TRACE(c.decodeOnly ? "decode only" : "playing");
    Fresh();

    const float result = Start(c.decodeOnly);

    Strings expected = {"BASS_StreamFree(77)"};
    expected.insert(expected.end(), kEngineStart.begin(), kEngineStart.end());
    expected.push_back(Creation(c.flags));
    if (!c.decodeOnly) expected.push_back("BASS_ChannelPlay(101, 0)");
    expected.push_back("BASS_ChannelGetLength(101, 0)");
    expected.push_back("BASS_ChannelBytes2Seconds(101, 882000)");
    EXPECT_EQ(AllCalls(), expected);
    EXPECT_EQ(Lines(),
              c.decodeOnly ? Strings{} : Strings{"status: Success, QuickTime song now playing from BASS"});
    EXPECT_EQ(result, 5.0f);
    EXPECT_EQ(channel.songLength, 5.0f);
    EXPECT_EQ(channel.currentStream, 101u);
  }
}

TEST_F(UserStreamTest, FailedCreationReturnsMinusOneWhateverTheCode) {
  for (bool decodeOnly : {false, true}) {
    // The zero handle alone decides that creation failed, so codes 0 and -1 count as failures too.
    // The code goes only into the error line; the result is -1 for each of them.
    for (int32_t code : {0, -1, 1, BASS_ERROR_ILLPARAM, BASS_ERROR_FORMAT}) {
      SCOPED_TRACE("decodeOnly=" + std::to_string(decodeOnly) + " code " + std::to_string(code));
      Fresh();
      recorder::Queue("BASS_StreamCreate", recorder::Fails(0, code));

      EXPECT_EQ(Start(decodeOnly), -1.0f);

      // With creation as the last call, neither the play nor the length step ran on the missing
      // stream.
      EXPECT_EQ(Calls().back(), Creation(decodeOnly ? "0x200000" : "0"));
      EXPECT_EQ(Lines(),
                (Strings{"status: failed to create BASS user stream", "error: " + std::to_string(code)}));
      // The failed handle is stored as well, so 77 gives way to 0.
      EXPECT_EQ(channel.currentStream, 0u);
      EXPECT_EQ(channel.songLength, 3.5f);
    }
  }
}

// Mended: a stream that did not start used to be reported to the caller by its length, as if it played.
TEST_F(UserStreamTest, FailedStartReturnsMinusOneAndKeepsTheLength) {
  Fresh();
  recorder::Queue("BASS_ChannelPlay", recorder::Fails(0, BASS_ERROR_START));

  EXPECT_EQ(Start(false), -1.0f);

  // The full log ends with the error query, which Calls() leaves out; no length was asked for
  // after the failed play.
  EXPECT_EQ(AllCalls().back(), "BASS_ErrorGetCode()");
  EXPECT_EQ(Calls().back(), "BASS_ChannelPlay(101, 0)");
  EXPECT_EQ(Lines(), (Strings{"error: failed BASS_ChannelPlay, error:", "error: 9"}));
  // The stream that would not play is neither freed nor forgotten, so a later Stop can still free
  // it.
  EXPECT_EQ(channel.currentStream, 101u);
  EXPECT_EQ(channel.songLength, 3.5f);
}

// Mended: the length step used to run on the stream freed at the start and store its "length".
TEST_F(UserStreamTest, EngineThatDoesNotStartEndsTheStart) {
  for (bool decodeOnly : {false, true}) {
    SCOPED_TRACE(decodeOnly ? "decode only" : "playing");
    Fresh();
    recorder::Queue("BASS_Init", recorder::Fails(0, BASS_ERROR_DEVICE));

    EXPECT_EQ(Start(decodeOnly), -1.0f);

    EXPECT_EQ(Calls(), (Strings{"BASS_StreamFree(77)", "BASS_Free()", "BASS_Init(1, 44100, 0, null, null)"}));
    EXPECT_EQ(Lines(), (Strings{"error: BASS not initialized:", "error: 23"}));
    // No creation ran to replace the number, so the handle of the freed stream is still there.
    EXPECT_EQ(channel.currentStream, 77u);
    EXPECT_EQ(channel.songLength, 3.5f);
    // Fresh set this to true, so the failed start itself must have cleared it.
    EXPECT_FALSE(channel.initialized);
  }
}

TEST_F(UserStreamTest, EngineStartIsTheObjectsOwnOperation) {
  CountingEngineStarts derived(CountingEngineStarts::Start::Succeeds);
  derived.SetDiagnostics(&diagnostics);

  derived.PlayUserStream(22050, 2, &Silence, kUser, true);

  EXPECT_EQ(derived.starts, 1);
  // No BASS_Free or BASS_Init appears because the override took the place of the engine start. The
  // new object has no stream yet, and the free is sent all the same, with handle 0.
  EXPECT_EQ(Calls(), (Strings{"BASS_StreamFree(0)", Creation("0x200000"), "BASS_ChannelGetLength(101, 0)",
                              "BASS_ChannelBytes2Seconds(101, 882000)"}));
}

}  // namespace
