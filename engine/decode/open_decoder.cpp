// The opener: skips the ID3v2 tags in front of the audio, asks each format's row whether the first bytes
// are its own, and hands the input to the row that fits.
#include <array>

#include "engine/base/bytes.h"
#include "engine/decode/backends.h"
#include "engine/tags/trailing_tags.h"

namespace engine {
namespace decode {
namespace {

constexpr size_t kProbeBytes = 4096;

bool Enabled(AddOn addOn, const CodecSet& set) {
  switch (addOn) {
    case AddOn::None:
      return true;
    case AddOn::Flac:
      return set.flac;
    case AddOn::Wma:
      return set.wma;
  }
  return false;
}

const FormatRow* RowOf(Container container) {
  for (size_t i = 0; i < kFormatRowCount; ++i)
    if (kFormatRows[i].container == container) return &kFormatRows[i];
  return nullptr;
}

}  // namespace

TagSet TrailingFallback(ByteInput& input, int64_t* audioEnd) {
  const TrailingTags trailing = ReadTrailingTags(
      input.Size(), [&](int64_t at, void* into, size_t bytes) { return input.ReadAt(at, into, bytes); });
  *audioEnd = trailing.audioEnd;
  TagSet fallback = trailing.apev2;
  FillMissing(fallback, trailing.id3v1);
  return fallback;
}

Probe ProbeContainer(ByteInput& input) {
  Probe probe;
  int64_t offset = 0;
  // ID3v2 tags may precede MPEG audio (and, rarely, FLAC). Only the 10-byte headers are read, those after
  // the first through the input's read-ahead, so that a file of millions of empty tags costs what its
  // bytes cost to read, and one without a tag does not fill the read-ahead for a look at 10 bytes.
  Head head;
  uint8_t tagHeader[base::kId3v2HeaderBytes];
  input.Seek(0);
  auto nextTag = [&]() -> int64_t {
    const int64_t got =
        offset == 0 ? input.ReadAt(0, tagHeader, sizeof tagHeader) : input.Read(tagHeader, sizeof tagHeader);
    return got == sizeof tagHeader ? base::Id3v2TagBytes(tagHeader) : -1;
  };
  for (int64_t tag; (tag = nextTag()) >= 0;) {
    head.id3 = true;
    offset += tag;
    if (offset >= input.Size()) {
      probe.container = Container::MpegAudio;
      probe.codec = Codec::Mp3;
      probe.complete = false;
      return probe;
    }
    input.Seek(offset);
  }
  input.Seek(0);  // the openers start from the beginning
  std::array<uint8_t, kProbeBytes> bytes{};
  const int64_t got = input.ReadAt(offset, bytes.data(), bytes.size());
  head.bytes = bytes.data();
  head.size = static_cast<size_t>(got < 0 ? 0 : got);
  Probe cutShort;
  for (size_t i = 0; i < kFormatRowCount; ++i) {
    Probe found;
    found.container = kFormatRows[i].container;
    const Fit fit = kFormatRows[i].probe(head, &found);
    if (fit == Fit::Whole) return found;
    if (fit == Fit::CutShort && cutShort.container == Container::Unknown) {
      cutShort = found;
      cutShort.complete = false;
    }
  }
  return cutShort;
}

}  // namespace decode

OpenResult OpenDecoder(const MediaSource& source, const CodecSet& enabled) {
  using namespace decode;
  OpenResult result;
  if (source.memory != nullptr && source.size == 0) {
    result.error = Error::FileForm;
    return result;
  }
  OpenRequest request;
  request.input = ByteInput::Open(source, &result.error);
  if (!request.input) return result;
  request.probe = ProbeContainer(*request.input);
  request.enabled = enabled;
  const FormatRow* row = RowOf(request.probe.container);
  if (row == nullptr || !Enabled(row->addOn, enabled) || !Enabled(request.probe.codecAddOn, enabled)) {
    result.error = Error::FileForm;
  } else if (!request.probe.complete) {
    result.error = Error::Format;
  } else if (!request.probe.knownCodec) {
    result.error = Error::Codec;
  } else {
    return row->open(request);
  }
  return result;
}

}  // namespace engine
