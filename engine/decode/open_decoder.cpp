// Container probe and the table of decoding back-ends. The FLAC and WMA back-ends belong to their
// add-ons: their rows answer only when the caller has the add-on enabled.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/decode/backends.h"
#include "engine/decode/chained_decoder.h"
#include "engine/decode/mpeg_frame.h"
#include "engine/decode/ogg_links.h"
#include "engine/decode/pcm_header.h"
#include "engine/tags/trailing_tags.h"

namespace engine {
namespace decode {
namespace {

constexpr size_t kProbeBytes = 4096;

uint32_t Syncsafe(const uint8_t* p) {
  return (uint32_t{p[0]} & 0x7F) << 21 | (uint32_t{p[1]} & 0x7F) << 14 | (uint32_t{p[2]} & 0x7F) << 7 |
         (uint32_t{p[3]} & 0x7F);
}

// Length in bytes of the MPEG audio frame whose header is at `p`, 0 when it is not a usable header
// (free-format streams are not accepted either).
uint32_t MpegFrameBytes(const uint8_t* p) { return ParseMpegFrame(p).bytes; }

// Offset of the first of two consecutive frame headers with the same version, layer and rate within the
// probe window, or -1.
int64_t FindMpegSync(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 4 <= n; ++i) {
    const uint32_t bytes = MpegFrameBytes(p + i);
    if (bytes == 0) continue;
    if (i + bytes + 4 > n) return i == 0 && bytes <= n ? 0 : -1;  // a single frame song
    const uint8_t* next = p + i + bytes;
    if (MpegFrameBytes(next) != 0 && (next[1] & 0xFE) == (p[i + 1] & 0xFE) &&
        (next[2] & 0x0C) == (p[i + 2] & 0x0C)) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// Whether the frame at `p` (within `n` bytes) is a Xing/Info or VBRI header that counts the frames.
bool HasFrameCount(const uint8_t* p, size_t n) {
  const bool mpeg1 = ((p[1] >> 3) & 3) == 3;
  const bool mono = (p[3] >> 6) == 3;
  const size_t xing = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (n >= xing + 8 && (std::memcmp(p + xing, "Xing", 4) == 0 || std::memcmp(p + xing, "Info", 4) == 0)) {
    return (p[xing + 7] & 1) != 0;
  }
  return n >= 36 + 4 && std::memcmp(p + 36, "VBRI", 4) == 0;
}

struct Backend {
  Container container;
  bool (*enabled)(const CodecSet&);
};

constexpr bool Always(const CodecSet&) { return true; }
constexpr bool FlacAddOn(const CodecSet& set) { return set.flac; }
constexpr bool WmaAddOn(const CodecSet& set) { return set.wma; }

// Walks the chunk headers of a RIFF file. A chunk other than the audio that claims more bytes than the
// source holds is cut: before the audio the headers are incomplete (false); after it, the broken tail is
// hidden from the demuxer, which would otherwise allocate what the chunk claims. So is what follows the
// audio where no chunk can start (an id that is not four printable characters, zeros for example) or past
// the walk's budget: the demuxer would walk it to the file's end, 8 bytes at a time.
bool CheckRiffChunks(ByteInput& input) {
  uint8_t magic[4];
  if (input.ReadAt(0, magic, 4) != 4 || std::memcmp(magic, "RIFF", 4) != 0)
    return true;  // RF64 sizes live elsewhere
  constexpr int kMaxChunks = 4096;
  bool seenAudio = false;
  int64_t at = 12;
  for (int chunks = 0; at + 8 <= input.Size(); ++chunks) {
    if (chunks == kMaxChunks) {
      if (seenAudio) input.Limit(at);
      break;
    }
    uint8_t header[8];
    if (input.ReadAt(at, header, sizeof header) != 8) break;
    const int64_t size =
        int64_t{header[4]} | int64_t{header[5]} << 8 | int64_t{header[6]} << 16 | int64_t{header[7]} << 24;
    const bool audio = std::memcmp(header, "data", 4) == 0;
    if (seenAudio && !std::all_of(header, header + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; })) {
      input.Limit(at);
      return true;
    }
    const int64_t end = at + 8 + size + (size & 1);
    if (end > input.Size() && !audio) {
      if (!seenAudio) return false;
      input.Limit(at);
      break;
    }
    if (audio) {
      seenAudio = true;
      if (end > input.Size() || size == 0xFFFFFFFF || size == 0) break;  // cut, or a stream of unknown size
    }
    at = end;
  }
  return true;
}

}  // namespace

Probe ProbeContainer(ByteInput& input) {
  Probe probe;
  std::array<uint8_t, kProbeBytes> head{};
  int64_t offset = 0;
  // ID3v2 tags may precede MPEG audio (and, rarely, FLAC). Only the 10-byte headers are read, those after
  // the first through the input's read-ahead, so that a file of millions of empty tags costs what its
  // bytes cost to read, and one without a tag does not fill the read-ahead for a look at 10 bytes.
  bool id3 = false;
  uint8_t tagHeader[10];
  input.Seek(0);
  auto nextTag = [&] {
    const int64_t got =
        offset == 0 ? input.ReadAt(0, tagHeader, sizeof tagHeader) : input.Read(tagHeader, sizeof tagHeader);
    return got == sizeof tagHeader && std::memcmp(tagHeader, "ID3", 3) == 0;
  };
  while (nextTag()) {
    id3 = true;
    const int64_t tag = 10 + int64_t{Syncsafe(tagHeader + 6)} + ((tagHeader[5] & 0x10) ? 10 : 0);
    offset += tag;
    if (offset >= input.Size()) {
      probe.container = Container::MpegAudio;
      probe.codec = Codec::Mp3;
      probe.complete = false;
      return probe;
    }
    input.Seek(offset);
  }
  input.Seek(0);  // the back-ends start from the beginning
  int64_t got = input.ReadAt(offset, head.data(), head.size());
  if (got < 0) got = 0;
  const uint8_t* p = head.data();
  const size_t n = static_cast<size_t>(got);
  auto starts = [&](const char* magic, size_t at = 0) {
    const size_t len = std::strlen(magic);
    return n >= at + len && std::memcmp(p + at, magic, len) == 0;
  };
  static constexpr uint8_t kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (starts("fLaC")) {
    probe.container = Container::Flac;
    probe.codec = Codec::Flac;
  } else if ((starts("RIFF") || starts("RF64")) && starts("WAVE", 8)) {
    probe.container = Container::Riff;
    probe.codec = Codec::Wav;
  } else if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8))) {
    probe.container = Container::Aiff;
    probe.codec = Codec::Aiff;
  } else if (n >= 16 && std::memcmp(p, kAsfGuid, 16) == 0) {
    probe.container = Container::Asf;
    probe.codec = Codec::Wma;
  } else if (starts("OggS")) {
    probe.container = Container::Ogg;
    const size_t segments = n > 26 ? p[26] : 0;
    const size_t packet = 27 + segments;
    if (n < 27 || n < packet + 8 || p[4] != 0) {
      probe.complete = false;  // cut short, or not a page of the only Ogg version there is
    } else if (std::memcmp(p + packet, "\x01vorbis", 7) == 0) {
      probe.codec = Codec::Vorbis;
    } else if (std::memcmp(p + packet, "OpusHead", 8) == 0) {
      probe.codec = Codec::Opus;
    } else if (std::memcmp(p + packet,
                           "\x7F"
                           "FLAC",
                           5) == 0) {
      probe.codec = Codec::Flac;
    } else {
      probe.knownCodec = false;
    }
  } else if (const int64_t sync = FindMpegSync(p, n); sync >= 0) {
    probe.container = Container::MpegAudio;
    probe.codec = Codec::Mp3;
    probe.frameCount = HasFrameCount(p + sync, n - static_cast<size_t>(sync));
  } else if (id3) {
    // A tag and no audio frames in reach: a broken MPEG file rather than an unknown container.
    probe.container = Container::MpegAudio;
    probe.codec = Codec::Mp3;
    probe.complete = false;
  } else if ((starts("RIFF") || starts("RF64")) && n < 12) {
    probe.container = Container::Riff;
    probe.complete = false;
  } else if (starts("FORM") && n < 12) {
    probe.container = Container::Aiff;
    probe.complete = false;
  }
  return probe;
}

}  // namespace decode

OpenResult OpenDecoder(const MediaSource& source, const CodecSet& enabled) {
  using namespace decode;
  static constexpr std::array<Backend, 6> kBackends = {{
      {Container::MpegAudio, Always},
      {Container::Ogg, Always},
      {Container::Riff, Always},
      {Container::Aiff, Always},
      {Container::Flac, FlacAddOn},
      {Container::Asf, WmaAddOn},
  }};
  OpenResult result;
  if (source.memory != nullptr && source.size == 0) {
    result.error = Error::FileForm;
    return result;
  }
  std::unique_ptr<ByteInput> input = ByteInput::Open(source, &result.error);
  if (!input) return result;
  const Probe probe = ProbeContainer(*input);
  const Backend* backend = nullptr;
  for (const Backend& row : kBackends) {
    if (row.container == probe.container) backend = &row;
  }
  // FLAC inside Ogg is the FLAC add-on's too.
  const bool allowed = backend != nullptr && backend->enabled(enabled) &&
                       !(probe.container == Container::Ogg && probe.codec == Codec::Flac && !enabled.flac);
  if (!allowed) {
    result.error = Error::FileForm;
    return result;
  }
  if (!probe.complete) {
    result.error = Error::Format;
    return result;
  }
  if (!probe.knownCodec) {
    result.error = Error::Codec;
    return result;
  }
  if (probe.container == Container::Riff && !CheckRiffChunks(*input)) {
    result.error = Error::Format;
    return result;
  }
  // Tags behind the audio give the fields that the container's own tags leave empty. MPEG audio has no
  // container to end its frames, so the frame scans must not see the tags.
  const TrailingTags trailing = ReadTrailingTags(*input);
  TagSet fallback = trailing.apev2;
  FillMissing(fallback, trailing.id3v1);
  if (probe.container == Container::MpegAudio) {
    input->Limit(trailing.audioEnd);
    ByteInput& bytes = *input;
    result = OpenMpg123(std::move(input), probe.frameCount, fallback);
    if (result.decoder) bytes.ReleaseReadAhead();  // the decoder owns the input now
    return result;
  }
  if (probe.container == Container::Flac) {
    // libFLAC would read the tags as damaged frames.
    input->Limit(trailing.audioEnd);
    return OpenLibflac(std::move(input), fallback);
  }
  if (probe.container == Container::Riff || probe.container == Container::Aiff) {
    PcmHeader header;
    result.error = probe.container == Container::Riff ? ReadWaveHeader(*input, &header)
                                                      : ReadAiffHeader(*input, &header);
    if (result.error != Error::Ok) return result;
    if (header.plain) {
      FillMissing(header.tags, fallback);
      result.decoder = MakePcmDecoder(std::move(input), header.layout, header.format, std::move(header.tags));
      return result;
    }
  }
  if (probe.container == Container::Ogg) {
    const std::vector<OggLink> links = FindOggLinks(*input);
    if (links.size() > 1) return OpenChainedOgg(std::move(input), links, enabled, fallback);
  }
  return OpenFfmpeg(std::move(input), probe.container, probe.codec, fallback);
}

}  // namespace engine
