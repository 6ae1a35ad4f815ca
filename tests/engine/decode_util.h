// Helpers shared by the decoding tests: fixture bytes, an independent reader for the reference WAVs, and
// opening a fixture from its file or from an in-memory image of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/decode/decoder.h"

namespace decode_test {

inline std::string Fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Pcm {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<float> samples;  // interleaved
  uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads a 16-bit or 32-bit-float PCM WAV without the engine, so the engine is checked against it.
inline Pcm ReadWav(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  Pcm pcm;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  uint32_t bits = 0;
  uint32_t tag = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
      tag = u16(at + 8);
      pcm.channels = u16(at + 10);
      pcm.rate = u32(at + 12);
      bits = u16(at + 22);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / (bits / 8);
      pcm.samples.resize(n);
      const uint8_t* data = &bytes[at + 8];
      for (size_t i = 0; i < n; ++i) {
        if (bits == 16 && tag == 1) {
          int16_t v;
          std::memcpy(&v, data + 2 * i, 2);
          pcm.samples[i] = static_cast<float>(v) / 32768.0f;
        } else {
          std::memcpy(&pcm.samples[i], data + 4 * i, 4);
        }
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

enum class Source { File, Memory };
inline const char* SourceName(Source s) { return s == Source::File ? "File" : "Memory"; }
inline void PrintTo(Source s, std::ostream* os) { *os << SourceName(s); }

// An opened fixture; a memory image lives as long as the decoder that reads it.
struct Opened {
  std::vector<uint8_t> image;
  engine::OpenResult result;
  engine::Decoder* operator->() const { return result.decoder.get(); }
};

constexpr engine::CodecSet kAllCodecs{true, true};

inline std::unique_ptr<Opened> OpenFixture(const std::string& name, Source source,
                                           const engine::CodecSet& codecs = kAllCodecs) {
  auto opened = std::make_unique<Opened>();
  engine::MediaSource media;
  if (source == Source::File) {
    media.path = Fixture(name);
  } else {
    opened->image = ReadBytes(Fixture(name));
    media.memory = opened->image.data();
    media.size = opened->image.size();
  }
  opened->result = engine::OpenDecoder(media, codecs);
  return opened;
}

// Everything up to the end, read in chunks of an odd size so that reads straddle codec frames.
inline std::vector<float> DecodeAll(engine::Decoder& decoder, size_t chunk = 1237) {
  const uint32_t channels = decoder.Format().channels;
  std::vector<float> out;
  std::vector<float> buffer(chunk * channels);
  while (true) {
    const size_t n = decoder.Read(buffer.data(), chunk);
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * channels));
  }
  return out;
}

}  // namespace decode_test
