// The ID3v2 reader on tags built byte by byte: unsynchronisation (the whole tag in 2.3, each frame in 2.4),
// extended headers, frames it must step over, text encodings, and tags cut short.
#include "engine/tags/id3v2_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/tag_bytes.h"

namespace {

using tag_bytes::Bytes;
using tag_bytes::Frame;
using tag_bytes::Id3v2Frames;
using tag_bytes::Id3v2Tag;
using tag_bytes::Unsynchronise;

// Encoding 1: UTF-16 little-endian after its byte order mark, whose 0xFF is what unsynchronisation
// rewrites (0xFF 0xFE becomes 0xFF 0x00 0xFE).
std::string Utf16(const std::string& ascii) {
  std::string body = "\x01\xFF\xFE";
  // Braces make a two-byte string, low byte first: 'A' becomes 0x41 0x00. With parentheses the
  // character would be taken as a count of zeros.
  for (const char c : ascii) body += std::string{c, '\0'};
  return body;
}

// Works on a copy of its first argument, so calls can nest and the buffers passed in stay as they
// were.
Bytes Join(Bytes a, const Bytes& b) {
  tag_bytes::Append(a, b);
  return a;
}

// A 2.4 frame whose body is stored unsynchronised, as the frame's own flag says.
Bytes UnsynchronisedV4Frame(const std::string& id, const std::string& body) {
  // Only the body is rewritten, before the frame is built around it; the frame's header stays as
  // it is, and flag 0x02 marks the change.
  const Bytes stored = Unsynchronise(Bytes(body.begin(), body.end()));
  return Id3v2Frames(4, {{id, std::string(stored.begin(), stored.end())}}, 0x02);
}

// An empty artist or title is an expectation too: the reader must leave that field empty.
struct Id3Case {
  const char* what;
  Bytes tag;
  std::string artist;
  std::string title;
};

TEST(Id3v2Tag, ReadsWhatTheStandardSays) {
  // Both bodies start with a byte order mark, so unsynchronising does change them and the reader
  // has something to undo.
  const std::vector<Frame> utf16 = {{"TPE1", Utf16("Unsynchronised Artist")}, {"TIT2", Utf16("Whole Title")}};
  // Extended header of 2.3: its size (6, not counting itself), flags, padding size.
  Bytes extended = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
  // Tag flag 0x80 marks unsynchronisation and, in 2.3, 0x40 an extended header, so 0xC0 sets both;
  // in 2.2 the same 0x40 marks compression. Frame flags 0x41 in 2.4 announce a group byte and a
  // four-byte data length, so five bytes precede the encoding byte of "Solo".
  const Id3Case cases[] = {
      {"2.3, the whole tag unsynchronised", Id3v2Tag(3, 0x80, Unsynchronise(Id3v2Frames(3, utf16))),
       "Unsynchronised Artist", "Whole Title"},
      {"2.3 unsynchronised with an extended header",
       Id3v2Tag(3, 0xC0, Unsynchronise(Join(extended, Id3v2Frames(3, utf16)))), "Unsynchronised Artist",
       "Whole Title"},
      {"2.4, each frame unsynchronised by its own flag",
       Id3v2Tag(4, 0,
                Join(UnsynchronisedV4Frame("TPE1", Utf16("Unsynchronised Artist")),
                     UnsynchronisedV4Frame("TIT2", Utf16("Whole Title")))),
       "Unsynchronised Artist", "Whole Title"},
      {"2.4, every frame unsynchronised by the tag's flag",
       Id3v2Tag(4, 0x80,
                Join(Id3v2Frames(4, {{"TPE1", [] {
                                        // This frame carries no flag of its own, so the tag's 0x80
                                        // must be enough for the reader to restore the mark. The
                                        // title frame holds no 0xFF, so undoing leaves it
                                        // unchanged.
                                        const Bytes b = Unsynchronise(tag_bytes::Bytes{
                                            0x01, 0xFF, 0xFE, 'A', 0, 'r', 0, 't', 0});
                                        return std::string(b.begin(), b.end());
                                      }()}}),
                     Id3v2Frames(4, {{"TIT2", "\x03Title"}}))),
       "Art", "Title"},
      {"2.4 with a data length indicator and a group byte before the text",
       Id3v2Tag(4, 0, Id3v2Frames(4, {{"TPE1", std::string("\x00\x00\x00\x05\x07\x00Solo", 10)}}, 0x41)),
       "Solo", ""},
      {"2.3 compressed and encrypted frames are stepped over",
       Id3v2Tag(3, 0,
                Join(Join(Id3v2Frames(3, {{"TPE1", "\x00zlib bytes"}}, 0x80),
                          Id3v2Frames(3, {{"TPE1", "\x00secret"}}, 0x40)),
                     Id3v2Frames(3, {{"TPE1", std::string("\x00Plain", 6)}}))),
       "Plain", ""},
      {"2.2, three-character frames", Id3v2Tag(2, 0, Id3v2Frames(2, {{"TP1", std::string("\x00Old", 4)}, {"TT2", std::string("\x00Tag", 4)}})),
       "Old", "Tag"},
      {"2.2 compressed as a whole: nothing can be read",
       Id3v2Tag(2, 0x40, Id3v2Frames(2, {{"TP1", std::string("\x00Old", 4)}})), "", ""},
      {"UTF-16 big-endian and UTF-8, and a 2.4 list gives its first value",
       Id3v2Tag(4, 0,
                Id3v2Frames(4, {{"TPE1", std::string("\x02\x00\x42\x00\x45", 5)},
                                {"TIT2", std::string("\x03" "First\0Second", 13)}})),
       "BE", "First"},
      {"a frame that runs past the tag is not read; those before it are",
       [] {
         Bytes tag = Id3v2Tag(3, 0,
                              Join(Id3v2Frames(3, {{"TIT2", std::string("\x00Kept", 5)}}),
                                   Id3v2Frames(3, {{"TPE1", std::string("\x00Cut short", 10)}})));
         // The last four bytes go, while the sizes in the tag and frame headers still count them,
         // so the artist frame claims more than the buffer holds.
         tag.resize(tag.size() - 4);
         return tag;
       }(),
       "", "Kept"},
      {"padding ends the frames", Join(Id3v2Tag(3, 0, Join(Id3v2Frames(3, {{"TIT2", std::string("\x00T", 2)}}), Bytes(16, 0))), {}),
       "", "T"},
      {"no tag at all", Bytes{'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0}, "", ""},
  };
  for (const Id3Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The size passed is the buffer's own, which in the shortened case is less than the tag's
    // header claims.
    const engine::TagSet tags = engine::ReadId3v2(c.tag.data(), c.tag.size());
    EXPECT_EQ(tags.artist, c.artist);
    EXPECT_EQ(tags.title, c.title);
  }
}

TEST(Id3v2Tag, TheCommentIsTheOneWithoutADescription) {
  auto comm = [](const std::string& description, const std::string& text) {
    // The body is an encoding byte of 0, a three-letter language, the description, a zero and the
    // text. An empty description puts that zero right after "eng".
    return Frame{"COMM", std::string("\0eng", 4) + description + std::string(1, '\0') + text};
  };
  // The plain comment wins although it comes second, "Note" is taken when no plain one exists, and
  // "iTunNORM" gives no comment even when it is alone.
  struct {
    const char* what;
    std::vector<Frame> frames;
    const char* comment;
  } cases[] = {
      {"described first, plain after", {comm("iTunNORM", " 0000"), comm("", "Plain")}, "Plain"},
      {"only a player's data", {comm("iTunNORM", " 0000")}, ""},
      {"only a described comment", {comm("Note", "Described")}, "Described"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes tag = tag_bytes::Id3v2(3, c.frames);
    EXPECT_EQ(engine::ReadId3v2(tag.data(), tag.size()).comment, c.comment);
  }
}

}  // namespace
