// Which frames a seek decodes ahead of its target so that the target's samples come out as in a straight
// decode: a pure plan over our frame index and the frames' bytes, apart from the decoding library.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decode/byte_input.h"
#include "engine/decode/mpeg_frame_index.h"

namespace engine::decode {

// The synthesis filter's ring of past runs: it turns one slot a run, and its sums round after its phase.
inline constexpr int64_t kSynthesisSlots = 16;

// [decode worker] Blocks on I/O: reads the frames it looks back over into `span`, and walks the index a
// few frames past `target`. The first frame to decode for frame `target` (indexed) and the frames after
// it to come out as in a straight decode, -1 when it cannot be worked out. Layer III frame k takes its
// audio from the reservoir: main_data_begin bytes back, spread over the frames before it. Heard samples
// of `target` depend on it and, through the overlap of the transform and the synthesis filter's history,
// on the frames before it (FramesHeardThrough). Each of those, and each later frame whose reservoir may
// reach back past the target, must find its whole reservoir among the frames decoded since the decoder's
// buffers were cleared; frames the index marks silenced need none.
int64_t PrerollStart(MpegFrameIndex& index, ByteInput& input, int64_t target, std::vector<uint8_t>* span);

// [any thread] Pure function. The latest frame at or before `start` from which decoding brings the
// synthesis ring to the phase a straight decode has at each frame, given `runsDone` runs of the ring so
// far counted from frame 0 and `runsPerFrame`.
int64_t AlignToSynthesisPhase(int64_t start, int64_t runsPerFrame, int64_t runsDone);

// [decode worker] Blocks on I/O: a header read a frame. The side information of the layer III frames
// from `start` up to those whose samples `target` hears: decoded only for the reservoir, they are
// blanked so that whatever their bits are cannot throw the decoder off. False on a read error.
bool PrerollMutes(const MpegFrameIndex& index, ByteInput& input, int64_t start, int64_t target,
                  std::vector<SideSpan>* mutes);

}  // namespace engine::decode
