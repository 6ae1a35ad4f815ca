#include "engine/decode/mpeg_seek_plan.h"

#include <algorithm>

namespace engine::decode {
namespace {

// The reservoir's look-back starts this many frames before the first frame needed and doubles until it
// reaches every byte those frames take from it.
constexpr int64_t kFirstLookBack = 16;
// Bytes read past a frame's start: its header and the start of its side information.
constexpr int64_t kHeadBytes = 8;

}  // namespace

int64_t PrerollStart(MpegFrameIndex& index, ByteInput& input, int64_t target, std::vector<uint8_t>* span) {
  const MpegFrame& first = index.First();
  const int64_t needFrom = std::max<int64_t>(0, target - first.FramesHeardThrough());
  if (first.layer != 3) return needFrom;
  // The frames after the target are heard too, and take their audio from the reservoir as well: those
  // with fewer than a reservoir's bytes after the target may reach back past it (further than the target,
  // when the target itself is silenced and needs none).
  int64_t last = target;
  for (int64_t mainAfter = 0;; ++last) {
    uint8_t header[kMpegHeaderBytes];
    if (input.ReadAt(index.Offsets()[last], header, sizeof header) != sizeof header) return -1;
    mainAfter += index.Parse(header).MainBytes();
    if (mainAfter >= kMaxReservoirBytes || !index.Through(last + 1)) break;
  }
  const std::vector<int64_t>& offsets = index.Offsets();
  for (int64_t back = kFirstLookBack;; back *= 2) {
    const int64_t lo = std::max<int64_t>(0, needFrom - back);
    const int64_t spanStart = offsets[lo];
    const int64_t spanEnd = offsets[last] + kHeadBytes;
    span->resize(static_cast<size_t>(spanEnd - spanStart));
    if (input.ReadAt(spanStart, span->data(), span->size()) != static_cast<int64_t>(span->size())) return -1;
    int64_t start = needFrom;
    bool reached = true;
    for (int64_t k = needFrom; k <= last && reached; ++k) {
      const uint8_t* p = span->data() + (offsets[k] - spanStart);
      const MpegFrame frame = index.Parse(p);
      if (frame.bytes == 0) return -1;
      int64_t missing = index.Silenced(k) ? 0 : MainDataBegin(frame, p + frame.sideOffset);
      int64_t j = k;
      while (missing > 0 && j > lo) {
        --j;
        missing -= index.Parse(span->data() + (offsets[j] - spanStart)).MainBytes();
      }
      if (missing > 0) reached = lo == 0 ? (j = 0, true) : false;
      start = std::min(start, j);
    }
    if (reached) return start;
    if (lo == 0) return 0;
  }
}

int64_t AlignToSynthesisPhase(int64_t start, int64_t runsPerFrame, int64_t runsDone) {
  while (start > 0 &&
         ((start * runsPerFrame - runsDone) % kSynthesisSlots + kSynthesisSlots) % kSynthesisSlots != 0)
    --start;
  return start;
}

bool PrerollMutes(const MpegFrameIndex& index, ByteInput& input, int64_t start, int64_t target,
                  std::vector<SideSpan>* mutes) {
  const MpegFrame& first = index.First();
  for (int64_t k = start; first.layer == 3 && k < target - first.FramesHeardThrough(); ++k) {
    uint8_t header[kMpegHeaderBytes];
    const int64_t at = index.Offsets()[k];
    if (input.ReadAt(at, header, sizeof header) != sizeof header) return false;
    mutes->push_back(SideOf(index.Parse(header), at));
  }
  return true;
}

}  // namespace engine::decode
