// The decoding libraries behind OpenDecoder: one opener per library, chosen by the container probe.
#pragma once

#include <memory>

#include "engine/decode/byte_input.h"
#include "engine/decode/decoder.h"

namespace engine::decode {

// What the probe found in the first bytes.
enum class Container : uint8_t { Unknown, MpegAudio, Ogg, Flac, Asf, Riff, Aiff };

struct Probe {
  Container container = Container::Unknown;
  Codec codec = Codec::Wav;  // for Ogg: from its first packet
  bool complete = true;      // false when the header the probe needs is cut short
  bool knownCodec = true;    // false for an Ogg stream of another codec
  bool frameCount = false;   // MPEG audio: the first frame is a Xing/Info/VBRI header with a frame count
};

Probe ProbeContainer(ByteInput& input);

// Each opener takes over the input. The error is set when the result is null. `fallback` gives the tag
// fields that the song's own tags leave empty.
OpenResult OpenMpg123(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback);
OpenResult OpenLibflac(std::unique_ptr<ByteInput> input, const TagSet& fallback);
// Loads the FFmpeg decoders at its first call (NotAvail when they cannot be loaded).
OpenResult OpenFfmpeg(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                      const TagSet& fallback);

}  // namespace engine::decode
