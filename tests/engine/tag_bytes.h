// Small files built byte by byte for the tag tests: ID3v2 tags of each version, APEv2 tags, and WAV and
// AIFF files of a few frames of silence with extra chunks, so that a case holds exactly the tag it is about.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tag_bytes {

using Bytes = std::vector<uint8_t>;

// By resize and copy: GCC 12 at -O3 reads a range insert into an empty vector as an overflow.
inline void Append(Bytes& out, const void* data, size_t size) {
  if (size == 0) return;
  const size_t at = out.size();
  out.resize(at + size);
  std::memcpy(out.data() + at, data, size);
}
inline void Append(Bytes& out, const std::string& text) { Append(out, text.data(), text.size()); }
inline void Append(Bytes& out, const Bytes& more) { Append(out, more.data(), more.size()); }
inline void Le32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void Be32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void Syncsafe(Bytes& out, uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

struct Frame {
  std::string id;    // 3 characters for version 2, 4 for 3 and 4
  std::string body;  // from the encoding byte on
};

// A text frame's body: encoding 0 (Latin-1) and the text as given.
inline std::string Text(const std::string& text) { return std::string(1, '\0') + text; }
// A comment frame's body: encoding 0, language, an empty description, the text.
inline std::string Comment(const std::string& text) { return std::string("\0eng\0", 5) + text; }

// The frames of an ID3v2 tag of `version` (2, 3 or 4), each with the second flag byte `frameFormat`
// (versions 3 and 4).
inline Bytes Id3v2Frames(int version, const std::vector<Frame>& frames, uint8_t frameFormat = 0) {
  Bytes body;
  for (const Frame& f : frames) {
    Append(body, f.id);
    const auto size = static_cast<uint32_t>(f.body.size());
    if (version == 2) {
      for (int shift = 16; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(size >> shift));
    } else {
      version == 4 ? Syncsafe(body, size) : Be32(body, size);
      body.insert(body.end(), {0, frameFormat});
    }
    Append(body, f.body);
  }
  return body;
}

// An ID3v2 tag: its header (with the header flags `flags`) and `body`.
inline Bytes Id3v2Tag(int version, uint8_t flags, const Bytes& body) {
  Bytes tag = {'I', 'D', '3', static_cast<uint8_t>(version), 0, flags};
  Syncsafe(tag, static_cast<uint32_t>(body.size()));
  Append(tag, body);
  return tag;
}

inline Bytes Id3v2(int version, const std::vector<Frame>& frames) {
  return Id3v2Tag(version, 0, Id3v2Frames(version, frames));
}

// What unsynchronisation makes of `bytes`: a zero after every 0xFF that is followed by a byte with its
// top three bits set or by a zero, and after a final 0xFF.
inline Bytes Unsynchronise(const Bytes& bytes) {
  Bytes out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] >= 0xE0 || bytes[i + 1] == 0))
      out.push_back(0);
  }
  return out;
}

struct Item {
  std::string key;
  std::string value;
};

// An APEv2 tag (footer only) holding `items` as text.
inline Bytes Ape(const std::vector<Item>& items) {
  Bytes body;
  for (const Item& item : items) {
    Le32(body, static_cast<uint32_t>(item.value.size()));
    Le32(body, 0);
    Append(body, item.key);
    body.push_back(0);
    Append(body, item.value);
  }
  Bytes tag = body;
  Append(tag, "APETAGEX");
  Le32(tag, 2000);
  Le32(tag, static_cast<uint32_t>(body.size() + 32));
  Le32(tag, static_cast<uint32_t>(items.size()));
  Le32(tag, 0);
  tag.resize(tag.size() + 8, 0);
  return tag;
}

// A 128-byte ID3v1 tag with a title and no genre.
inline Bytes Id3v1(const std::string& title) {
  Bytes tag(128, 0);
  std::copy_n("TAG", 3, tag.begin());
  std::copy(title.begin(), title.end(), tag.begin() + 3);
  tag[127] = 255;
  return tag;
}

// `file` without the ID3v2 tag it starts with, if any (an encoder's own).
inline Bytes WithoutLeadingId3v2(Bytes file) {
  if (file.size() > 10 && std::equal(file.begin(), file.begin() + 3, "ID3")) {
    const size_t tag = 10 + (size_t{file[6]} << 21 | size_t{file[7]} << 14 | size_t{file[8]} << 7 | file[9]);
    file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(tag, file.size())));
  }
  return file;
}

// Gives the Ogg page that holds byte `at` of `file` its checksum again, after an edit of that byte.
inline void ResealOggPageAt(Bytes& file, size_t at) {
  for (size_t page = 0; page + 27 <= file.size();) {
    const size_t segments = file[page + 26];
    size_t bytes = 27 + segments;
    for (size_t i = 0; i < segments && page + 27 + i < file.size(); ++i) bytes += file[page + 27 + i];
    if (at < page + bytes) {
      for (int i = 0; i < 4; ++i) file[page + 22 + static_cast<size_t>(i)] = 0;
      uint32_t crc = 0;
      for (size_t i = page; i < page + bytes && i < file.size(); ++i) {
        crc ^= uint32_t{file[i]} << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
      }
      for (int i = 0; i < 4; ++i)
        file[page + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
      return;
    }
    page += bytes;
  }
}

struct Chunk {
  std::string id;
  Bytes body;
};

inline constexpr uint32_t kFrames = 400;  // of 16-bit mono at 8000 Hz

// A RIFF INFO list of zero-terminated items.
inline Chunk Info(const std::vector<Item>& items) {
  Chunk list{"LIST", {}};
  Append(list.body, "INFO");
  for (const Item& item : items) {
    Append(list.body, item.key);
    Le32(list.body, static_cast<uint32_t>(item.value.size() + 1));
    Append(list.body, item.value);
    list.body.push_back(0);
    if ((item.value.size() + 1) % 2 != 0) list.body.push_back(0);
  }
  return list;
}

// 16-bit mono PCM WAV of kFrames frames of silence, `extra` chunks after the audio.
inline Bytes Wav(const std::vector<Chunk>& extra) {
  Bytes chunks;
  auto chunk = [&chunks](const std::string& id, const Bytes& body) {
    Append(chunks, id);
    Le32(chunks, static_cast<uint32_t>(body.size()));
    Append(chunks, body);
    if (body.size() % 2 != 0) chunks.push_back(0);
  };
  chunk("fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0});  // PCM, 8000 Hz, 16 bits
  chunk("data", Bytes(kFrames * 2, 0));
  for (const Chunk& c : extra) chunk(c.id, c.body);
  Bytes file;
  Append(file, "RIFF");
  Le32(file, static_cast<uint32_t>(chunks.size() + 4));
  Append(file, "WAVE");
  Append(file, chunks);
  return file;
}

// 16-bit mono AIFF of kFrames frames of silence at 8000 Hz, `extra` chunks after the audio.
inline Bytes Aiff(const std::vector<Chunk>& extra) {
  Bytes chunks;
  auto chunk = [&chunks](const std::string& id, const Bytes& body) {
    Append(chunks, id);
    Be32(chunks, static_cast<uint32_t>(body.size()));
    Append(chunks, body);
    if (body.size() % 2 != 0) chunks.push_back(0);
  };
  Bytes common = {0, 1};
  Be32(common, kFrames);
  common.insert(common.end(), {0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 16 bits, 8000 Hz
  chunk("COMM", common);
  Bytes sound(8, 0);  // offset and block size
  sound.resize(8 + kFrames * 2, 0);
  chunk("SSND", sound);
  for (const Chunk& c : extra) chunk(c.id, c.body);
  Bytes file;
  Append(file, "FORM");
  Be32(file, static_cast<uint32_t>(chunks.size() + 4));
  Append(file, "AIFF");
  Append(file, chunks);
  return file;
}

}  // namespace tag_bytes
