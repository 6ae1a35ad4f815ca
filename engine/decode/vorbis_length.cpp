#include "engine/decode/vorbis_length.h"

#include <algorithm>
#include <vector>

#include "engine/decode/ogg_pages.h"

namespace engine::decode {
namespace {

constexpr int kHeaderPackets = 3;
// Pages after the headers walked for the first granule at most: a page ends no packet only when a packet
// is longer than the page, which audio packets of a few kilobytes never are.
constexpr int kMaxAudioPages = 16;

// Walks the packets of the stream's pages from its first, as they complete.
class PacketWalk {
 public:
  PacketWalk(uint32_t serial, vorbis_info* info) : serial_(serial), info_(info) {}

  // Takes the next page; false when it breaks the stream's sequence.
  bool Page(const OggPage& page, const uint8_t* bytes) {
    if (page.serial != serial_ || (pages_ > 0 && page.sequence != sequence_ + 1) ||
        (pages_ == 0 && (page.flags & kOggBeginOfStream) == 0) ||
        ((page.flags & kOggContinued) != 0) != inPacket_) {
      return false;
    }
    sequence_ = page.sequence;
    ++pages_;
    const bool headerPage = headersLeft_ > 0;
    size_t at = page.HeaderBytes();
    for (size_t i = 0; i < page.segments; ++i) {
      const size_t part = page.lacing[i];
      if (!inPacket_) {
        if (headersLeft_ == 0 && headerPage) return false;  // audio must begin on a page of its own
        inPacket_ = true;
        haveFirstByte_ = false;
      }
      if (!haveFirstByte_ && part > 0 && headersLeft_ == 0) {  // header pages are read without their bodies
        firstByte_ = bytes[at];
        haveFirstByte_ = true;
      }
      at += part;
      if (part < 255) {
        inPacket_ = false;
        if (headersLeft_ > 0) {
          --headersLeft_;
        } else {
          Audio();
        }
      }
    }
    return true;
  }

  bool InHeaders() const { return headersLeft_ > 0; }
  // Frames that the audio packets completed so far decode to.
  int64_t Decoded() const { return decoded_; }

 private:
  // As the library counts a packet: the overlap of its window with the one before.
  void Audio() {
    ogg_packet packet{};
    packet.packet = &firstByte_;  // the packet type and mode lie in its first byte
    packet.bytes = haveFirstByte_ ? 1 : 0;
    const long block = vorbis_packet_blocksize(info_, &packet);
    if (block < 0) return;
    if (lastBlock_ >= 0) decoded_ += (lastBlock_ + block) >> 2;
    lastBlock_ = block;
  }

  uint32_t serial_;
  vorbis_info* info_;
  int pages_ = 0;
  uint32_t sequence_ = 0;
  int headersLeft_ = kHeaderPackets;
  bool inPacket_ = false;
  bool haveFirstByte_ = false;
  unsigned char firstByte_ = 0;
  long lastBlock_ = -1;
  int64_t decoded_ = 0;
};

}  // namespace

bool ReadVorbisLength(ByteInput& input, uint32_t serial, vorbis_info* info, VorbisLength* length) {
  PacketWalk walk(serial, info);
  std::vector<uint8_t> bytes;
  OggPage page;
  int64_t at = 0;
  int64_t start = -1;
  for (int audioPages = 0; audioPages < kMaxAudioPages;) {
    // The library has checked the header pages; of those only the packets' ends are needed.
    const bool headerPage = walk.InHeaders();
    const bool read =
        headerPage ? ReadOggPageHeader(input, at, &page, &bytes) : ReadOggPage(input, at, &page, &bytes);
    if (!read || !walk.Page(page, bytes.data())) return false;
    at += static_cast<int64_t>(page.Bytes());
    if (headerPage) continue;
    if (audioPages++ == 0) length->audioStart = page.offset;
    if (page.granule != -1) {
      // A stream cut from a longer one starts late; one whose first page ends early is trimmed at its end.
      start = std::max<int64_t>(0, page.granule - walk.Decoded());
      break;
    }
  }
  if (start < 0) return false;
  OggPage last;
  if (!FindLastOggPage(input, &serial, true, &last, &bytes) || last.granule < 0) return false;
  length->frames = std::max<int64_t>(0, last.granule - start);
  return true;
}

}  // namespace engine::decode
