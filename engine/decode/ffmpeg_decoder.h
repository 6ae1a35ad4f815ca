// The libavcodec back-end: WMA, and WAV and AIFF of codecs other than plain PCM (which goes to the PCM
// decoder, straight from the source bytes). Decoded frames are placed on the song's timeline by their
// timestamps, so that seeks land on the exact sample; block codecs are placed by their blocks.
// Decoding lives in ffmpeg_decoder.cpp, seeking in ffmpeg_seek.cpp.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/decode/ffmpeg_demuxer.h"

namespace engine::decode {

// [decode worker] Every call, one thread at a time (under the stream's source lock); reads and seeks
// decode, and a seek may decode up to a few seconds before its target.
class FfmpegDecoder final : public Decoder {
 public:
  ~FfmpegDecoder() override { Close(); }

  // Takes over an opened demuxer (whose input `input` is) and finds the codec, which opens later (OpenCodec).
  Error Open(std::unique_ptr<ByteInput> input, std::unique_ptr<FfmpegDemuxer> demuxer, Container container,
             AudioFormat format, TagSet tags, int64_t frames);

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  size_t Read(float* out, size_t frames) override;
  bool Seek(uint64_t frame) override;

 private:
  void Close();
  // Makes frame_ the next decoded frame; false at the end of the song.
  bool NextFrame();
  // First sample (song frames) of frame_, or -1 when its timestamp is unknown.
  int64_t FrameStart() const;
  // Seeks the demuxer to the timestamp of frame `want` (at or before `target`) and decodes up to the
  // frame holding `target`; `landed` receives where the first frame decoded after the seek starts, once
  // known.
  bool SeekNear(uint64_t target, uint64_t want, int64_t* landed);
  // Seeks to the start of the block that holds `target` by its byte offset, for codecs whose blocks
  // decode on their own, and decodes up to the target.
  bool SeekBlock(uint64_t target);
  // WMA: seeks to a frame where the decoder's noise generator stands as in a decode from the start,
  // at least wmaSettle_ frames before `target`.
  bool SeekAligned(uint64_t target);
  bool Rewind();
  void ResetDecoding();
  Error ReadFirstPacket();
  // [decode worker] Opens the codec at the first decode or seek: its tables and buffers (hundreds of
  // kilobytes for Vorbis) are not held by streams that are opened and never played. False when the codec
  // will not open, which ends the song at its start.
  bool OpenCodec();

  std::unique_ptr<ByteInput> input_;
  std::unique_ptr<FfmpegDemuxer> demuxer_;
  const AVCodec* decoder_ = nullptr;
  AVCodecContext* codec_ = nullptr;  // null until OpenCodec
  bool codecFailed_ = false;
  AVPacket* packet_ = nullptr;
  AVPacket* pending_ = nullptr;  // read at open, decoded first
  // The first packet as the demuxer gave it at open, to which Rewind returns.
  AVPacket* firstPacket_ = nullptr;
  bool havePending_ = false;
  AVFrame* frame_ = nullptr;
  std::vector<AVFrame*> ready_;  // decoded ahead of frame_ by a seek
  AVStream* stream_ = nullptr;
  AudioFormat format_;
  TagSet tags_;
  int64_t startPts_ = 0;      // the stream time of the song's first frame
  int64_t firstPts_ = 0;      // the first packet, to which Rewind returns
  int64_t firstPos_ = -1;     // the byte offset of the first packet: where the audio data starts
  int64_t blockFrames_ = 0;   // frames per self-contained block (ADPCM in WAV and AIFF), 0 for other codecs
  int64_t frameQuantum_ = 0;  // frames start at multiples of this (WMA), 0 when they need not
  bool stampFromFirstFrame_ = false;  // the song's start and frame length are still to be learnt (WMA)
  // WMA: a seek starts decoding at a frame (of frameQuantum_) whose number is a multiple of wmaAlign_,
  // wmaSettle_ frames or more before the target; 0 for other codecs.
  int64_t wmaAlign_ = 0;
  int64_t wmaSettle_ = 0;
  int64_t wmaLead_ = 0;  // frames after the one asked for at which the last seek's decoding started

  // Decoding state.
  uint64_t position_ = 0;  // next song frame that Read hands out
  int frameOffset_ = 0;    // samples of frame_ already handed out
  bool haveFrame_ = false;
  bool draining_ = false;  // the flush packet was sent
  bool finished_ = false;
  int badPackets_ = 0;
};

}  // namespace engine::decode
