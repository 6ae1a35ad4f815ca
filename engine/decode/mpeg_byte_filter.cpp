#include "engine/decode/mpeg_byte_filter.h"

#include <algorithm>
#include <limits>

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

}  // namespace

void MpegByteFilter::Apply(int64_t at, uint8_t* bytes, int64_t count) const {
  if (index_->Gaps().empty() && seekMutes_.empty() && index_->SilencedSides().empty()) return;  // clean
  for (const ByteSpan& gap : index_->Gaps()) {
    for (int64_t i = std::max(gap.from, at); i < std::min(gap.to, at + count); ++i) bytes[i - at] = 0;
  }
  for (const std::vector<SideSpan>* list : {&seekMutes_, &index_->SilencedSides()}) {
    for (const SideSpan& mute : *list) Blank(mute, at, bytes, count);
  }
}

int64_t MpegByteFilter::ToFiltered(int64_t offset) const {
  int64_t left = 0;
  for (const ByteSpan& tag : index_->Tags()) {
    if (tag.from >= offset) break;
    left += std::min(tag.to, offset) - tag.from;
  }
  return offset - left;
}

bool MpegByteFilter::Seek(int64_t position) {
  if (position < 0 || position > Size()) return false;
  int64_t offset = position;
  for (const ByteSpan& tag : index_->Tags()) {
    if (tag.from > offset) break;
    offset += tag.to - tag.from;  // a position where a tag was continues after it
  }
  return input_->Seek(std::min(offset, input_->Size()));
}

int64_t MpegByteFilter::Read(void* buffer, size_t bytes) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < static_cast<int64_t>(bytes)) {
    const int64_t want = static_cast<int64_t>(bytes) - done;
    int64_t at = input_->Tell();
    if (index_->Started()) index_->ThroughByte(at + want);
    // Past any tag that starts here; the read stops where the next one starts.
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const ByteSpan& tag : index_->Tags()) {
      if (tag.to <= at) continue;
      if (tag.from <= at) {
        at = tag.to;
        if (!input_->Seek(at)) return done;
        continue;
      }
      next = tag.from;
      break;
    }
    const int64_t got = input_->Read(out + done, static_cast<size_t>(std::min(want, next - at)));
    if (got < 0) return done > 0 ? done : got;
    if (got == 0) break;
    Apply(at, out + done, got);
    done += got;
  }
  return done;
}

}  // namespace engine::decode
