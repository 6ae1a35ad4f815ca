#include "engine/decode/mpeg_frame_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/bytes.h"
#include "engine/tags/ape_tag.h"

namespace engine::decode {
namespace {

// An ID3v1 tag: "TAG" and 125 bytes of fixed fields.
constexpr int64_t kId3v1Bytes = 128;
// An APEv2 header's flag that it is the header, not the footer.
constexpr uint32_t kApeIsHeader = 1u << 29;
// Tags one after the other between two frames (an APEv2 and an ID3v1 tag, then an ID3v2 tag of the next
// song) that the walk steps over before it takes the bytes for damage.
constexpr int kMaxTagsInARow = 4;
// What a resync reads at a time while it looks for the next header.
constexpr int64_t kResyncWindow = 4096;

}  // namespace

bool MpegFrameIndex::Start(ByteInput* input, int64_t first) {
  input_ = input;
  uint8_t window[kMaxFreeFormatBytes + kMpegHeaderBytes];
  const int64_t got = input_->ReadAt(first, window, sizeof window);
  if (got < static_cast<int64_t>(kMpegHeaderBytes)) return false;
  if (ParseMpegFrame(window, 1).freeFormat) freeBytes_ = FreeFormatBytes(window, static_cast<size_t>(got));
  first_ = Parse(window);
  if (first_.bytes == 0) return false;
  last_ = first_;
  offsets_.push_back(first);
  return true;
}

bool MpegFrameIndex::Silenced(int64_t frame) const {
  return std::binary_search(silenced_.begin(), silenced_.end(), frame);
}

// Through the input's read-ahead: a walk reads many small headers close together, most of them already
// in memory.
MpegFrame MpegFrameIndex::HeadAt(int64_t at) {
  if (const uint8_t* bytes = input_->Peek(at, sizeof head_)) {
    std::memcpy(head_, bytes, sizeof head_);
    return Parse(head_);
  }
  std::memset(head_, 0, sizeof head_);
  if (at >= input_->Size() || !input_->Seek(at)) return {};
  return input_->Read(head_, sizeof head_) >= static_cast<int64_t>(kMpegHeaderBytes) ? Parse(head_)
                                                                                     : MpegFrame{};
}

// The length of the tag at `at` that a decoder steps over by its size (ID3v2, ID3v1, an APEv2 tag led by
// its header), 0 when there is none.
int64_t MpegFrameIndex::TagBytesAt(int64_t at) {
  uint8_t tag[kApeFooterBytes];
  const int64_t got = input_->ReadAt(at, tag, sizeof tag);
  if (got >= base::kId3v2HeaderBytes) {
    const int64_t id3v2 = base::Id3v2TagBytes(tag);
    if (id3v2 > 0) return id3v2;
  }
  if (got >= 3 && std::memcmp(tag, "TAG", 3) == 0) return kId3v1Bytes;
  if (got == static_cast<int64_t>(kApeFooterBytes) && std::memcmp(tag, "APETAGEX", 8) == 0 &&
      (base::Le32(tag + 20) & kApeIsHeader) != 0) {
    const int64_t bytes = int64_t{kApeFooterBytes} + base::Le32(tag + 12);
    if (ApeTagBetween(at, at + bytes)) return bytes;
  }
  return 0;
}

// Tags between frames, as songs put one after the other carry them: the decoder skips them by their size
// and goes on with the reservoir it had, and so does the walk. Returns where the walk goes on.
int64_t MpegFrameIndex::StepOverTags(int64_t at, MpegFrame* next) {
  const size_t tagsBefore = tags_.size();
  int64_t after = at;
  for (int i = 0; i < kMaxTagsInARow; ++i) {
    const int64_t bytes = TagBytesAt(after);
    if (bytes <= 0) break;
    tags_.push_back({after, std::min(after + bytes, input_->Size())});
    after += bytes;
    if (after >= input_->Size()) {  // tags that end the audio: the walk ends at the first of them
      *next = {};
      return after;
    }
    const MpegFrame frame = HeadAt(after);
    if (first_.SameStream(frame)) {
      *next = frame;
      return after;
    }
  }
  tags_.resize(tagsBefore);
  return at;
}

// Whether [from, to) is a whole APEv2 tag: its footer ends it and counts back to `from`.
bool MpegFrameIndex::ApeTagBetween(int64_t from, int64_t to) {
  uint8_t bytes[kApeFooterBytes];
  ApeFooter footer;
  return to - from >= static_cast<int64_t>(kApeFooterBytes) &&
         input_->ReadAt(to - static_cast<int64_t>(kApeFooterBytes), bytes, sizeof bytes) ==
             static_cast<int64_t>(sizeof bytes) &&
         ParseApeFooter(bytes, &footer) &&
         int64_t{footer.headerBytes} + footer.itemsBytes + static_cast<int64_t>(kApeFooterBytes) == to - from;
}

// Where the stream goes on after bytes at `at` that are no frame header: the first header of the same
// stream whose frame ends the audio or is followed by another header of the stream at its length (a false
// sync inside damaged bytes rarely is); -1 if none up to the end.
int64_t MpegFrameIndex::Resync(int64_t at) {
  uint8_t window[kResyncWindow + kMpegHeaderBytes];
  const int64_t size = input_->Size();
  for (int64_t base = at; base + 1 < size; base += kResyncWindow) {
    const int64_t got = input_->ReadAt(base, window, sizeof window);
    for (int64_t i = base == at ? 1 : 0; i < kResyncWindow && i + 4 <= got; ++i) {
      const MpegFrame frame = Parse(window + i);
      const int64_t end = base + i + frame.bytes;
      if (!first_.SameStream(frame) || end > size) continue;
      uint8_t next[kMpegHeaderBytes];
      if (end == size ||
          (input_->ReadAt(end, next, sizeof next) == sizeof next && first_.SameStream(Parse(next))))
        return base + i;
    }
    if (got < static_cast<int64_t>(sizeof window)) break;
  }
  return -1;
}

bool MpegFrameIndex::Through(int64_t frame) {
  if (frame < Count()) return true;
  if (ended_ || offsets_.empty()) return false;
  const int64_t resume = input_->Tell();  // the library's reads carry on from here
  const int64_t size = input_->Size();
  int64_t at = offsets_.back();
  MpegFrame current = last_;
  while (Count() <= frame) {
    at += current.bytes;
    MpegFrame next = HeadAt(at);
    if (!first_.SameStream(next)) at = StepOverTags(at, &next);
    if (at < size && (!first_.SameStream(next) || at + next.bytes > size)) {
      const int64_t found = Resync(at);
      if (found >= 0) {
        if (ApeTagBetween(at, found)) {
          tags_.push_back({at, found});  // a tag with its footer only: stepped over as well
        } else {
          gaps_.push_back({at, found});
          reservoirSinceGap_ = 0;
        }
        at = found;
        next = HeadAt(at);
      } else if (!first_.SameStream(next)) {
        // Nothing of the stream follows: a decoder that read on would only find false syncs.
        gaps_.push_back({at, size});
      }
    }
    if (!first_.SameStream(next) || at + next.bytes > size) {
      ended_ = true;
      break;
    }
    // After a gap the decoder starts the reservoir afresh: frames whose reservoir reaches into the gap
    // decode as silence, in a straight decode as after a seek.
    if (reservoirSinceGap_ >= 0 && next.layer == 3) {
      if (MainDataBegin(next, head_ + next.sideOffset) > reservoirSinceGap_) {
        silencedSides_.push_back(SideOf(next, at));
        silenced_.push_back(Count());
      }
      reservoirSinceGap_ += next.MainBytes();
      if (reservoirSinceGap_ >= kMaxReservoirBytes) reservoirSinceGap_ = -1;
    }
    offsets_.push_back(at);
    current = next;
    last_ = next;
  }
  input_->Seek(resume);
  return frame < Count();
}

void MpegFrameIndex::ThroughByte(int64_t offset) {
  while (!ended_ && !offsets_.empty() && offsets_.back() + last_.bytes < offset) {
    if (!Through(Count())) break;
  }
}

}  // namespace engine::decode
