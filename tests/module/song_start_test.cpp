// Song starts from a file name or a file image in memory, against the recording audio library.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// The calls of a successful engine start, in order: release the device, open it again, then load
// the two plugins. When BASS_Init fails, the sequence stops after the second entry.
const Strings kEngineStart = {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)",
                              "BASS_PluginLoad(\"bassflac.dll\", 0)", "BASS_PluginLoad(\"basswma.dll\", 0)"};

// Joins the fixed and the per-case parts of an expected call list, so that a whole sequence can be
// compared at once, order included.
Strings Concat(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The ways a caller reaches the song start, and the source each one ends up opening.
enum class Entry { kPlayFile, kPlayBufferFile, kPlayBufferMemory, kDirectFile, kDirectMemory };

// The label feeds the failure trace. fromMemory decides which creation call is expected, and
// whether a failed open also reports a file name.
struct EntryCase {
  Entry entry;
  const char* label;
  bool fromMemory;
};

const EntryCase kEntries[] = {
    {Entry::kPlayFile, "PlayFile", false},
    {Entry::kPlayBufferFile, "PlayBuffer with length 0", false},
    {Entry::kPlayBufferMemory, "PlayBuffer with a length", true},
    {Entry::kDirectFile, "PlayFileOrBuffer with length 0", false},
    {Entry::kDirectMemory, "PlayFileOrBuffer with a length", true},
};

class SongStartTest : public ChannelTest {
 protected:
  // The expected strings below spell out 4096 and 1764000 as text, so a change to kImageLength or
  // kByteLength has to be made there too.
  static constexpr uint32_t kImageLength = 4096;
  static constexpr uint64_t kByteLength = 1764000;
  // 10.25 is exact in float, so narrowing the library's double to the returned float loses
  // nothing.
  static constexpr double kSeconds = 10.25;

  void SetUp() override {
    ChannelTest::SetUp();
    ScriptTheSong();
  }

  // A clean recorder and log for the next case of a table.
  void Fresh() {
    // Resets the recorder, which also drops the scripted outcomes, so the song has to be scripted
    // again afterwards. The channel object is not rebuilt: its stream, length and flag carry over
    // unless EarlierSong sets them.
    ChannelTest::SetUp();
    ScriptTheSong();
    lines.Clear();
  }

  // Uses defaults and not queued outcomes, so the answers hold for however many songs a test
  // starts.
  static void ScriptTheSong() {
    recorder::SetDefault("BASS_ChannelGetLength", recorder::Returns(kByteLength));
    recorder::Outcome seconds;
    seconds.real = kSeconds;
    recorder::SetDefault("BASS_ChannelBytes2Seconds", seconds);
  }

  // Runs one entry point with the source and length that belong to it. Length 0 goes with the file
  // name, kImageLength with the memory image, so a table can cross every entry with every flag.
  float Start(Entry entry, bool noPlay, bool decodeOnly, int32_t unused = 0) {
    switch (entry) {
      case Entry::kPlayFile:
        return channel.PlayFile(name, unused, noPlay, decodeOnly);
      case Entry::kPlayBufferFile:
        return channel.PlayBuffer(name, unused, noPlay, decodeOnly, 0);
      case Entry::kPlayBufferMemory:
        return channel.PlayBuffer(image, unused, noPlay, decodeOnly, kImageLength);
      case Entry::kDirectFile:
        return channel.PlayFileOrBuffer(name, unused, noPlay, decodeOnly, 0);
      case Entry::kDirectMemory:
        return channel.PlayFileOrBuffer(image, unused, noPlay, decodeOnly, kImageLength);
    }
    // Reached only for a value outside the listed enumerators; it gives the function a result on
    // every path.
    return 0.0f;
  }

  // The library's first argument tells memory (1) from file (0). For a file the length stays 0,
  // and the flags are compared as the text the recorder prints.
  std::string Creation(bool fromMemory, const char* flags) const {
    return fromMemory ? "BASS_StreamCreateFile(1, " + recorder::Ptr(image) + ", 0, 4096, " + flags + ")"
                      : "BASS_StreamCreateFile(0, " + recorder::Ptr(name) + ", 0, 0, " + flags + ")";
  }

  // Puts an earlier song in place, as if one had been started before.
  void EarlierSong() {
    // 77 differs from 101, the handle the recorder gives new streams, so freeing the old song
    // cannot be mistaken for touching the new one. The flag is set to show that a song start
    // restarts an engine that is already running.
    channel.currentStream = 77;
    channel.songLength = 3.5f;
    channel.initialized = true;
  }

  // Holds characters outside ASCII, so the reported name shows the conversion: U+00E9 becomes the
  // bytes C3 A9 and U+266B becomes E2 99 AB.
  char16_t name[32] = u"C:\\Songs\\Caf\u00e9 \u266b.mp3";
  unsigned char image[kImageLength] = {'I', 'D', '3'};
};

TEST_F(SongStartTest, FlagCombinationsOpenStartAndMeasureTheSong) {
  struct Case {
    bool decodeOnly;
    bool noPlay;
    const char* flags;
    bool starts;
  };
  // The flags depend on decodeOnly alone, which adds 0x00200000 to 0x80000000. Playback starts
  // only when both switches are off, yet the song is measured in all four rows.
  const Case cases[] = {
      {false, false, "0x80000000", true},
      {false, true, "0x80000000", false},
      {true, false, "0x80200000", false},
      {true, true, "0x80200000", false},
  };
  for (const EntryCase& e : kEntries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.label) + " decodeOnly=" + std::to_string(c.decodeOnly) +
                   " noPlay=" + std::to_string(c.noPlay));
      Fresh();
      EarlierSong();

      const float result = Start(e.entry, c.noPlay, c.decodeOnly);

      // The old stream is freed before the engine is restarted, and the new one is created only
      // after both plugins are loaded.
      Strings expected = Concat({{"BASS_StreamFree(77)"}, kEngineStart, {Creation(e.fromMemory, c.flags)}});
      // The start comes before the length is read; a start that fails therefore leaves the length
      // unmeasured.
      if (c.starts) expected.push_back("BASS_ChannelPlay(101, 0)");
      expected.push_back("BASS_ChannelGetLength(101, 0)");
      expected.push_back("BASS_ChannelBytes2Seconds(101, 1764000)");
      EXPECT_EQ(AllCalls(), expected);
      EXPECT_EQ(Lines(), c.starts ? Strings{"status: Success, song now playing"} : Strings{});
      EXPECT_EQ(result, static_cast<float>(kSeconds));
      EXPECT_EQ(channel.songLength, static_cast<float>(kSeconds));
      EXPECT_EQ(channel.currentStream, 101u);
      EXPECT_TRUE(channel.initialized);
    }
  }
}

TEST_F(SongStartTest, AnyNonZeroLengthIsAMemoryImageWidenedUnsigned) {
  // 0x80000000 has to arrive as 2147483648. Widened through a signed type, it would become
  // 18446744071562067968.
  for (uint32_t length : {1u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    Fresh();
    channel.PlayBuffer(image, 0, true, false, length);
    // Index 5 is the creation: the call that frees the old stream comes first and the four engine
    // start calls fill indexes 1 to 4. The old stream is freed even when its handle is 0, so the
    // index holds for the first round as well.
    EXPECT_EQ(Calls()[5], "BASS_StreamCreateFile(1, " + recorder::Ptr(image) + ", 0, " +
                              std::to_string(length) + ", 0x80000000)");
  }
}

TEST_F(SongStartTest, SecondIntegerArgumentChangesNothing) {
  const int32_t values[] = {std::numeric_limits<int32_t>::min(), -1, 1, 12345,
                            std::numeric_limits<int32_t>::max()};
  for (const EntryCase& e : kEntries) {
    Fresh();
    EarlierSong();
    // The run with 0 is the reference. Each other value starts from the same state, so any
    // difference in result, calls or lines could come only from that argument.
    const float reference = Start(e.entry, false, false, 0);
    const Strings referenceCalls = AllCalls();
    const Strings referenceLines = Lines();
    for (int32_t value : values) {
      SCOPED_TRACE(std::string(e.label) + " with " + std::to_string(value));
      Fresh();
      EarlierSong();
      EXPECT_EQ(Start(e.entry, false, false, value), reference);
      EXPECT_EQ(AllCalls(), referenceCalls);
      EXPECT_EQ(Lines(), referenceLines);
    }
  }
}

TEST_F(SongStartTest, FailedCreationReportsAndKeepsTheLength) {
  struct Case {
    bool decodeOnly;
    const char* headline;
  };
  // The two modes differ in the prefix of the line as well as in its wording: a failed decoding
  // stream is an error, a failed playing stream a status.
  const Case cases[] = {
      {true, "error: failed to create DecodeOnly MP3OGG stream"},
      {false, "status: failed to create MP3OGG stream"},
  };
  for (const EntryCase& e : kEntries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.label) + " decodeOnly=" + std::to_string(c.decodeOnly));
      Fresh();
      EarlierSong();
      // Has to follow Fresh, which would clear the queued failure.
      recorder::Queue("BASS_StreamCreateFile", recorder::Fails(0, BASS_ERROR_FILEOPEN));

      const float result = Start(e.entry, false, c.decodeOnly);

      // One read for the report, one for the result; nothing is started or measured.
      EXPECT_EQ(AllCalls(), Concat({{"BASS_StreamFree(77)"},
                                    kEngineStart,
                                    {Creation(e.fromMemory, c.decodeOnly ? "0x80200000" : "0x80000000"),
                                     "BASS_ErrorGetCode()", "BASS_ErrorGetCode()"}}));
      Strings expectedLines = {c.headline, "error: 2"};
      // A memory image has no name to report, so this third line appears for file sources only.
      if (!e.fromMemory) expectedLines.push_back("error: C:\\Songs\\Caf\xc3\xa9 \xe2\x99\xab.mp3");
      EXPECT_EQ(Lines(), expectedLines);
      // The result is the library's error code negated: code 2 gives -2.
      EXPECT_EQ(result, -2.0f);
      // The zero from the failed creation replaces the old handle, while the length of the earlier
      // song stays.
      EXPECT_EQ(channel.currentStream, 0u);
      EXPECT_EQ(channel.songLength, 3.5f);
    }
  }
}

TEST_F(SongStartTest, FileNameLineIsUtf8WithDamagedSurrogatesReplaced) {
  struct Case {
    std::u16string name;
    std::string line;
  };
  // A high half D834 followed by DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E, four bytes
  // in UTF-8. An unpaired half becomes U+FFFD, the bytes EF BF BD, and the unit after it is still
  // read by itself: the b after a lone D834 survives, and in the last row the second D834 still
  // pairs with DD1E. One literal is split because a b straight after \xbd would be read as part of
  // the hex escape.
  const Case cases[] = {
      {u"plain.ogg", "plain.ogg"},
      {u"", ""},
      {u"\u00fc\u0800\uffff.flac", "\xc3\xbc\xe0\xa0\x80\xef\xbf\xbf.flac"},
      {u"clef \U0001D11E.mp3", "clef \xf0\x9d\x84\x9e.mp3"},
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      {std::u16string(u"a") + char16_t(0xD834) + u"b.mp3",
       "a\xef\xbf\xbd"
       "b.mp3"},
      {std::u16string(u"end") + char16_t(0xD834), "end\xef\xbf\xbd"},
      {std::u16string(u"x") + char16_t(0xDD1E) + u"y", "x\xef\xbf\xbdy"},
      // A low half before its high half is two unpaired surrogates, not a pair.
      {std::u16string(1, char16_t(0xDD1E)) + char16_t(0xD834), "\xef\xbf\xbd\xef\xbf\xbd"},
      {std::u16string(1, char16_t(0xD834)) + char16_t(0xD834) + char16_t(0xDD1E),
       "\xef\xbf\xbd\xf0\x9d\x84\x9e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Fresh();
    recorder::Queue("BASS_StreamCreateFile", recorder::Fails(0, BASS_ERROR_FILEOPEN));
    // A modifiable copy, because PlayFile takes a plain void pointer. data() ends in a zero unit
    // even for the empty name, which is how the end is found.
    std::u16string name = c.name;
    channel.PlayFile(name.data(), 0, false, false);
    // Stops this test before Lines()[2] could index past the end of a shorter report.
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Lines()[2], "error: " + c.line);
  }
}

TEST_F(SongStartTest, FileNameNeedNotBeAligned) {
  const char16_t text[] = u"\u00e9t\u00e9.mp3";
  // The text is 8 units with its terminator, 16 bytes, so 17 bytes leave room to shift it by one.
  // Reading the name through a char16_t pointer would rely on an alignment that a byte array does
  // not promise.
  unsigned char bytes[sizeof text + 1];
  std::memcpy(bytes + 1, text, sizeof text);
  recorder::Queue("BASS_StreamCreateFile", recorder::Fails(0, BASS_ERROR_FILEOPEN));
  channel.PlayFile(bytes + 1, 0, false, true);
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[2], "error: \xc3\xa9t\xc3\xa9.mp3");
}

// Unlike a failed creation, a failed start leaves a stream that exists. Its handle stays in
// currentStream, where the next song start finds it and frees it. Nothing is measured, so the
// earlier length of 3.5 remains.
TEST_F(SongStartTest, FailedStartReportsAndKeepsTheStoppedStream) {
  for (const EntryCase& e : kEntries) {
    SCOPED_TRACE(e.label);
    Fresh();
    EarlierSong();
    recorder::Queue("BASS_ChannelPlay", recorder::Fails(0, BASS_ERROR_START));

    const float result = Start(e.entry, false, false);

    EXPECT_EQ(AllCalls(), Concat({{"BASS_StreamFree(77)"},
                                  kEngineStart,
                                  {Creation(e.fromMemory, "0x80000000"), "BASS_ChannelPlay(101, 0)",
                                   "BASS_ErrorGetCode()", "BASS_ErrorGetCode()"}}));
    EXPECT_EQ(Lines(), (Strings{"error: failed BASS_ChannelPlay, error:", "error: 9"}));
    // BASS_ERROR_START is 9, returned negated.
    EXPECT_EQ(result, -9.0f);
    EXPECT_EQ(channel.currentStream, 101u);
    EXPECT_EQ(channel.songLength, 3.5f);
  }
}

// Mended: the length step used to run on the stream freed at the start and store its "length".
TEST_F(SongStartTest, EngineThatDoesNotStartEndsTheSongStartWithItsErrorCode) {
  for (const EntryCase& e : kEntries) {
    for (bool decodeOnly : {false, true}) {
      SCOPED_TRACE(std::string(e.label) + " decodeOnly=" + std::to_string(decodeOnly));
      Fresh();
      EarlierSong();
      recorder::Queue("BASS_Init", recorder::Fails(0, BASS_ERROR_DEVICE));

      const float result = Start(e.entry, false, decodeOnly);

      // After BASS_Init fails, neither the plugins nor the stream are attempted, whichever entry
      // point and mode were used.
      EXPECT_EQ(Calls(),
                (Strings{"BASS_StreamFree(77)", "BASS_Free()", "BASS_Init(1, 44100, 0, null, null)"}));
      EXPECT_EQ(Lines(), (Strings{"error: BASS not initialized:", "error: 23"}));
      EXPECT_EQ(result, -23.0f);
      EXPECT_EQ(channel.songLength, 3.5f);
      EXPECT_EQ(channel.currentStream, 77u);
      // EarlierSong had set the flag, so a failed restart clears it.
      EXPECT_FALSE(channel.initialized);
    }
  }
}

TEST_F(SongStartTest, ErrorCodeMinusOneGivesPlusOne) {
  struct Case {
    const char* label;
    const char* call;
  };
  // The three steps that can end a song start early. The negation has no special case, so code -1
  // gives -(-1) = 1 from each of them.
  const Case cases[] = {
      {"engine start", "BASS_Init"},
      {"creation", "BASS_StreamCreateFile"},
      {"start", "BASS_ChannelPlay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    recorder::Queue(c.call, recorder::Fails(0, BASS_ERROR_UNKNOWN));
    EXPECT_EQ(channel.PlayFile(name, 0, false, false), 1.0f);
  }
}

TEST_F(SongStartTest, NextSongFreesThePreviousOneAndRestartsTheEngine) {
  // Leaves 101 in currentStream, and Fresh does not touch the channel. The recorder then hands out
  // 101 again, so the BASS_StreamFree(101) at the head of the list refers to the first song.
  channel.PlayFile(name, 0, false, false);
  Fresh();
  channel.PlayBuffer(image, 0, false, false, kImageLength);
  EXPECT_EQ(Calls(), Concat({{"BASS_StreamFree(101)"},
                             kEngineStart,
                             {Creation(true, "0x80000000"), "BASS_ChannelPlay(101, 0)",
                              "BASS_ChannelGetLength(101, 0)", "BASS_ChannelBytes2Seconds(101, 1764000)"}}));
}

// Records what reaches the object's own operations, to show the entry points call them virtually.
class OverridingChannel : public Zop_BASS {
 public:
  // 42.5 differs from the scripted 10.25 seconds, so seeing it returned shows that the entry
  // points pass the result of the override through unchanged.
  float PlayFileOrBuffer(void* source, int32_t unused, bool noPlay, bool decodeOnly,
                         uint32_t length) override {
    reached.push_back({source, unused, noPlay, decodeOnly, length});
    return 42.5f;
  }
  // Keeps the arguments with their own types, so the pointer and the flags are compared directly
  // and not as text.
  struct Arguments {
    void* source;
    int32_t unused;
    bool noPlay;
    bool decodeOnly;
    uint32_t length;
  };
  std::vector<Arguments> reached;
};

TEST_F(SongStartTest, EntryPointsReachAnOverriddenSongStart) {
  OverridingChannel derived;
  derived.SetDiagnostics(&diagnostics);

  EXPECT_EQ(derived.PlayFile(name, -7, true, false), 42.5f);
  EXPECT_EQ(derived.PlayBuffer(image, 3, false, true, kImageLength), 42.5f);

  ASSERT_EQ(derived.reached.size(), 2u);
  EXPECT_EQ(derived.reached[0].source, name);
  EXPECT_EQ(derived.reached[0].unused, -7);
  EXPECT_TRUE(derived.reached[0].noPlay);
  EXPECT_FALSE(derived.reached[0].decodeOnly);
  // PlayFile has no length parameter and supplies 0 itself, the value that marks the source as a
  // file name.
  EXPECT_EQ(derived.reached[0].length, 0u);
  EXPECT_EQ(derived.reached[1].source, image);
  EXPECT_EQ(derived.reached[1].unused, 3);
  EXPECT_FALSE(derived.reached[1].noPlay);
  EXPECT_TRUE(derived.reached[1].decodeOnly);
  EXPECT_EQ(derived.reached[1].length, kImageLength);
  // The entry points do no library work of their own: freeing the old stream and starting the
  // engine both belong to the replaced operation.
  EXPECT_EQ(Calls(), Strings{});
}

// An engine start of its own that leaves the flag set without touching the library.
TEST_F(SongStartTest, EngineStartIsTheObjectsOwnOperation) {
  CountingEngineStarts derived(CountingEngineStarts::Start::Succeeds);
  derived.SetDiagnostics(&diagnostics);
  // Set beforehand, so the count of one below shows that a song start runs the engine start even
  // when the flag says it is running.
  derived.initialized = true;

  derived.PlayFile(name, 0, false, false);

  EXPECT_EQ(derived.starts, 1);
  // No BASS_Free, BASS_Init or plugin call appears, as the replacement makes none. The new object
  // has no stream yet, which is why handle 0 is freed.
  EXPECT_EQ(Calls(), (Strings{"BASS_StreamFree(0)", Creation(false, "0x80000000"), "BASS_ChannelPlay(101, 0)",
                              "BASS_ChannelGetLength(101, 0)", "BASS_ChannelBytes2Seconds(101, 1764000)"}));
}

}  // namespace
