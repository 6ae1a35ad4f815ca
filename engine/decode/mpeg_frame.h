// MPEG audio frame headers and the layer III side information that a seek needs: how long a frame is,
// how far back into the bit reservoir its audio starts, and how many of its bytes feed the reservoir.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::decode {

// The fixed part of every frame.
inline constexpr uint32_t kMpegHeaderBytes = 4;
// Layer III: bytes back into the reservoir that main_data_begin can reach (9 bits, MPEG-1).
inline constexpr uint32_t kMaxReservoirBytes = 511;
// The longest free-format frame a stream may have: MPEG-1 layer III at 640 kbit/s and 32 kHz, rounded
// up. The search for a free-format stream's second header looks no further.
inline constexpr uint32_t kMaxFreeFormatBytes = 4096;

struct MpegFrame {
  uint32_t bytes = 0;   // the whole frame, header included; 0: not a usable header
  uint8_t version = 0;  // 0: 2.5, 2: 2, 3: 1
  uint8_t layer = 0;    // 1, 2 or 3
  uint8_t rateIndex = 0;
  bool freeFormat = false;  // bitrate index 0: the stream's frames are of a length the header omits
  bool padding = false;
  bool crc = false;
  bool mono = false;
  // Layer III: where the side information starts (after the header and any CRC) and how long it is.
  uint32_t sideOffset = 0;
  uint32_t sideBytes = 0;

  bool Lsf() const { return version != 3; }
  // Bytes after the side information: the frame's share of the bit reservoir's stream.
  uint32_t MainBytes() const {
    const uint32_t head = sideOffset + sideBytes;
    return bytes > head ? bytes - head : 0;
  }
  // Synthesis filter runs per frame (32 samples each).
  uint32_t SynthRuns() const { return layer == 1 ? 12 : layer == 2 || !Lsf() ? 36 : 18; }
  // How many frames before a frame still shape its samples: the synthesis filter keeps 16 runs of
  // history, and layer III adds the overlap of its transform with the granule before.
  int FramesHeardThrough() const { return layer == 3 ? (Lsf() ? 2 : 1) : layer == 1 ? 2 : 1; }
  // Whether `other` continues the same stream (a decoder would take it for the next frame).
  bool SameStream(const MpegFrame& other) const {
    return other.bytes != 0 && other.version == version && other.layer == layer &&
           other.rateIndex == rateIndex && other.freeFormat == freeFormat;
  }
};

// [any thread] Pure function. The frame whose header is at `p` (4 bytes); `bytes` is 0 for reserved
// values. A free-format header's length is `freeBytes` (its stream's length without the padding slot,
// FreeFormatBytes) plus its padding; 0 while that is not known.
inline MpegFrame ParseMpegFrame(const uint8_t* p, uint32_t freeBytes = 0) {
  static constexpr uint16_t kBitrates[2][3][16] = {
      // MPEG-1: layer I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      // MPEG-2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
  static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
  MpegFrame frame;
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return frame;
  const int version = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;  // 1: III, 2: II, 3: I
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2) {
    return frame;
  }
  frame.version = static_cast<uint8_t>(version);
  frame.layer = static_cast<uint8_t>(4 - layerBits);
  frame.rateIndex = static_cast<uint8_t>(rateIndex);
  frame.freeFormat = bitrateIndex == 0;
  frame.padding = ((p[2] >> 1) & 1) != 0;
  frame.crc = (p[1] & 1) == 0;
  frame.mono = (p[3] >> 6) == 3;
  const bool mpeg1 = version == 3;
  const uint32_t slot = frame.layer == 1 ? 4 : 1;
  if (frame.freeFormat) {
    frame.bytes = freeBytes == 0 ? 0 : freeBytes + (frame.padding ? slot : 0);
  } else {
    const uint32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint32_t kbps = kBitrates[mpeg1 ? 0 : 1][layerBits == 3 ? 0 : layerBits == 2 ? 1 : 2][bitrateIndex];
    const uint32_t padding = frame.padding ? 1 : 0;
    if (frame.layer == 1) {
      frame.bytes = (12000 * kbps / rate + padding) * 4;
    } else if (frame.layer == 3 && !mpeg1) {
      frame.bytes = 72000 * kbps / rate + padding;
    } else {
      frame.bytes = 144000 * kbps / rate + padding;
    }
  }
  if (frame.layer == 3) {
    frame.sideOffset = frame.crc ? 6 : 4;
    frame.sideBytes = mpeg1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
  }
  return frame;
}

// [any thread] Pure function. Whether the header at `q` is another frame of the free-format stream whose
// header is at `p`: the same header but for the padding bit, the same mono or not.
inline bool SameFreeFormatStream(const uint8_t* p, const uint8_t* q) {
  return q[0] == 0xFF && q[1] == p[1] && (q[2] & 0xFD) == (p[2] & 0xFD) &&
         ((q[3] >> 6) == 3) == ((p[3] >> 6) == 3);
}

// [any thread] Pure function. The length without the padding slot of the frames of the free-format
// stream whose header is at `p`, 0 when it cannot be told from the `n` bytes there. The header says
// nothing of it: the next header of the same stream does, where it lies. A false sync in the audio bytes
// is passed over by asking for a third header at the length the second one then has, where `n` reaches
// that far.
inline uint32_t FreeFormatBytes(const uint8_t* p, size_t n) {
  const MpegFrame first = ParseMpegFrame(p, 1);
  if (!first.freeFormat || first.bytes == 0) return 0;
  const uint32_t slot = first.layer == 1 ? 4 : 1;
  const size_t reach = n < kMaxFreeFormatBytes ? n : kMaxFreeFormatBytes;
  const size_t least = first.layer == 3 ? first.sideOffset + first.sideBytes + 1 : kMpegHeaderBytes + 1;
  for (size_t i = least; i + kMpegHeaderBytes <= reach; ++i) {
    if (!SameFreeFormatStream(p, p + i)) continue;
    const uint32_t bytes = static_cast<uint32_t>(i) - (first.padding ? slot : 0);
    const size_t third = i + bytes + (((p[i + 2] >> 1) & 1) != 0 ? slot : 0);
    if (third + kMpegHeaderBytes > n || SameFreeFormatStream(p, p + third)) return bytes;
  }
  return 0;
}

// [any thread] Pure function. How many bytes back in the reservoir a layer III frame's audio starts:
// `side` points at its side information.
inline uint32_t MainDataBegin(const MpegFrame& frame, const uint8_t* side) {
  return frame.Lsf() ? side[0] : (uint32_t{side[0]} << 1 | side[1] >> 7);
}

// The side information of a layer III frame at a place in the stream: what a frame decoded as silence
// has blanked.
struct SideSpan {
  int64_t side = 0;  // offset of the side information
  uint32_t bytes = 0;
  bool lsf = false;
};

inline SideSpan SideOf(const MpegFrame& frame, int64_t at) {
  return {at + frame.sideOffset, frame.sideBytes, frame.Lsf()};
}

}  // namespace engine::decode
