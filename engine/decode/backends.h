// The formats the engine opens, one row each: the container, how its first bytes are recognised, the
// add-on it needs and how it is opened. OpenDecoder walks the rows; adding a format adds a row.
#pragma once

#include <cstring>
#include <memory>

#include "engine/decode/byte_input.h"
#include "engine/decode/decoder.h"

namespace engine::decode {

// What the probe found in the first bytes.
enum class Container : uint8_t { Unknown, MpegAudio, Ogg, Flac, Asf, Riff, Aiff };

// The add-ons a caller enables before their formats open.
enum class AddOn : uint8_t { None, Flac, Wma };

struct Probe {
  Container container = Container::Unknown;
  Codec codec = Codec::Wav;  // for Ogg: from its first packet
  bool complete = true;      // false when the header the probe needs is cut short
  bool knownCodec = true;    // false for an Ogg stream of another codec
  bool frameCount = false;   // MPEG audio: the first frame is a Xing/Info/VBRI header with a frame count
  AddOn codecAddOn = AddOn::None;  // an add-on the codec inside the container needs (FLAC inside Ogg)
};

// The first bytes of the audio (after any ID3v2 tags in front of it), as the rows' probes see them.
struct Head {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  bool id3 = false;  // ID3v2 tags came before these bytes

  bool Starts(const char* magic, size_t at = 0) const {
    const size_t length = std::strlen(magic);
    return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
  }
};

// How well a row's probe fits the first bytes. A row that fits Whole wins; failing that, the first that
// fits CutShort names the container of a file cut too short to tell more.
enum class Fit : uint8_t { No, CutShort, Whole };

struct OpenRequest {
  std::unique_ptr<ByteInput> input;
  Probe probe;
  CodecSet enabled;
};

struct FormatRow {
  Container container;
  // [any thread] Pure function of the first bytes; fills in what it finds.
  Fit (*probe)(const Head& head, Probe* probe);
  AddOn addOn;
  // [any thread] Blocks on I/O. Takes over the request's input; the error is set when the result is null.
  OpenResult (*open)(OpenRequest& request);
};

// Every format, in the order their probes are tried.
extern const FormatRow kFormatRows[];
extern const size_t kFormatRowCount;

// [any thread] Blocks on I/O: reads the ID3v2 tag headers at the start and the first 4 KiB after them.
Probe ProbeContainer(ByteInput& input);

// The tags behind the audio (APEv2 before ID3v1) that give the fields the song's own tags leave empty;
// `audioEnd` is where they start.
TagSet TrailingFallback(ByteInput& input, int64_t* audioEnd);

// Each opener takes over the input. The error is set when the result is null. `fallback` gives the tag
// fields that the song's own tags leave empty.
// Loads the libmpg123 part at its first call (NotAvail when it cannot be loaded).
OpenResult OpenMpg123(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback);
// Loads the FFmpeg decoders at its first call (NotAvail when they cannot be loaded).
OpenResult OpenFfmpeg(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                      const TagSet& fallback);

}  // namespace engine::decode
