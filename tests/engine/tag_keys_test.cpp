// Every key that names a tag field, each alone in a file, in every container that carries its tag format:
// a reader that honours a key in one container and not in another shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"
#include "tests/engine/tag_bytes.h"

namespace {

using engine::TagSet;
using tag_bytes::Bytes;

// The format decides both how Carriers builds a file and which containers it returns. The three
// ID3v2 values share one branch there and differ only in the version number written, so a frame
// name has to sit in a row whose version defines it: three letters for Id3v22, TYER under Id3v23,
// TDRC under Id3v24.
enum class Format { VorbisComment, Id3v22, Id3v23, Id3v24, Ape, RiffInfo, AiffText };

// Expected fields are held as pointers to members, so the test can set them on a TagSet and
// compare without a switch over field names.
struct KeyCase {
  Format format;
  // For AiffText this is the chunk id itself, so the trailing space of "(c) " counts as its fourth
  // byte.
  const char* key;
  std::vector<std::string TagSet::*> fields;  // each reads "Live"; every other field stays empty
};

// Only the Vorbis comment rows for the album artist expect the artist to be filled as well; the
// ID3v2 and APE rows expect albumArtist alone and an empty artist. A new VorbisComment row also
// needs four fixture files under alias/, while rows of the other formats are built in memory.
const KeyCase kKeys[] = {
    {Format::VorbisComment, "ARTIST", {&TagSet::artist}},
    {Format::VorbisComment, "AUTHOR", {&TagSet::artist}},
    {Format::VorbisComment, "TITLE", {&TagSet::title}},
    {Format::VorbisComment, "ALBUM", {&TagSet::album}},
    {Format::VorbisComment, "DATE", {&TagSet::year}},
    {Format::VorbisComment, "YEAR", {&TagSet::year}},
    {Format::VorbisComment, "COMMENT", {&TagSet::comment}},
    {Format::VorbisComment, "DESCRIPTION", {&TagSet::comment}},
    {Format::VorbisComment, "GENRE", {&TagSet::genre}},
    {Format::VorbisComment, "TRACKNUMBER", {&TagSet::track}},
    {Format::VorbisComment, "TRACK", {&TagSet::track}},
    {Format::VorbisComment, "COMPOSER", {&TagSet::composer}},
    {Format::VorbisComment, "COPYRIGHT", {&TagSet::copyright}},
    {Format::VorbisComment, "SUBTITLE", {&TagSet::subtitle}},
    {Format::VorbisComment, "VERSION", {&TagSet::subtitle}},
    // The album artist stands in for an artist that the file does not name.
    {Format::VorbisComment, "ALBUMARTIST", {&TagSet::albumArtist, &TagSet::artist}},
    {Format::VorbisComment, "ALBUM_ARTIST", {&TagSet::albumArtist, &TagSet::artist}},
    {Format::VorbisComment, "ALBUM ARTIST", {&TagSet::albumArtist, &TagSet::artist}},
    {Format::VorbisComment, "DISCNUMBER", {&TagSet::disc}},
    {Format::VorbisComment, "DISC", {&TagSet::disc}},
    {Format::VorbisComment, "PUBLISHER", {&TagSet::publisher}},
    {Format::VorbisComment, "ORGANIZATION", {&TagSet::publisher}},
    {Format::VorbisComment, "LABEL", {&TagSet::publisher}},
    {Format::Id3v23, "TPE1", {&TagSet::artist}},
    {Format::Id3v23, "TIT2", {&TagSet::title}},
    {Format::Id3v23, "TALB", {&TagSet::album}},
    {Format::Id3v23, "TYER", {&TagSet::year}},
    {Format::Id3v24, "TDRC", {&TagSet::year}},
    {Format::Id3v23, "COMM", {&TagSet::comment}},
    {Format::Id3v24, "COMM", {&TagSet::comment}},
    {Format::Id3v23, "TCON", {&TagSet::genre}},
    {Format::Id3v23, "TRCK", {&TagSet::track}},
    {Format::Id3v24, "TRCK", {&TagSet::track}},
    {Format::Id3v23, "TCOM", {&TagSet::composer}},
    {Format::Id3v23, "TCOP", {&TagSet::copyright}},
    {Format::Id3v23, "TIT3", {&TagSet::subtitle}},
    {Format::Id3v23, "TPE2", {&TagSet::albumArtist}},
    {Format::Id3v23, "TPOS", {&TagSet::disc}},
    {Format::Id3v23, "TPUB", {&TagSet::publisher}},
    {Format::Id3v22, "TP1", {&TagSet::artist}},
    {Format::Id3v22, "TT2", {&TagSet::title}},
    {Format::Id3v22, "TAL", {&TagSet::album}},
    {Format::Id3v22, "TYE", {&TagSet::year}},
    {Format::Id3v22, "COM", {&TagSet::comment}},
    {Format::Id3v22, "TCO", {&TagSet::genre}},
    {Format::Id3v22, "TRK", {&TagSet::track}},
    {Format::Id3v22, "TCM", {&TagSet::composer}},
    {Format::Id3v22, "TCR", {&TagSet::copyright}},
    {Format::Id3v22, "TT3", {&TagSet::subtitle}},
    {Format::Id3v22, "TP2", {&TagSet::albumArtist}},
    {Format::Id3v22, "TPA", {&TagSet::disc}},
    {Format::Id3v22, "TPB", {&TagSet::publisher}},
    {Format::Ape, "Artist", {&TagSet::artist}},
    {Format::Ape, "Title", {&TagSet::title}},
    {Format::Ape, "Album", {&TagSet::album}},
    {Format::Ape, "Year", {&TagSet::year}},
    {Format::Ape, "Comment", {&TagSet::comment}},
    {Format::Ape, "Genre", {&TagSet::genre}},
    {Format::Ape, "Track", {&TagSet::track}},
    {Format::Ape, "Composer", {&TagSet::composer}},
    {Format::Ape, "Copyright", {&TagSet::copyright}},
    {Format::Ape, "Subtitle", {&TagSet::subtitle}},
    {Format::Ape, "Album Artist", {&TagSet::albumArtist}},
    {Format::Ape, "AlbumArtist", {&TagSet::albumArtist}},
    {Format::Ape, "Disc", {&TagSet::disc}},
    {Format::Ape, "Publisher", {&TagSet::publisher}},
    {Format::RiffInfo, "IART", {&TagSet::artist}},
    {Format::RiffInfo, "INAM", {&TagSet::title}},
    {Format::RiffInfo, "IPRD", {&TagSet::album}},
    {Format::RiffInfo, "ICRD", {&TagSet::year}},
    {Format::RiffInfo, "ICMT", {&TagSet::comment}},
    {Format::RiffInfo, "IGNR", {&TagSet::genre}},
    {Format::RiffInfo, "IPRT", {&TagSet::track}},
    {Format::RiffInfo, "ITRK", {&TagSet::track}},
    {Format::RiffInfo, "ICOP", {&TagSet::copyright}},
    {Format::AiffText, "NAME", {&TagSet::title}},
    {Format::AiffText, "AUTH", {&TagSet::artist}},
    {Format::AiffText, "(c) ", {&TagSet::copyright}},
    {Format::AiffText, "ANNO", {&TagSet::comment}},
};

struct Carrier {
  std::string what;
  // The test hands the engine a pointer into this buffer, so the Carrier must outlive the decoder
  // opened on it.
  Bytes file;
};

// The files that carry `key` alone, one for each container that carries the format.
std::vector<Carrier> Carriers(const KeyCase& c, const Bytes& mp3) {
  const std::string key = c.key;
  // Has to equal the literal the test puts in its expected TagSet, and the text stored in the
  // alias fixtures, which are read from disk rather than built from this constant.
  const std::string value = "Live";
  // Takes the first buffer by value, so appending leaves the caller's mp3 unchanged for the next
  // row.
  auto join = [](Bytes a, const Bytes& b) {
    tag_bytes::Append(a, b);
    return a;
  };
  switch (c.format) {
    case Format::VorbisComment: {
      std::string name = key;
      // Fixture names hold a plus where the key has a space: "ALBUM ARTIST" is read from
      // alias/ALBUM+ARTIST.flac and its three siblings.
      std::replace(name.begin(), name.end(), ' ', '+');
      std::vector<Carrier> files;
      for (const char* ext : {".flac", ".oga", ".ogg", ".opus"}) {
        files.push_back({ext, decode_test::ReadBytes(decode_test::Fixture("alias/" + name + ext))});
      }
      return files;
    }
    case Format::Id3v22:
    case Format::Id3v23:
    case Format::Id3v24: {
      const int version = c.format == Format::Id3v22 ? 2 : c.format == Format::Id3v23 ? 3 : 4;
      // Comment frames have their own layout, with a language and a short description ahead of the
      // text, so the plain text body would not do for them.
      const bool comment = key == "COMM" || key == "COM";
      const Bytes tag =
          tag_bytes::Id3v2(version, {{key, comment ? tag_bytes::Comment(value) : tag_bytes::Text(value)}});
      // The MP3 carries the tag ahead of its audio, the other two inside a chunk. The chunk id is
      // lower case in WAV and upper case in AIFF, padded with a space to four bytes in both.
      return {{"MP3", join(tag, mp3)},
              {"WAV", tag_bytes::Wav({{"id3 ", tag}})},
              {"AIFF", tag_bytes::Aiff({{"ID3 ", tag}})}};
    }
    case Format::Ape:
      return {{"MP3", join(mp3, tag_bytes::Ape({{key, value}}))}};
    case Format::RiffInfo:
      return {{"WAV", tag_bytes::Wav({tag_bytes::Info({{key, value}})})}};
    case Format::AiffText: {
      Bytes text;
      tag_bytes::Append(text, value);
      return {{"AIFF", tag_bytes::Aiff({{key, text}})}};
    }
  }
  // Every enumerator returns above. One added without a case would end here, and its rows would
  // pass with nothing checked, because the test would loop over an empty list.
  return {};
}

TEST(TagKeys, EachKeyAloneInEveryContainerThatCarriesIt) {
  // A leading ID3v2 tag is cut from the fixture so that the one Carriers puts in front is the only
  // one there.
  const Bytes mp3 =
      tag_bytes::WithoutLeadingId3v2(decode_test::ReadBytes(decode_test::Fixture("tone44_noxing.mp3")));
  ASSERT_FALSE(mp3.empty());
  for (const KeyCase& c : kKeys) {
    TagSet expected;
    // Members not listed stay empty, so the comparison below also catches a key that spills into a
    // field it does not name.
    for (std::string TagSet::*field : c.fields) expected.*field = "Live";
    for (const Carrier& carrier : Carriers(c, mp3)) {
      SCOPED_TRACE(std::string(c.key) + " in " + carrier.what);
      ASSERT_FALSE(carrier.file.empty());
      engine::MediaSource source;
      source.memory = carrier.file.data();
      source.size = carrier.file.size();
      const engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
      // A failure here ends the whole test, since the tags are read through the decoder; a field
      // mismatch below lets the remaining fields, containers and keys still be tried.
      ASSERT_TRUE(result.decoder) << "error " << static_cast<int>(result.error);
      const TagSet& tags = result.decoder->Tags();
      for (size_t i = 0; i < std::size(TagSet::kFields); ++i) {
        const auto field = TagSet::kFields[i];
        EXPECT_EQ(tags.*field, expected.*field) << "field " << i << " of the TagSet";
      }
    }
  }
}

}  // namespace
