// CUE sheets as people write them, beside the fixture images' files: written with other line ends, cases
// and marks they read as their LF originals; sheets that describe no usable disc are refused with a
// reason that names the statement at fault, and nothing reaches the process's stderr on the way.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/cd/disc_image.h"

namespace engine::cd {
namespace {

const std::string kFolder = FIXTURE_DIR "/cd";

std::string Sheet(const std::string& name) {
  std::ifstream in(kFolder + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything a loaded image tells, in one text to compare.
std::string Describe(const DiscImage& image) {
  std::ostringstream out;
  auto texts = [&out](const CdText& text) {
    for (const std::string& t : text) out << '[' << t << ']';
  };
  const Disc& d = image.disc;
  out << "leadout " << d.leadout << " session " << d.sessionTracks << '/' << d.sessionEnd << " catalog "
      << d.catalog << ' ';
  texts(d.text);
  for (const DiscTrack& t : d.tracks) {
    out << "\ntrack " << t.number << ' ' << t.start << '+' << t.sectors << (t.audio ? " audio " : " data ")
        << t.isrc << ' ';
    texts(t.text);
  }
  for (const ImageFile& f : image.files)
    out << "\nfile " << static_cast<int>(f.kind) << ' ' << f.path << ' ' << f.sectors;
  for (const ImageExtent& e : image.extents)
    out << "\nextent " << e.start << '+' << e.sectors << " from " << e.file << ':' << e.fileSector;
  return out.str();
}

// Each line's statement word, and the type word of FILE and TRACK lines, through `change`.
std::string ChangeKeywords(const std::string& sheet, const std::function<std::string(std::string)>& change) {
  std::istringstream in(sheet);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t from = line.find_first_not_of(' ');
    const size_t to = line.find(' ', from);
    const std::string keyword = line.substr(from, to - from);
    line.replace(from, keyword.size(), change(keyword));
    if (keyword == "FILE" || keyword == "TRACK") {
      const size_t last = line.rfind(' ') + 1;
      line.replace(last, std::string::npos, change(line.substr(last)));
    }
    out += line + '\n';
  }
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST(CueSheet, SheetsAsPeopleWriteThemReadAsTheirLfOriginals) {
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> write;
  } variants[] = {
      {"no newline after the last line", [](const std::string& s) { return s.substr(0, s.size() - 1); }},
      {"CR LF", [](const std::string& s) { return Replace(s, "\n", "\r\n"); }},
      {"CR", [](const std::string& s) { return Replace(s, "\n", "\r"); }},
      {"CR, no final one",
       [](const std::string& s) { return Replace(s.substr(0, s.size() - 1), "\n", "\r"); }},
      {"byte order mark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
      {"byte order mark, CR LF",
       [](const std::string& s) { return "\xEF\xBB\xBF" + Replace(s, "\n", "\r\n"); }},
      {"lower-case keywords",
       [](const std::string& s) {
         return ChangeKeywords(s, [](std::string w) {
           for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
           return w;
         });
       }},
      {"capitalised keywords",
       [](const std::string& s) {
         return ChangeKeywords(s, [](std::string w) {
           for (size_t i = 1; i < w.size(); ++i)
             w[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[i])));
           return w;
         });
       }},
      {"tabs, blank lines",
       [](const std::string& s) { return Replace(Replace(s, "\n", "\n\n"), "  ", "\t"); }},
  };
  for (const char* original : {"single.cue", "split.cue", "mixed.cue", "enhanced_session.cue"}) {
    const std::string lf = Sheet(original);
    ASSERT_FALSE(lf.empty()) << original;
    DiscImage expected;
    std::string problem;
    ASSERT_EQ(LoadCueText(lf, kFolder, &expected, &problem), Error::Ok) << original << ": " << problem;
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(original) + ", " + v.name);
      DiscImage image;
      ASSERT_EQ(LoadCueText(v.write(lf), kFolder, &image, &problem), Error::Ok) << problem;
      EXPECT_EQ(Describe(image), Describe(expected));
    }
  }
}

// The texts are handed out as UTF-8: a sheet that is not valid UTF-8 was written in Latin-1, as older
// programs write sheets, and all of its texts are read so.
TEST(CueSheet, TextsComeOutAsUtf8) {
  const struct {
    const char* title;  // as the sheet holds it
    const char* performer;
    const char* titleOut;
    const char* performerOut;
  } cases[] = {
      {"Caf\xC3\xA9", "Bj\xC3\xB6rk", "Caf\xC3\xA9", "Bj\xC3\xB6rk"},      // UTF-8 stays
      {"Caf\xE9", "Bj\xF6rk", "Caf\xC3\xA9", "Bj\xC3\xB6rk"},              // Latin-1 converted
      {"Caf\xC3\xA9", "Bj\xF6rk", "Caf\xC3\x83\xC2\xA9", "Bj\xC3\xB6rk"},  // either way, one rule a sheet
      {"\xFF\xFE", "plain", "\xC3\xBF\xC3\xBE", "plain"},
  };
  for (const auto& c : cases) {
    const std::string sheet = std::string("TITLE \"") + c.title +
                              "\"\nFILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n" + "  PERFORMER \"" +
                              c.performer + "\"\n  INDEX 01 00:00:00\n";
    DiscImage image;
    std::string problem;
    ASSERT_EQ(LoadCueText(sheet, kFolder, &image, &problem), Error::Ok) << problem;
    EXPECT_EQ(Text(image.disc.text, TextKind::Title), c.titleOut) << c.title;
    EXPECT_EQ(Text(image.disc.tracks[0].text, TextKind::Performer), c.performerOut) << c.performer;
  }
}

TEST(CueSheet, SheetsThatDescribeNoUsableDisc) {
  const struct {
    const char* sheet;
    const char* problem;
  } cases[] = {
      {"FILE \"single.bin\" WAVY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", "unknown FILE type WAVY"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 00 00:02:00\n  INDEX 01 00:01:00\n",
       "track 1: INDEX 00 after INDEX 01"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n  INDEX 01 "
       "00:01:00\n",
       "track 3: track numbers must count up by one"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 "
       "00:00:00\n",
       "track 2: index times out of order"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:02:00\n TRACK 02 AUDIO\n  INDEX 00 "
       "00:01:00\n"
       "  INDEX 01 00:03:00\n",
       "track 2: index times out of order"},  // its pregap would start inside track 1
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:12:00\n",
       "track 1: INDEX 01 is past the end of FILE \"single.bin\""},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  PREGAP 99:59:00\n  INDEX 01 00:00:00\n",
       "the disc is longer than a CD holds"},
      {"FILE \"split3.raw\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
       "FILE \"split3.raw\" is missing or not a readable WAVE file"},
      {"\n \n", "the CUE sheet is empty"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n", "track 1: no INDEX 01"},
      // Track numbers a CD cannot carry, also where a 32-bit count would wrap to a good one.
      {"FILE \"single.bin\" BINARY\n TRACK 100 AUDIO\n  INDEX 01 00:00:00\n",
       "line 2: track number 100 is outside 1-99"},
      {"FILE \"single.bin\" BINARY\n TRACK 00 AUDIO\n  INDEX 01 00:00:00\n",
       "line 2: track number 00 is outside 1-99"},
      {"FILE \"single.bin\" BINARY\n TRACK 4294967296 AUDIO\n  INDEX 01 00:00:00\n",
       "line 2: track number 4294967296 is outside 1-99"},
      {"FILE \"single.bin\" BINARY\n TRACK 4294967297 AUDIO\n  INDEX 01 00:00:00\n",
       "line 2: track number 4294967297 is outside 1-99"},
      {"FILE \"single.bin\" BINARY\n TRACK 99 AUDIO\n  INDEX 01 00:00:00\n TRACK 100 AUDIO\n  INDEX 01 "
       "00:01:00\n",
       "line 4: track number 100 is outside 1-99"},
      {"FILE \"single.bin\" BINARY\n TRACK -1 AUDIO\n  INDEX 01 00:00:00\n",
       "line 2: track number -1 is outside 1-99"},
      // Lines that are no statement of a sheet, or one out of place: refused by line, quietly.
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  JUNK here\n",
       "line 4: JUNK is not a CUE statement"},
      {"TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
      {"FILE \"single.bin\" BINARY\n  INDEX 01 00:00:00\n", "line 2: INDEX before any TRACK"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 0:0\n",
       "line 3: INDEX needs a time mm:ss:ff"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:60:00\n", "line 3: INDEX needs a time"},
      {"FILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  PREGAP soon\n",
       "line 4: PREGAP and POSTGAP need a time"},
      {"REM SESSION 00\nFILE \"single.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
       "line 1: REM SESSION needs a number"},
      {"FILE \"single.bin\" BINARY\n", "the CUE sheet has no tracks"},
      {"FILE BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", "line 1: FILE needs a name and a type"},
      {"hello, world\n", "line 1: hello, is not a CUE statement"},
  };
  for (const auto& c : cases) {
    DiscImage image;
    std::string problem;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCueText(c.sheet, kFolder, &image, &problem), Error::NoCd) << c.sheet;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.sheet;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.sheet << "\n" << problem;
  }
}

// A value may be bare, a name may hold spaces, later indexes and statements for other programs are
// stepped over, and a track's INDEX 00 may lie in the file before its INDEX 01's (gaps appended to the
// previous track's file, as some rippers write them).
TEST(CueSheet, StatementsPeopleWrite) {
  const std::string sheet =
      "REM GENRE Rock\nREM DATE 2026\nTITLE Bare Title  \nCDTEXTFILE \"x.cdt\"\n"
      "FILE split1.bin BINARY\n TRACK 01 AUDIO\n  FLAGS DCP\n  INDEX 01 00:00:00\n"
      " TRACK 02 AUDIO\n  INDEX 00 00:02:00\n"
      "FILE \"split2.bin\" MOTOROLA\n  INDEX 01 00:00:50\n  INDEX 02 00:01:00\n";
  DiscImage image;
  std::string problem;
  ASSERT_EQ(LoadCueText(sheet, kFolder, &image, &problem), Error::Ok) << problem;
  EXPECT_EQ(Text(image.disc.text, TextKind::Title), "Bare Title");
  ASSERT_EQ(image.disc.tracks.size(), 2u);
  // split1.bin holds 200 sectors, split2.bin 250: track 2's pregap is the last 50 of one and the first
  // 50 of the other, counted with track 1 as a drive counts it (up to the next INDEX 01).
  EXPECT_EQ(image.disc.tracks[0].sectors, 250u);
  EXPECT_EQ(image.disc.tracks[1].start, 250u);
  EXPECT_EQ(image.disc.leadout, 450u);
  const struct {
    uint32_t start, sectors;
    int32_t file;
    uint64_t fileSector;
  } extents[] = {{0, 150, 0, 0}, {150, 50, 0, 150}, {200, 50, 1, 0}, {250, 200, 1, 50}};
  ASSERT_EQ(image.extents.size(), std::size(extents));
  for (size_t i = 0; i < std::size(extents); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.extents[i].start, extents[i].start);
    EXPECT_EQ(image.extents[i].sectors, extents[i].sectors);
    EXPECT_EQ(image.extents[i].file, extents[i].file);
    EXPECT_EQ(image.extents[i].fileSector, extents[i].fileSector);
  }
}

}  // namespace
}  // namespace engine::cd
