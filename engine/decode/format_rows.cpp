// The formats' rows: each container's probe of the first bytes and its way to a decoder.
#include <cstring>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/decode/chained_decoder.h"
#include "engine/decode/library_backends.h"
#include "engine/decode/mpeg_frame.h"
#include "engine/decode/ogg_links.h"
#include "engine/decode/pcm_header.h"
#include "engine/tags/trailing_tags.h"

namespace engine::decode {
namespace {

// Offset of the first of two consecutive frame headers with the same version, layer and rate within the
// probe window, or -1.
int64_t FindMpegSync(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 4 <= n; ++i) {
    // A free-format stream's frame length is where its next header lies.
    const uint32_t freeBytes = ParseMpegFrame(p + i, 1).freeFormat ? FreeFormatBytes(p + i, n - i) : 0;
    const uint32_t bytes = ParseMpegFrame(p + i, freeBytes).bytes;
    if (bytes == 0) continue;
    if (i + bytes + 4 > n) return i == 0 && bytes <= n ? 0 : -1;  // a single frame song
    const uint8_t* next = p + i + bytes;
    if (ParseMpegFrame(next, freeBytes).bytes != 0 && (next[1] & 0xFE) == (p[i + 1] & 0xFE) &&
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
  constexpr size_t kVbriAt = 36;  // after the header and 32 bytes, whatever the frame's layout
  return n >= kVbriAt + 4 && std::memcmp(p + kVbriAt, "VBRI", 4) == 0;
}

Fit ProbeFlac(const Head& head, Probe* probe) {
  if (!head.Starts("fLaC")) return Fit::No;
  probe->codec = Codec::Flac;
  return Fit::Whole;
}

Fit ProbeRiff(const Head& head, Probe* probe) {
  if (!head.Starts("RIFF") && !head.Starts("RF64")) return Fit::No;
  if (head.Starts("WAVE", 8)) {
    probe->codec = Codec::Wav;
    return Fit::Whole;
  }
  return head.size < 12 ? Fit::CutShort : Fit::No;
}

Fit ProbeAiff(const Head& head, Probe* probe) {
  if (!head.Starts("FORM")) return Fit::No;
  if (head.Starts("AIFF", 8) || head.Starts("AIFC", 8)) {
    probe->codec = Codec::Aiff;
    return Fit::Whole;
  }
  return head.size < 12 ? Fit::CutShort : Fit::No;
}

Fit ProbeAsf(const Head& head, Probe* probe) {
  static constexpr uint8_t kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (head.size < sizeof kAsfGuid || std::memcmp(head.bytes, kAsfGuid, sizeof kAsfGuid) != 0) return Fit::No;
  probe->codec = Codec::Wma;
  return Fit::Whole;
}

// The codec from the first packet of the first page.
Fit ProbeOgg(const Head& head, Probe* probe) {
  if (!head.Starts("OggS")) return Fit::No;
  constexpr size_t kPageHeader = 27;  // up to the segment table
  const uint8_t* p = head.bytes;
  const size_t n = head.size;
  const size_t segments = n > kPageHeader - 1 ? p[kPageHeader - 1] : 0;
  const size_t packet = kPageHeader + segments;
  if (n < kPageHeader || n < packet + 8 || p[4] != 0) {
    probe->complete = false;  // cut short, or not a page of the only Ogg version there is
  } else if (std::memcmp(p + packet, "\x01vorbis", 7) == 0) {
    probe->codec = Codec::Vorbis;
  } else if (std::memcmp(p + packet, "OpusHead", 8) == 0) {
    probe->codec = Codec::Opus;
  } else if (std::memcmp(p + packet,
                         "\x7F"
                         "FLAC",
                         5) == 0) {
    probe->codec = Codec::Flac;
    probe->codecAddOn = AddOn::Flac;
  } else {
    probe->knownCodec = false;
  }
  return Fit::Whole;
}

// MPEG audio has no magic: two frame headers of one stream in a row. A tag and no frames in reach is a
// broken MPEG file rather than an unknown container.
Fit ProbeMpeg(const Head& head, Probe* probe) {
  const int64_t sync = FindMpegSync(head.bytes, head.size);
  probe->codec = Codec::Mp3;
  if (sync < 0) return head.id3 ? Fit::CutShort : Fit::No;
  probe->frameCount = HasFrameCount(head.bytes + sync, head.size - static_cast<size_t>(sync));
  return Fit::Whole;
}

// MPEG audio has no container to end its frames, so the frame scans must not see the tags behind them.
OpenResult OpenMpeg(OpenRequest& request) {
  int64_t audioEnd = 0;
  const TagSet fallback = TrailingFallback(*request.input, &audioEnd);
  request.input->Limit(audioEnd);
  ByteInput& bytes = *request.input;
  OpenResult result = OpenMpg123(std::move(request.input), request.probe.frameCount, fallback);
  if (result.decoder) bytes.ReleaseReadAhead();  // the decoder owns the input now
  return result;
}

// libFLAC would read the tags behind the audio as damaged frames.
OpenResult OpenFlac(OpenRequest& request) {
  int64_t audioEnd = 0;
  const TagSet fallback = TrailingFallback(*request.input, &audioEnd);
  request.input->Limit(audioEnd);
  return OpenWithLibrary(Library::Flac, std::move(request.input), Container::Flac, fallback);
}

// Plain PCM is read by our own decoder; the compressed codecs of the same containers by FFmpeg's.
OpenResult OpenPcmContainer(OpenRequest& request, Error (*readHeader)(ByteInput&, PcmHeader*)) {
  int64_t audioEnd = 0;
  TagSet fallback = TrailingFallback(*request.input, &audioEnd);
  OpenResult result;
  PcmHeader header;
  result.error = readHeader(*request.input, &header);
  if (result.error != Error::Ok) return result;
  if (!header.plain)
    return OpenFfmpeg(std::move(request.input), request.probe.container, request.probe.codec, fallback);
  FillMissing(header.tags, fallback);
  result.decoder =
      MakePcmDecoder(std::move(request.input), header.layout, header.format, std::move(header.tags));
  return result;
}

OpenResult OpenRiff(OpenRequest& request) {
  if (!CheckRiffChunks(*request.input)) {
    OpenResult result;
    result.error = Error::Format;
    return result;
  }
  return OpenPcmContainer(request, ReadWaveHeader);
}

OpenResult OpenAiff(OpenRequest& request) { return OpenPcmContainer(request, ReadAiffHeader); }

OpenResult OpenAsf(OpenRequest& request) {
  int64_t audioEnd = 0;
  const TagSet fallback = TrailingFallback(*request.input, &audioEnd);
  return OpenFfmpeg(std::move(request.input), Container::Asf, request.probe.codec, fallback);
}

OpenResult OpenOgg(OpenRequest& request) {
  int64_t audioEnd = 0;
  const TagSet fallback = TrailingFallback(*request.input, &audioEnd);
  const std::vector<OggLink> links = FindOggLinks(*request.input);
  if (links.size() > 1) return OpenChainedOgg(std::move(request.input), links, request.enabled, fallback);
  return OpenOggStream(std::move(request.input), request.probe.codec, fallback);
}

}  // namespace

// The magic-led containers first; MPEG audio, found by its frame sync alone, last.
const FormatRow kFormatRows[] = {
    {Container::Flac, ProbeFlac, AddOn::Flac, OpenFlac},
    {Container::Riff, ProbeRiff, AddOn::None, OpenRiff},
    {Container::Aiff, ProbeAiff, AddOn::None, OpenAiff},
    {Container::Asf, ProbeAsf, AddOn::Wma, OpenAsf},
    {Container::Ogg, ProbeOgg, AddOn::None, OpenOgg},
    {Container::MpegAudio, ProbeMpeg, AddOn::None, OpenMpeg},
};
const size_t kFormatRowCount = std::size(kFormatRows);

}  // namespace engine::decode
