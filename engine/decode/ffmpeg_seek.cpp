// Seeks of the libavcodec back-end: to a block by its byte offset where blocks decode on their own, and
// otherwise to a timestamp before the target, decoding from there and placing the frames that come out.
#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/decode/ffmpeg_decoder.h"

namespace engine::decode {

bool FfmpegDecoder::Rewind() {
  if (avformat_seek_file(demuxer_->Context(), stream_->index, INT64_MIN, firstPts_, firstPts_, 0) < 0 &&
      av_seek_frame(demuxer_->Context(), stream_->index, firstPts_, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  ResetDecoding();
  // Counting from the first frame is only right when the demuxer is back at the song's first packet.
  if (ReadFirstPacket() != Error::Ok) return false;
  if (pending_->pos != firstPos_ || pending_->pts != firstPts_) return false;
  av_packet_unref(pending_);
  return av_packet_ref(pending_, firstPacket_) == 0;
}

// A decoded frame's place comes from its timestamp or from counting on from one that had it; frames
// without one wait for the next that has one (or for the end of the song) and are placed backwards from
// it by their lengths.
bool FfmpegDecoder::SeekNear(uint64_t target, uint64_t want, int64_t* landed) {
  int64_t next = -1;  // where the next decoded frame starts, once known
  if (want == 0) {
    if (!Rewind()) return false;
    next = 0;
  } else {
    const int64_t ts =
        startPts_ + av_rescale_q(static_cast<int64_t>(want), AVRational{1, static_cast<int>(format_.rate)},
                                 stream_->time_base);
    if (avformat_seek_file(demuxer_->Context(), stream_->index, INT64_MIN, ts, ts, 0) < 0) return false;
    ResetDecoding();
  }
  std::vector<AVFrame*> held;
  auto release = [&held] {
    for (AVFrame*& f : held) av_frame_free(&f);
    held.clear();
  };
  bool first = true;
  // Places the held frames so that the last ends at `end`; true when one of them holds the target.
  auto place = [&](int64_t end, bool* late) {
    int64_t start = end;
    for (const AVFrame* f : held) start -= f->nb_samples;
    if (first) *landed = start;
    // After a jump, the first frames decoded stand for the decoder's state only once they have passed.
    const bool unsettled = want > 0 && wmaAlign_ > 0 &&
                           (start + wmaSettle_ * frameQuantum_ > static_cast<int64_t>(target) ||
                            start % (wmaAlign_ * frameQuantum_) != 0);
    if (first && (start > static_cast<int64_t>(target) || unsettled)) {
      *late = true;
      release();
      return false;
    }
    first = false;
    for (size_t i = 0; i < held.size(); ++i) {
      const int64_t length = held[i]->nb_samples;
      if (start + length > static_cast<int64_t>(target)) {
        av_frame_unref(frame_);
        av_frame_move_ref(frame_, held[i]);
        haveFrame_ = true;
        frameOffset_ = static_cast<int>(static_cast<int64_t>(target) - start);
        for (size_t j = i + 1; j < held.size(); ++j) ready_.push_back(std::exchange(held[j], nullptr));
        release();
        position_ = target;
        return true;
      }
      start += length;
    }
    release();
    return false;
  };
  bool late = false;
  while (NextFrame()) {
    int64_t start = next;
    if (start < 0) start = FrameStart();
    AVFrame* f = av_frame_alloc();
    if (f == nullptr) break;
    av_frame_move_ref(f, frame_);
    haveFrame_ = false;
    held.push_back(f);
    if (start < 0) continue;  // placed later
    next = start + f->nb_samples;
    if (place(next, &late)) return true;
    if (late) return false;
  }
  // The end of the song: the frames still held end where the song does.
  if (!held.empty() && place(static_cast<int64_t>(format_.frames), &late)) return true;
  release();
  if (!late && target == format_.frames) {
    position_ = target;
    finished_ = true;
    return true;
  }
  return false;
}

bool FfmpegDecoder::SeekBlock(uint64_t target) {
  const uint64_t block = target / static_cast<uint64_t>(blockFrames_);
  const int64_t offset = firstPos_ + static_cast<int64_t>(block) * stream_->codecpar->block_align;
  if (av_seek_frame(demuxer_->Context(), stream_->index, offset, AVSEEK_FLAG_BYTE) < 0) return false;
  ResetDecoding();
  uint64_t start = block * static_cast<uint64_t>(blockFrames_);
  while (NextFrame()) {
    const auto length = static_cast<uint64_t>(frame_->nb_samples);
    if (start + length > target) {
      frameOffset_ = static_cast<int>(target - start);
      position_ = target;
      return true;
    }
    start += length;
  }
  // The last block ends the song: a seek to its very end has nothing left to decode.
  if (start == target) {
    position_ = target;
    finished_ = true;
    return true;
  }
  return false;
}

bool FfmpegDecoder::SeekAligned(uint64_t target) {
  const int64_t settled = static_cast<int64_t>(target) - wmaSettle_ * frameQuantum_;
  const int64_t aligned = settled > 0 ? settled / frameQuantum_ / wmaAlign_ * wmaAlign_ : 0;  // a frame
  // Decoding starts some frames away from the one whose time is asked for: the demuxer lands on ASF
  // packets, which hold several frames (dozens at low bit rates), and the decoder swallows the first one
  // it is given. Ask earlier by the most that the seeks before found (for the middle of a frame, where the
  // rounded stamps cannot tip it); when decoding still starts too late or off an aligned frame, ask for
  // the frame before the one it started on, which lies in the packet before.
  int64_t frame = aligned - wmaLead_;
  for (int tries = 0; tries < 8 && frame > 0; ++tries) {
    const int64_t want = frame * frameQuantum_ + frameQuantum_ / 2;
    int64_t landed = -1;
    const bool found = SeekNear(target, static_cast<uint64_t>(want), &landed);
    // One seek then lands early enough, at the cost of a few frames decoded.
    if (landed >= 0) wmaLead_ = std::max(wmaLead_, landed / frameQuantum_ - frame);
    if (found) return true;
    if (landed < 0) return false;
    const int64_t next = std::min(aligned - wmaLead_, landed / frameQuantum_ - 1);
    frame = next < frame ? next : frame - 1;
  }
  // The song's first frames: decode from its start.
  int64_t landed = -1;
  return frame <= 0 && SeekNear(target, 0, &landed);
}

bool FfmpegDecoder::Seek(uint64_t frame) {
  if (frame > format_.frames || !OpenCodec()) return false;
  if (blockFrames_ > 0 && SeekBlock(frame)) return true;
  if (stampFromFirstFrame_) {
    // ASF stamps packets in whole milliseconds and the decoder primes itself on what comes first, so
    // the song starts at the first frame that comes out, and every frame has the same length: a frame's
    // place is its stamp rounded to a whole number of frames. Learnt at the first seek, which decodes
    // from the start anyway, so that opening decodes nothing.
    stampFromFirstFrame_ = false;
    if (Rewind() && NextFrame() && frame_->pts != AV_NOPTS_VALUE) {
      startPts_ = frame_->pts;
      frameQuantum_ = frame_->nb_samples;
      // The noise generator's table holds 8192 values, and a frame of every channel moves it on by
      // the frame's coefficients; a seek lands where it stands as it did in a decode from the start.
      // One frame before the target rebuilds the overlap and the bit reservoir.
      const int64_t step = frameQuantum_ * format_.channels;
      wmaAlign_ = 8192 / std::gcd<int64_t>(8192, step);
      wmaSettle_ = 1;
      wmaLead_ = 0;
    }
  }
  if (wmaAlign_ > 0 && SeekAligned(frame)) return true;
  // Demuxers land on a frame or index point at or before the timestamp; when one lands after it (coarse
  // indexes), step further back. Codecs whose decoder state takes a while to settle after a jump say how
  // long, and decode at least that much before the target.
  const uint64_t settle =
      stream_->codecpar->seek_preroll > 0
          ? std::max<uint64_t>(static_cast<uint64_t>(stream_->codecpar->seek_preroll), format_.rate / 2)
          : 0;
  int64_t landed = -1;
  for (uint64_t preroll :
       {settle, std::max<uint64_t>(settle, format_.rate / 2), uint64_t{format_.rate * 4}}) {
    if (SeekNear(frame, frame > preroll ? frame - preroll : 0, &landed)) return true;
  }
  if (SeekNear(frame, 0, &landed)) return true;
  // Leave a defined state: the start of the song.
  SeekNear(0, 0, &landed);
  position_ = 0;
  return false;
}

}  // namespace engine::decode
