#include "engine/decode/mpeg_byte_filter.h"

#include <algorithm>

namespace engine::decode {
namespace {

// Blanks all side information but main_data_begin: a frame of silence, whatever its bits were, that still
// copies its bytes of the reservoir along for the frames after it.
void Blank(const SideSpan& mute, int64_t at, uint8_t* bytes, int64_t count) {
  const int64_t keep = mute.side + 1;  // main_data_begin: 8 bits (MPEG-2) or 9 (MPEG-1)
  for (int64_t i = std::max(keep, at); i < std::min(mute.side + mute.bytes, at + count); ++i) {
    uint8_t& byte = bytes[i - at];
    byte = (i == keep && !mute.lsf) ? static_cast<uint8_t>(byte & 0x80) : 0;
  }
}

void Zero(const ByteSpan& span, int64_t at, uint8_t* bytes, int64_t count) {
  for (int64_t i = std::max(span.from, at); i < std::min(span.to, at + count); ++i) bytes[i - at] = 0;
}

// An ID3v2.4 header whose sync-safe size covers the rest of `span`, followed by zeros (the tag's padding).
void AsId3v2(const ByteSpan& span, int64_t at, uint8_t* bytes, int64_t count) {
  constexpr int64_t kHeader = 10;
  constexpr int64_t kMaxBody = (int64_t{1} << 28) - 1;
  const int64_t body = span.to - span.from - kHeader;
  Zero(span, at, bytes, count);
  if (body < 0 || body > kMaxBody) return;  // read as damage
  const uint8_t header[kHeader] = {'I',
                                   'D',
                                   '3',
                                   4,
                                   0,
                                   0,
                                   static_cast<uint8_t>(body >> 21 & 0x7F),
                                   static_cast<uint8_t>(body >> 14 & 0x7F),
                                   static_cast<uint8_t>(body >> 7 & 0x7F),
                                   static_cast<uint8_t>(body & 0x7F)};
  for (int64_t i = std::max(span.from, at); i < std::min(span.from + kHeader, at + count); ++i)
    bytes[i - at] = header[i - span.from];
}

}  // namespace

void MpegByteFilter::Apply(int64_t at, uint8_t* bytes, int64_t count) const {
  for (const ByteSpan& gap : index_->Gaps()) Zero(gap, at, bytes, count);
  for (const ByteSpan& tag : index_->ApeTags()) AsId3v2(tag, at, bytes, count);
  for (const std::vector<SideSpan>* list : {&seekMutes_, &index_->SilencedSides()}) {
    for (const SideSpan& mute : *list) Blank(mute, at, bytes, count);
  }
}

int64_t MpegByteFilter::Read(void* buffer, size_t bytes) {
  const int64_t at = input_->Tell();
  if (index_->Started()) index_->ThroughByte(at + static_cast<int64_t>(bytes));
  const int64_t got = input_->Read(buffer, bytes);
  if (got > 0) Apply(at, static_cast<uint8_t*>(buffer), got);
  return got;
}

}  // namespace engine::decode
