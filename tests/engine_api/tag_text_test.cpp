// Every text out of TAGS_Read is valid UTF-8, whatever bytes the tags hold: Latin-1 is converted where the
// tag format allows it, and bytes that are neither valid UTF-8 nor Latin-1 allowed there read as U+FFFD.
#include <utf8cpp/utf8.h>

#include <functional>
#include <string>

#include "api_support.h"
#include "tags_library.h"
#include "tests/engine/tag_bytes.h"

namespace api_test {
namespace {

using tag_bytes::Bytes;

// Builds one file in memory for each tag source, streams it and compares what TAGS_Read gives with
// the exact bytes expected. Tags are written into new WAV or AIFF files, joined to bare MP3 audio,
// or patched into fixtures. A table pairs each builder with a template and a result, and one loop
// runs them all.
Bytes Read(const std::string& name) { return ReadFile(Fixture(name)); }

// `file` with every `from` replaced by `to` (of the same length), inside Ogg pages when `ogg`; empty when
// `file` holds no `from`.
Bytes Edited(Bytes file, const std::string& from, const std::string& to, bool ogg = false) {
  // Equal lengths keep every size field and offset in the file true. A mismatch gives the empty
  // result that the test's loop rejects.
  if (from.size() != to.size()) return {};
  bool found = false;
  for (auto at = file.begin(); (at = std::search(at, file.end(), from.begin(), from.end())) != file.end();) {
    found = true;
    std::copy(to.begin(), to.end(), at);
    // An Ogg page carries a checksum over its content, so a patched page must be resealed or a
    // reader would drop it.
    if (ogg) tag_bytes::ResealOggPageAt(file, static_cast<size_t>(at - file.begin()));
    // Going on behind the replacement keeps the search from matching text it has just written.
    at += static_cast<std::ptrdiff_t>(to.size());
  }
  return found ? file : Bytes{};
}

// The fixture's own leading ID3v2 tag is cut off so that it can't stand in for the tag under test.
Bytes Mp3Audio() { return tag_bytes::WithoutLeadingId3v2(Read("tone44_noxing.mp3")); }

Bytes Join(Bytes a, const Bytes& b) {
  tag_bytes::Append(a, b);
  return a;
}

// UTF-16 text frame body (encoding 1, little-endian with its byte order mark) of `units`.
std::string Utf16Text(std::initializer_list<char16_t> units) {
  // The literal holds no zero byte, so all three bytes reach the string.
  std::string body = "\x01\xFF\xFE";
  for (const char16_t unit : units) {
    // Low byte first: 'C' becomes 43 00 and 0xD800 becomes 00 D8.
    body += static_cast<char>(unit & 0xFF);
    body += static_cast<char>(unit >> 8);
  }
  return body;
}

// The file is a function, so it is built only when its case runs. The text pointers are not owned
// and must outlive the loop.
struct TextCase {
  const char* source;
  std::function<Bytes()> file;
  const char* format;
  const char* expected;
};

class TagText : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BASS_PluginLoad("bassflac.dll", 0);
    BASS_PluginLoad("basswma.dll", 0);
  }
};

TEST_F(TagText, EverySourceGivesValidUtf8) {
  const std::string latin1 = "Caf\xE9";            // "Café" in Latin-1
  const std::string utf8 = "Caf\xC3\xA9";          // and in UTF-8
  const std::string replaced = "Caf\xEF\xBF\xBD";  // the Latin-1 byte where only UTF-8 is allowed
  const TextCase cases[] = {
      {"RIFF INFO in Latin-1",
       [&] {
         return tag_bytes::Wav({tag_bytes::Info({{"INAM", latin1}})});
       },
       "%TITL", "Caf\xC3\xA9"},
      {"RIFF INFO in UTF-8",
       [&] {
         return tag_bytes::Wav({tag_bytes::Info({{"INAM", utf8}})});
       },
       "%TITL", "Caf\xC3\xA9"},
      {"AIFF NAME chunk in Latin-1",
       [&] {
         return tag_bytes::Aiff({{"NAME", Bytes(latin1.begin(), latin1.end())}});
       },
       "%TITL", "Caf\xC3\xA9"},
      {"ID3v1 (Latin-1)", [&] { return Join(Mp3Audio(), tag_bytes::Id3v1(latin1)); }, "%TITL", "Caf\xC3\xA9"},
      {"ID3v2.3 text in Latin-1",
       [&] {
         return Join(tag_bytes::Id3v2(3, {{"TIT2", tag_bytes::Text(latin1)}}), Mp3Audio());
       },
       "%TITL", "Caf\xC3\xA9"},
      {"ID3v2.4 text in UTF-8 with a byte that is none",
       [&] {
         // The leading 03 declares UTF-8. E9 would start a three-byte sequence, but nothing
         // follows it, so one U+FFFD is expected.
         return Join(tag_bytes::Id3v2(4, {{"TIT2", "\x03" + latin1}}), Mp3Audio());
       },
       "%TITL", replaced.c_str()},
      {"ID3v2.3 text in UTF-16 with an unpaired surrogate",
       [&] {
         // 0xD800 is the first half of a surrogate pair and the text ends there.
         return Join(tag_bytes::Id3v2(3, {{"TIT2", Utf16Text({'C', 'a', 'f', 0xD800})}}), Mp3Audio());
       },
       "%TITL", replaced.c_str()},
      {"ID3v2 chunk of a WAV file in Latin-1",
       [&] {
         return tag_bytes::Wav({{"id3 ", tag_bytes::Id3v2(3, {{"TIT2", tag_bytes::Text(latin1)}})}});
       },
       "%TITL", "Caf\xC3\xA9"},
      {"APEv2 (UTF-8 only) with a Latin-1 byte",
       [&] {
         return Join(Mp3Audio(), tag_bytes::Ape({{"Title", latin1}}));
       },
       "%TITL", replaced.c_str()},
      {"native FLAC comment with a Latin-1 byte",
       [] { return Edited(Read("alias/TITLE.flac"), "Live", "Liv\xE9"); }, "%TITL", "Liv\xEF\xBF\xBD"},
      {"Ogg FLAC comment with a Latin-1 byte",
       [] { return Edited(Read("alias/TITLE.oga"), "Live", "Liv\xE9", true); }, "%TITL", "Liv\xEF\xBF\xBD"},
      {"Ogg Vorbis comment with a Latin-1 byte",
       [] { return Edited(Read("alias/TITLE.ogg"), "Live", "Liv\xE9", true); }, "%TITL", "Liv\xEF\xBF\xBD"},
      {"Opus comment with a Latin-1 byte",
       [] { return Edited(Read("alias/TITLE.opus"), "Live", "Liv\xE9", true); }, "%TITL", "Liv\xEF\xBF\xBD"},
      // FFmpeg's ASF reader drops the unpaired unit itself.
      {"WMA title in UTF-16 with an unpaired surrogate",
       [] {
         // The explicit length 8 is needed because the zero bytes would end a plain literal early.
         // The last unit changes from 65 00 ('e') to 00 D8, an unpaired 0xD800.
         return Edited(Read("tone44.wma"), std::string("T\0o\0n\0e\0", 8), std::string("T\0o\0n\0\0\xD8", 8));
       },
       "%TITL", "Stereo Ton"},
      {"a template with a byte that is no UTF-8",
       [&] {
         // The tag itself is valid here; the bad byte FF comes from the template.
         return tag_bytes::Wav({tag_bytes::Info({{"INAM", utf8}})});
       },
       "%TITL \xFF!", "Caf\xC3\xA9 \xEF\xBF\xBD!"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.source);
    const Bytes file = c.file();
    // Empty means the text to patch was not in the fixture; without this check the case would test
    // nothing.
    ASSERT_FALSE(file.empty());
    // The stream reads from this buffer, which lives until the end of the pass, after the stream
    // is freed.
    const HSTREAM h = BASS_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const char* text = TAGS_Read(h, c.format);
    ASSERT_NE(text, nullptr) << TAGS_GetLastErrorDesc();
    const std::string out = text;
    EXPECT_TRUE(utf8::is_valid(out.begin(), out.end())) << out;
    EXPECT_EQ(out, c.expected);
    BASS_StreamFree(h);
  }
}

}  // namespace
}  // namespace api_test
