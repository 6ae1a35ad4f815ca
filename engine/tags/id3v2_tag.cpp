#include "engine/tags/id3v2_tag.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bytes.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace engine {
namespace {

using base::Be32;
constexpr size_t kHeaderBytes = static_cast<size_t>(base::kId3v2HeaderBytes);

// Text frames lie before the pictures, so the start of a large tag holds every field we read.
constexpr int64_t kMostBytesRead = 4 << 20;
// Tags one after the other at a file's start beyond this many are damage, not tags.
constexpr int kMostLeadingTags = 16;

constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;  // 2.3 and 2.4; in 2.2 the same bit means compression

// Frame format flags (the second flag byte) of 2.3 and of 2.4.
constexpr uint8_t kV3Compressed = 0x80, kV3Encrypted = 0x40, kV3Grouped = 0x20;
constexpr uint8_t kV4Grouped = 0x40, kV4Compressed = 0x08, kV4Encrypted = 0x04, kV4Unsynchronised = 0x02,
                  kV4DataLength = 0x01;

// Unsynchronisation put a zero after every 0xFF that a decoder could take for a frame sync.
std::vector<uint8_t> Resynchronised(const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == 0xFF && i + 1 < size && bytes[i + 1] == 0x00) ++i;
  }
  return out;
}

std::string Utf16ToUtf8(const uint8_t* p, size_t size, bool bigEndian) {
  std::u16string units;
  units.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) {
    units += static_cast<char16_t>(bigEndian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]));
  }
  return utf16::ToUtf8(units);
}

// The first string of a text frame's value, from the encoding byte on, in UTF-8. Where the string ends
// is `*end` (past its terminator), so that a frame with a description can read the text after it.
std::string DecodeString(uint8_t encoding, const uint8_t* p, size_t size, size_t* end = nullptr) {
  const bool wide = encoding == 1 || encoding == 2;
  size_t length = 0;
  if (wide) {
    while (length + 1 < size && (p[length] != 0 || p[length + 1] != 0)) length += 2;
  } else {
    while (length < size && p[length] != 0) ++length;
  }
  if (end != nullptr) *end = std::min(size, length + (wide ? 2 : 1));
  const auto* chars = reinterpret_cast<const char*>(p);
  switch (encoding) {
    case 0:
      return text::Latin1ToUtf8(std::string_view(chars, length));
    case 1: {
      // A byte order mark starts the text; without one it is taken as big-endian, as encoding 2.
      bool bigEndian = true;
      if (length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        bigEndian = p[0] == 0xFE;
        return Utf16ToUtf8(p + 2, length - 2, bigEndian);
      }
      return Utf16ToUtf8(p, length, bigEndian);
    }
    case 2:
      return Utf16ToUtf8(p, length, true);
    case 3:
      return text::ValidUtf8(std::string_view(chars, length));
    default:
      return {};
  }
}

struct FrameField {
  char v3[5];  // 2.3 and 2.4 frame id
  char v2[4];  // 2.2 frame id
  std::string TagSet::*field;
};

constexpr FrameField kFrames[] = {{"TPE1", "TP1", &TagSet::artist},      {"TIT2", "TT2", &TagSet::title},
                                  {"TALB", "TAL", &TagSet::album},       {"TYER", "TYE", &TagSet::year},
                                  {"TDRC", "", &TagSet::year},           {"TCON", "TCO", &TagSet::genre},
                                  {"TRCK", "TRK", &TagSet::track},       {"TCOM", "TCM", &TagSet::composer},
                                  {"TCOP", "TCR", &TagSet::copyright},   {"TIT3", "TT3", &TagSet::subtitle},
                                  {"TPE2", "TP2", &TagSet::albumArtist}, {"TPOS", "TPA", &TagSet::disc},
                                  {"TPUB", "TPB", &TagSet::publisher},   {"COMM", "COM", &TagSet::comment}};

class Reader {
 public:
  explicit Reader(uint8_t version) : version_(version) {}

  void Frame(std::string_view id, const uint8_t* data, size_t size) {
    if (size < 1) return;
    for (const FrameField& f : kFrames) {
      if (id != (version_ == 2 ? std::string_view(f.v2) : std::string_view(f.v3)) || id.empty()) continue;
      if (f.field == &TagSet::comment) {
        Comment(data, size);
      } else if ((tags_.*f.field).empty()) {
        tags_.*f.field = DecodeString(data[0], data + 1, size - 1);
      }
      return;
    }
  }

  TagSet Finish() {
    if (tags_.comment.empty()) tags_.comment = otherComment_;
    return std::move(tags_);
  }

 private:
  // A comment frame: encoding, language, a description, the text. The comment is one without a
  // description; others (a player's loudness data and the like) only when there is no such comment.
  void Comment(const uint8_t* data, size_t size) {
    if (size < 4 || !tags_.comment.empty()) return;
    size_t end = 0;
    const std::string description = DecodeString(data[0], data + 4, size - 4, &end);
    std::string body = DecodeString(data[0], data + 4 + end, size - 4 - end);
    if (description.empty()) {
      tags_.comment = std::move(body);
    } else if (otherComment_.empty() && description.rfind("iTun", 0) != 0) {
      otherComment_ = std::move(body);
    }
  }

  uint8_t version_;
  TagSet tags_;
  std::string otherComment_;
};

// The frames of a tag's body (after the header and any extended header).
TagSet ReadFrames(uint8_t version, bool unsynchronisedFrames, const uint8_t* p, size_t size) {
  Reader reader(version);
  const size_t headerBytes = version == 2 ? 6 : 10;
  for (size_t at = 0; at + headerBytes <= size;) {
    const uint8_t* h = p + at;
    const std::string_view id(reinterpret_cast<const char*>(h), version == 2 ? 3 : 4);
    // Padding, or bytes that are no frame: the frames end here.
    if (!std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
      break;
    uint64_t frameBytes = 0;
    uint8_t format = 0;
    if (version == 2) {
      frameBytes = uint32_t{h[3]} << 16 | uint32_t{h[4]} << 8 | h[5];
    } else {
      const int64_t size4 = version == 4 ? base::SyncSafe32(h + 4) : int64_t{Be32(h + 4)};
      if (size4 < 0) break;  // no frame header
      frameBytes = static_cast<uint64_t>(size4);
      format = h[9];
    }
    at += headerBytes;
    if (frameBytes > size - at) break;  // cut short: the frames that fit are all there is
    const auto available = static_cast<size_t>(frameBytes);
    const uint8_t* data = p + at;
    at += available;
    size_t skip = 0;
    std::vector<uint8_t> resynchronised;
    if (version == 3) {
      if (format & (kV3Compressed | kV3Encrypted)) continue;
      if (format & kV3Grouped) skip = 1;
    } else if (version == 4) {
      if (format & (kV4Compressed | kV4Encrypted)) continue;
      skip = ((format & kV4Grouped) ? 1 : 0) + ((format & kV4DataLength) ? 4 : 0);
    }
    if (skip > available) continue;
    const uint8_t* value = data + skip;
    size_t valueBytes = available - skip;
    if (version == 4 && (unsynchronisedFrames || (format & kV4Unsynchronised))) {
      resynchronised = Resynchronised(value, valueBytes);
      value = resynchronised.data();
      valueBytes = resynchronised.size();
    }
    reader.Frame(id, value, valueBytes);
  }
  return reader.Finish();
}

}  // namespace

TagSet ReadId3v2(const uint8_t* bytes, size_t size) {
  if (size < kHeaderBytes || base::Id3v2TagBytes(bytes) < 0) return {};
  const uint8_t version = bytes[3];
  const uint8_t flags = bytes[5];
  if (version < 2 || version > 4 || (version == 2 && (flags & 0x40) != 0)) return {};
  size_t bodyBytes = std::min<size_t>(static_cast<size_t>(base::SyncSafe32(bytes + 6)), size - kHeaderBytes);
  const uint8_t* body = bytes + kHeaderBytes;
  // In 2.3 the whole body is unsynchronised, the extended header with it; in 2.4 the flag says that every
  // frame is, and each frame is undone on its own.
  std::vector<uint8_t> resynchronised;
  if (version < 4 && (flags & kTagUnsynchronised) != 0) {
    resynchronised = Resynchronised(body, bodyBytes);
    body = resynchronised.data();
    bodyBytes = resynchronised.size();
  }
  if (version >= 3 && (flags & kTagExtendedHeader) != 0) {
    if (bodyBytes < 4) return {};
    // The extended header's size counts itself in 2.4, not in 2.3.
    const int64_t extended = version == 4 ? base::SyncSafe32(body) : int64_t{Be32(body)} + 4;
    if (extended < 0 || static_cast<uint64_t>(extended) > bodyBytes) return {};
    body += extended;
    bodyBytes -= extended;
  }
  return ReadFrames(version, version == 4 && (flags & kTagUnsynchronised) != 0, body, bodyBytes);
}

TagSet ReadLeadingId3v2(int64_t size, const ReadBytesAt& readAt) {
  TagSet tags;
  int64_t at = 0;
  for (int n = 0; n < kMostLeadingTags; ++n) {
    uint8_t header[kHeaderBytes];
    if (readAt(at, header, sizeof header) != static_cast<int64_t>(sizeof header)) break;
    const int64_t tagBytes = base::Id3v2TagBytes(header);
    if (tagBytes < 0) break;
    std::vector<uint8_t> tag(
        static_cast<size_t>(std::clamp<int64_t>(std::min(tagBytes, size - at), 0, kMostBytesRead)));
    const int64_t got = readAt(at, tag.data(), tag.size());
    if (got <= 0) break;
    FillMissing(tags, ReadId3v2(tag.data(), static_cast<size_t>(got)));
    at += tagBytes;
  }
  return tags;
}

}  // namespace engine
