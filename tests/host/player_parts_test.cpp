// The host program's parts that need no terminal: the status line, keys, the command line, song titles.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/program/effect_speed.h"
#include "host/program/keys.h"
#include "host/program/options.h"
#include "host/program/playlist_file.h"
#include "host/program/song_title.h"
#include "host/program/status_line.h"
#include "host/program/text_width.h"

namespace player {
namespace {

TEST(PlayerClock, RoundsToTheTenthShown) {
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {{0.058, "0:00.1"},      {0.04, "0:00.0"}, {59.96, "1:00.0"}, {61.25, "1:01.3"},
               {3599.95, "1:00:00.0"}, {-1.0, "0:00.0"}, {NAN, "0:00.0"}};
  for (const auto& c : cases) EXPECT_EQ(Clock(c.seconds), c.shown) << c.seconds;
}

StatusView FullView() {
  StatusView view;
  view.state = "playing";
  view.position = 12.3;
  view.length = 24.0;
  view.leftLevel = 16384;
  view.rightLevel = 8192;
  view.spectrum.assign(32, 0.5f);
  view.title = "Quillfern Demo Band - First L\u00efght";
  return view;
}

TEST(PlayerStatusLine, NeverReachesTheLastColumnAtAnyWidth) {
  StatusView wideTitle = FullView();
  wideTitle.title = "\u6771\u4eac\u306e\u591c - \u30c6\u30b9\u30c8\u66f2";  // two columns a character
  for (const StatusView& view : {FullView(), wideTitle}) {
    for (bool unicode : {false, true}) {
      for (int columns = 0; columns <= 260; ++columns) {
        const std::string line = FitStatusLine(view, columns, unicode);
        EXPECT_LE(DisplayWidth(line), static_cast<size_t>(std::max(columns - 1, 0)))
            << columns << ": " << line;
      }
    }
  }
}

TEST(PlayerText, ColumnsCutsAndPrintableForms) {
  const struct {
    std::string text;
    size_t width;
  } widths[] = {{"abc", 3}, {"\u00e9", 1}, {"\u65e5\u672c", 4}, {"e\u0301", 1}, {"\xff", 1}, {"", 0}};
  for (const auto& c : widths) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;

  EXPECT_EQ(CutToWidth("\u65e5\u672c\u8a9e", 5), "\u65e5\u672c");
  EXPECT_EQ(CutToWidth("ab\u00e9cd", 3), "ab\u00e9");

  const struct {
    std::string text;
    std::string printable;
  } printables[] = {{"a\033[2Jb", "a [2Jb"},
                    {"line\nbreak\r", "line break "},
                    {"\xffok", "\ufffdok"},
                    {"next\u0085line", "next line"},
                    {"Caf\u00e9 \u6771\u4eac", "Caf\u00e9 \u6771\u4eac"}};
  for (const auto& c : printables) EXPECT_EQ(Printable(c.text), c.printable) << c.text;
  EXPECT_EQ(SongTitle("Band\033]0;title\a  -- -  Song", "a.mp3"), "Band ]0;title  - Song");
}

TEST(PlayerStatusLine, WideShowsEverythingNarrowKeepsTimeAndTitleStart) {
  const std::string wide = FitStatusLine(FullView(), 200, true);
  for (const char* part : {"playing", "0:12.3 / 0:24.0", "L \u2588", " R \u2588", "\u2501\u2500",
                           "Quillfern Demo Band - First L\u00efght"})
    EXPECT_NE(wide.find(part), std::string::npos) << part << " in " << wide;

  const std::string narrow = FitStatusLine(FullView(), 40, true);
  EXPECT_NE(narrow.find("0:12.3 / 0:24.0"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("Quillfern"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("\u2026"), std::string::npos) << "a cut title shows it is cut: " << narrow;
}

// An 80-column terminal and a long title: the title is cut, the bar and the meters stay.
TEST(PlayerStatusLine, CutsTheTitleBeforeTheMeters) {
  StatusView view = FullView();
  view.title = "The Quillfern Demo Band and Orchestra - A Very Long Title Of A Live Recording (2026)";
  // A title that would fit whole only without the bar is cut too.
  StatusView demo = FullView();
  EXPECT_NE(FitStatusLine(demo, 80, true).find("\u2501"), std::string::npos) << FitStatusLine(demo, 80, true);
  view.volumePercent = 50;
  for (int columns : {80, 100}) {
    const std::string line = FitStatusLine(view, columns, true);
    EXPECT_NE(line.find("L \u2588"), std::string::npos) << line;
    EXPECT_NE(line.find("\u2501"), std::string::npos) << line;
    EXPECT_NE(line.find("The Quillfern"), std::string::npos) << line;
    EXPECT_NE(line.find("vol 50%"), std::string::npos) << line;
  }
  view.muted = true;
  EXPECT_NE(FitStatusLine(view, 80, true).find("muted"), std::string::npos);
}

TEST(PlayerStatusLine, CutsTitlesOnCharacterBoundaries) {
  StatusView view = FullView();
  view.title = std::string(40, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  for (int columns = 30; columns < 120; ++columns) {
    const std::string line = FitStatusLine(view, columns, true);
    // Each cut leaves valid UTF-8: every two-byte lead has its continuation byte.
    for (size_t i = 0; i < line.size(); ++i) {
      if (static_cast<unsigned char>(line[i]) != 0xC3) continue;
      ASSERT_LT(i + 1, line.size()) << columns;
      EXPECT_EQ(static_cast<unsigned char>(line[i + 1]) & 0xC0, 0x80) << columns;
    }
  }
}

TEST(PlayerSpectrum, BarsFollowALogarithmicFrequencyAxis) {
  std::vector<float> magnitudes(256, 0.0f);
  // A full-scale sine at bin 2 (about 172 Hz) and one at bin 128 (about 11 kHz): on a log axis the low one
  // lands in the first few bars, the high one in the top ones.
  magnitudes[2] = 0.5f;
  magnitudes[128] = 0.5f;
  const std::vector<float> bars = SpectrumBars(magnitudes.data(), 256, 32);
  ASSERT_EQ(bars.size(), 32u);
  int lit = 0;
  for (size_t b = 0; b < bars.size(); ++b) {
    if (bars[b] > 0.9f) {
      ++lit;
      EXPECT_TRUE(b < 4 || b >= 26) << "bar " << b;
    }
  }
  EXPECT_EQ(lit, 2) << "each bin belongs to exactly one bar";
  EXPECT_FLOAT_EQ(SpectrumBars(std::vector<float>(256, 0.0f).data(), 256, 32)[0], 0.0f);
}

TEST(PlayerKeys, DecodesWhatTerminalsSend) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
    std::string left;
  } cases[] = {
      {" ", {Key::kPause}, ""},
      {"\033[C\033[D", {Key::kForward, Key::kBack}, ""},
      {"\033[A\033OB", {Key::kForwardLong, Key::kBackLong}, ""},
      {"\033[1;2C", {Key::kForward}, ""},
      {"+-=_", {Key::kLouder, Key::kQuieter, Key::kLouder, Key::kQuieter}, ""},
      {"npqm", {Key::kNext, Key::kPrevious, Key::kQuit, Key::kMute}, ""},
      {"xyz\033", {}, "\033"},
      {"\033[", {}, "\033["},
      {"\033q", {Key::kQuit}, ""},
  };
  for (const auto& c : cases) {
    std::string pending = c.bytes;
    EXPECT_EQ(TakeKeys(pending), c.keys) << c.bytes;
    EXPECT_EQ(pending, c.left) << c.bytes;
  }
}

TEST(PlayerCommandLine, ReadsEveryTask) {
  ParsedCommandLine play =
      ParseCommandLine({"--memory", "--effect", "fx.wav@2.5", "--effect-volume", "0.5", "--effect-speed", "2",
                        "a.mp3", "b.ogg", "--verbose", "--volume", "120", "--start", "1:02.5", "--loop",
                        "--shuffle", "--device", "alsa_output.usb-Headset.analog-stereo"});
  ASSERT_EQ(play.error, "");
  EXPECT_EQ(play.options.task, Task::kPlay);
  EXPECT_EQ(play.options.songs, (std::vector<std::string>{"a.mp3", "b.ogg"}));
  EXPECT_TRUE(play.options.memory);
  EXPECT_TRUE(play.options.verbose);
  EXPECT_EQ(play.options.volumePercent, 120);
  EXPECT_EQ(play.options.start, 62.5);
  EXPECT_TRUE(play.options.loop);
  EXPECT_TRUE(play.options.shuffle);
  EXPECT_EQ(play.options.device, "alsa_output.usb-Headset.analog-stereo");
  ASSERT_EQ(play.options.effects.size(), 1u);
  EXPECT_EQ(play.options.effects[0].file, "fx.wav");
  EXPECT_EQ(play.options.effects[0].seconds, 2.5);
  EXPECT_EQ(play.options.effectVolume, 0.5f);
  EXPECT_EQ(play.options.effectSpeed, 2.0f);

  // A number after the drive is the one track to play; without it, the whole disc.
  for (const auto& [args, track] : {std::pair<std::vector<std::string>, int32_t>{{"--cd", "1", "7"}, 7},
                                    {{"--cd", "1"}, 0},
                                    {{"--cd", "1", "--seconds", "2"}, 0}}) {
    ParsedCommandLine cd = ParseCommandLine(args);
    ASSERT_EQ(cd.error, "") << args.size();
    ASSERT_TRUE(cd.options.cd);
    EXPECT_EQ(cd.options.cd->drive, 1);
    EXPECT_EQ(cd.options.cd->track, track) << args.size();
    EXPECT_EQ(cd.options.task, Task::kPlay);
  }
  EXPECT_EQ(ParseCommandLine({"--version"}).options.task, Task::kVersion);
  EXPECT_EQ(ParseCommandLine({"-"}).options.songs, std::vector<std::string>{"-"});
  // Positions as people write them.
  for (const auto& [text, seconds] :
       {std::pair<const char*, double>{"90", 90.0}, {"1:30", 90.0}, {"0:05.5", 5.5}, {"1:00:00", 3600.0}})
    EXPECT_EQ(ParseCommandLine({"--start", text, "a.mp3"}).options.start, seconds) << text;
  EXPECT_EQ(ParseCommandLine({"--", "--odd-name.mp3"}).options.songs,
            std::vector<std::string>{"--odd-name.mp3"});
  EXPECT_EQ(ParseCommandLine({}).options.task, Task::kDescribe);
}

TEST(PlayerCommandLine, NamesWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--loud"}, "unknown option '--loud'"},
      {{"--seconds"}, "--seconds needs a value"},
      {{"--seconds", "soon", "a.mp3"}, "--seconds needs a positive number of seconds, not 'soon'"},
      {{"--cd"}, "--cd needs a value"},
      {{"--cd", "0", "0"}, "--cd needs a track number from 1, not '0'"},
      {{"--cd", "-1", "2"}, "--cd needs a drive number (0, 1, ...), not '-1'"},
      {{"--cd", "0", "1", "a.mp3"}, "--cd plays a CD track; give either --cd or songs, not both"},
      {{"--effect", "fx.wav@later", "a.mp3"},
       "--effect needs FILE or FILE@SECONDS with SECONDS 0 or more, not 'fx.wav@later'"},
      {{"--effect-speed", "0", "a.mp3"}, "--effect-speed needs a factor above 0, up to 100, not '0'"},
      // Below the smallest float: the channel would be handed 0, which plays the effect at its own speed.
      {{"--effect-speed", "1e-50", "a.mp3"}, "--effect-speed needs a factor above 0, up to 100, not '1e-50'"},
      {{"--effect-speed", "101", "a.mp3"}, "--effect-speed needs a factor above 0, up to 100, not '101'"},
      {{"--effect-speed", "fast", "a.mp3"}, "--effect-speed needs a factor above 0, up to 100, not 'fast'"},
      {{"--effect-volume", "-1", "a.mp3"}, "--effect-volume needs a factor from 0 to 100, not '-1'"},
      {{"--precalc"}, "--precalc needs at least one song"},
      {{"--precalc", "--cd", "0", "1"},
       "--precalc takes song files, not --cd (--drives lists the lengths of CD tracks)"},
      {{"--memory"}, "no song given to play"},
      {{"--loop"}, "no song given to play"},
      {{"--volume", "151", "a.mp3"}, "--volume needs a percentage from 0 to 150, not '151'"},
      {{"--volume", "-5", "a.mp3"}, "--volume needs a percentage from 0 to 150, not '-5'"},
      {{"--start", "1:75", "a.mp3"}, "--start needs a position in seconds or as m:ss, not '1:75'"},
      {{"--start", "-3", "a.mp3"}, "--start needs a position in seconds or as m:ss, not '-3'"},
      {{"--start", "1:", "a.mp3"}, "--start needs a position in seconds or as m:ss, not '1:'"},
      {{"--device", "", "a.mp3"}, "--device needs a device name (--devices lists them)"},
      {{"--shuffle", "--cd", "0", "3"}, "--shuffle needs more than one track"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.args).error, c.error) << c.args[0];
}

// The channel scales the effect's whole rate and the engine refuses rates above its limit, leaving the
// effect at its own speed: the program must refuse exactly those speeds, and name the engine's limit and a
// factor that plays. The engine here takes up to 705,600 Hz, as one started at 44100 Hz does.
TEST(PlayerEffectSpeed, RefusesWhatTheEngineWouldIgnore) {
  const struct {
    double rate;
    float speed;
    const char* problem;  // empty: plays
  } cases[] = {
      {44100.0, 2.0f, ""},
      {44100.0, 16.0f, ""},
      {44100.0, 16.01f,
       "--effect-speed 16.01 is too fast for the effect fx.wav (44100 Hz): "
       "the engine plays at most 705600 Hz, a factor up to 16.00"},
      {44100.0, 50.0f,
       "--effect-speed 50 is too fast for the effect fx.wav (44100 Hz): "
       "the engine plays at most 705600 Hz, a factor up to 16.00"},
      {8000.0, 88.2f, ""},
      {7056.0, 100.0f, ""},  // exactly at the limit
      {192000.0, 3.67f, ""},
      {192000.0, 3.68f,
       "--effect-speed 3.68 is too fast for the effect fx.wav (192000 Hz): "
       "the engine plays at most 705600 Hz, a factor up to 3.67"},
      {44100.9, 16.0f, ""},  // the channel keeps only the whole rate
      {0.0, 100.0f, ""},     // not known: playing it says what is wrong
  };
  for (const auto& c : cases)
    EXPECT_EQ(EffectSpeedProblem("fx.wav", c.rate, c.speed, [](float rate) { return rate <= 705600.0f; }),
              c.problem)
        << c.rate << " x " << c.speed;
  // An engine that refuses the effect's own rate has no speed to offer: playing it says what is wrong.
  EXPECT_EQ(EffectSpeedProblem("fx.wav", 44100.0, 2.0f, [](float) { return false; }), "");
}

TEST(PlayerHelp, DescribesEveryOptionKeyAndSetting) {
  const std::string help = HelpText();
  for (const char* item : {"--memory",
                           "--cd DRIVE [TRACK]",
                           "--drives",
                           "--precalc",
                           "--effect FILE[@SECONDS]",
                           "--effect-volume",
                           "--effect-speed",
                           "--seconds",
                           "--start POS",
                           "--volume PERCENT",
                           "--loop",
                           "--shuffle",
                           "--device NAME",
                           "--devices",
                           "--verbose",
                           "--version",
                           "m ",
                           ".m3u",
                           "--module",
                           "--help",
                           "space",
                           "left / right",
                           "down / up",
                           "- / +",
                           "p / n",
                           "q",
                           "AUDIO_ENGINE_OUTPUT",
                           "wav:/path/file.wav",
                           "AUDIO_ENGINE_CD_DRIVES",
                           "images:A.cue:B.cue",
                           "Exit status"})
    EXPECT_NE(help.find(item), std::string::npos) << item;
}

// The manual page and --help both describe every option the program takes: a new option that either
// leaves out is found here.
TEST(PlayerHelp, ManualPageAndHelpNameEveryOption) {
  const std::filesystem::path page =
      std::filesystem::path(__FILE__).parent_path() / "../../host/program/quillfern-host.1";
  std::ifstream in(page);
  ASSERT_TRUE(in) << page;
  std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // troff writes a hyphen in an option as "\-".
  for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  const std::string help = HelpText();
  for (const std::string& name : OptionNames()) {
    EXPECT_NE(help.find(name), std::string::npos) << name << " in --help";
    EXPECT_NE(manual.find(name), std::string::npos) << name << " in the manual page";
  }
  for (const char* part :
       {"KEYS", "ENVIRONMENT", "EXIT STATUS", "AUDIO_ENGINE_OUTPUT", "AUDIO_ENGINE_CD_DRIVES"})
    EXPECT_NE(manual.find(part), std::string::npos) << part;
}

TEST(PlayerSongTitle, FallsBackToTheFileName) {
  const struct {
    const char* tags;
    const char* title;
  } cases[] = {{"Band  -- -  Song", "Band - Song"},
               {"unknown  -- -  Song", "Song"},
               {"Band  -- -  unknown", "Band - a.mp3"},
               {"unknown  -- -  unknown", "a.mp3"},
               {"error", "a.mp3"},
               {nullptr, "a.mp3"}};
  for (const auto& c : cases) EXPECT_EQ(SongTitle(c.tags, "a.mp3"), c.title) << (c.tags ? c.tags : "null");
  EXPECT_EQ(BaseName("/music/x/a.mp3"), "a.mp3");
}

TEST(PlayerPlaylist, ReadsM3uAsPeopleWriteIt) {
  const struct {
    const char* text;
    std::vector<std::string> paths;
    std::vector<std::string> titles;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:123,Band - Song\nsong.mp3\n/abs/b.ogg\n",
       {"/lists/song.mp3", "/abs/b.ogg"},
       {"Band - Song", ""}},
      // CR LF and CR line ends, a byte order mark, blank lines, comments, a last line without a line end.
      {"\xEF\xBB\xBF# mine\r\n\r\nsub/a.flac\rb.wav", {"/lists/sub/a.flac", "/lists/b.wav"}, {"", ""}},
      // Non-ASCII names as the file system has them, UTF-8 or not; file:// URLs decoded.
      {"Caf\u00e9/\u6771\u4eac.flac\ncaf\xe9.wav\nfile:///music/a%20b%C3%A9.mp3\n",
       {"/lists/Caf\u00e9/\u6771\u4eac.flac", "/lists/caf\xe9.wav", "/music/a b\u00e9.mp3"},
       {"", "", ""}},
      // An #EXTINF belongs to the next song only; attributes before its comma are not the title.
      {"#EXTINF:-1 tvg-id=\"x\",Radio\nhttp://example.invalid/s\nnext.mp3\n",
       {"http://example.invalid/s", "/lists/next.mp3"},
       {"Radio", ""}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<PlaylistSong> songs = ReadPlaylist("/lists/mix.m3u8", c.text);
    std::vector<std::string> paths, titles;
    for (const PlaylistSong& song : songs) {
      paths.push_back(song.path);
      titles.push_back(song.title);
    }
    EXPECT_EQ(paths, c.paths) << c.text;
    EXPECT_EQ(titles, c.titles) << c.text;
  }
  EXPECT_EQ(ReadPlaylist("mix.m3u", "a.mp3")[0].path, "a.mp3");  // beside a playlist in the working folder
  for (const auto& [name, playlist] :
       {std::pair<const char*, bool>{"a.m3u", true}, {"A.M3U8", true}, {"a.mp3", false}, {"m3u", false}})
    EXPECT_EQ(IsPlaylistName(name), playlist) << name;
}

}  // namespace
}  // namespace player
