// Tags of the three kinds an MP3 carries, alone and together: each field comes from the first tag that has
// it in the order ID3v2, APEv2, ID3v1; the tags behind the audio never count as audio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void Le32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

struct Field {
  std::string key;  // APE key, or ID3v2.3 frame id
  std::string value;
};

Bytes Id3v2(const std::vector<Field>& frames) {
  Bytes body;
  for (const Field& f : frames) {
    Append(body, f.key);
    const uint32_t size = static_cast<uint32_t>(f.value.size() + 1);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(size >> shift));
    body.insert(body.end(), {0, 0, 0});  // flags, then Latin-1 text
    Append(body, f.value);
  }
  Bytes tag = {'I', 'D', '3', 3, 0, 0};
  const auto size = static_cast<uint32_t>(body.size());
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

// An APEv2 tag; with `header`, the tag also starts with a copy of its footer.
Bytes Ape(const std::vector<Field>& items, bool header) {
  Bytes body;
  for (const Field& item : items) {
    Le32(body, static_cast<uint32_t>(item.value.size()));
    Le32(body, 0);
    Append(body, item.key);
    body.push_back(0);
    Append(body, item.value);
  }
  auto frame = [&](bool isHeader) {
    Bytes f;
    Append(f, "APETAGEX");
    Le32(f, 2000);
    Le32(f, static_cast<uint32_t>(body.size() + 32));
    Le32(f, static_cast<uint32_t>(items.size()));
    Le32(f, (header ? 1u << 31 : 0u) | (isHeader ? 1u << 29 : 0u));
    f.resize(f.size() + 8, 0);
    return f;
  };
  Bytes tag = header ? frame(true) : Bytes{};
  tag.insert(tag.end(), body.begin(), body.end());
  const Bytes footer = frame(false);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

Bytes Id3v1(const std::string& title, const std::string& artist, const std::string& album) {
  Bytes tag(128, 0);
  std::copy_n("TAG", 3, tag.begin());
  std::copy(title.begin(), title.end(), tag.begin() + 3);
  std::copy(artist.begin(), artist.end(), tag.begin() + 33);
  std::copy(album.begin(), album.end(), tag.begin() + 63);
  tag[127] = 255;
  return tag;
}

// An MPEG frame header with a plausible frame behind it, as a cover picture's bytes may hold by chance.
const std::string kFalseSync = std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\x55');

struct TagCase {
  const char* what;
  Bytes before;  // ID3v2
  Bytes after;   // APEv2 and/or ID3v1
  engine::TagSet expected;
};

TEST(DecodeTagOrder, EachFieldFromTheFirstTagThatHasIt) {
  engine::TagSet all;
  all.title = "v2 title";
  all.artist = "ape artist";
  all.album = "v1 album";
  auto append = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  engine::TagSet apeOnly;
  apeOnly.artist = "ape artist";
  apeOnly.title = "ape title";
  apeOnly.track = "7/12";
  engine::TagSet v1Only;
  v1Only.title = "v1 title";
  v1Only.artist = "v1 artist";
  v1Only.album = "v1 album";
  engine::TagSet v2Only;
  v2Only.title = "v2 title";
  const TagCase cases[] = {
      {"APEv2 alone",
       {},
       Ape({{"Artist", "ape artist"}, {"TITLE", "ape title"}, {"track", "7/12"}}, false),
       apeOnly},
      {"APEv2 with its header, before ID3v1",
       {},
       append(Ape({{"Artist", "ape artist"}, {"Title", "ape title"}, {"Track", "7/12"}}, true),
              Id3v1("v1 title", "v1 artist", "")),
       apeOnly},
      {"all three", Id3v2({{"TIT2", "v2 title"}}),
       append(Ape({{"Title", "ape title"}, {"Artist", "ape artist"}}, false),
              Id3v1("v1 title", "v1 artist", "v1 album")),
       all},
      {"ID3v1 alone", {}, Id3v1("v1 title", "v1 artist", "v1 album"), v1Only},
      {"a false frame sync inside the ID3v2 tag",
       Id3v2({{"TIT2", "v2 title"}, {"PRIV", kFalseSync}}),
       {},
       v2Only},
      {"a false frame sync inside the APEv2 tag",
       {},
       Ape({{"Artist", "ape artist"},
            {"Title", "ape title"},
            {"Cover Art (front)", kFalseSync},
            {"Track", "7/12"}},
           false),
       apeOnly},
  };
  Bytes audio = decode_test::ReadBytes(decode_test::Fixture("tone44_noxing.mp3"));
  if (audio.size() > 10 && std::equal(audio.begin(), audio.begin() + 3, "ID3")) {
    // The encoder's own (empty) ID3v2 tag would stand behind the one a case puts first.
    const size_t tag =
        10 + (size_t{audio[6]} << 21 | size_t{audio[7]} << 14 | size_t{audio[8]} << 7 | audio[9]);
    audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(tag));
  }
  auto plain = decode_test::OpenFixture("tone44_noxing.mp3", decode_test::Source::Memory);
  ASSERT_TRUE(plain->result.decoder);
  const std::vector<float> expected = decode_test::DecodeAll(*plain->result.decoder);
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = append(append(c.before, audio), c.after);
    engine::MediaSource source;
    source.memory = file.data();
    source.size = file.size();
    engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
    ASSERT_TRUE(result.decoder) << "error " << static_cast<int>(result.error);
    const engine::TagSet& tags = result.decoder->Tags();
    EXPECT_EQ(tags.title, c.expected.title);
    EXPECT_EQ(tags.artist, c.expected.artist);
    EXPECT_EQ(tags.album, c.expected.album);
    EXPECT_EQ(tags.track, c.expected.track);
    EXPECT_EQ(result.decoder->Format().frames, (*plain)->Format().frames);
    EXPECT_EQ(decode_test::DecodeAll(*result.decoder), expected);
  }
}

// APEv2 tags behind the audio of a format with tags of its own fill only the fields those leave empty.
TEST(DecodeTagOrder, TrailingApeTagFillsAnotherFormatsEmptyFields) {
  Bytes file = decode_test::ReadBytes(decode_test::Fixture("tone44_s24.flac"));
  const Bytes ape = Ape({{"Title", "ape title"}, {"Album", "ape album"}}, false);
  file.insert(file.end(), ape.begin(), ape.end());
  engine::MediaSource source;
  source.memory = file.data();
  source.size = file.size();
  engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
  ASSERT_TRUE(result.decoder);
  EXPECT_EQ(result.decoder->Tags().title, "ape title");
  EXPECT_EQ(result.decoder->Tags().album, "ape album");
  EXPECT_EQ(result.decoder->Format().frames, 66150u);
}

}  // namespace

// A damaged APEv2 tag: an item that claims more bytes than the tag holds ends the walk, and a footer that
// claims more than the file holds is not taken for a tag. Neither reads outside the file.
TEST(DecodeTagOrder, DamagedApeTagKeepsWhatCameBefore) {
  const Bytes audio = decode_test::ReadBytes(decode_test::Fixture("tone44_noxing.mp3"));
  Bytes lyingItem = Ape({{"Artist", "ape artist"}, {"Title", "ape title"}}, false);
  const size_t second = 4 + 4 + sizeof "Artist" + std::string("ape artist").size();
  std::fill_n(lyingItem.begin() + static_cast<std::ptrdiff_t>(second), 4, 0x7F);
  Bytes lyingFooter = Ape({{"Artist", "ape artist"}}, false);
  std::fill_n(lyingFooter.end() - 20, 4, 0x7F);  // the tag's size
  const struct {
    const char* what;
    Bytes tag;
    const char* artist;
    const char* title;
  } cases[] = {{"item too long", lyingItem, "ape artist", ""}, {"footer too long", lyingFooter, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = audio;
    file.insert(file.end(), c.tag.begin(), c.tag.end());
    engine::MediaSource source;
    source.memory = file.data();
    source.size = file.size();
    engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
    ASSERT_TRUE(result.decoder);
    EXPECT_EQ(result.decoder->Tags().artist, c.artist);
    EXPECT_EQ(result.decoder->Tags().title, c.title);
  }
}
