// A libavformat demuxer reading through a ByteInput, opened by name for the container the probe found,
// so that no format probing runs; the stream-info pass that would decode packets runs only when the
// headers leave rate, channels or codec open.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

#include "engine/decode/backends.h"

namespace engine::decode {

class FfmpegDemuxer {
 public:
  FfmpegDemuxer() = default;
  ~FfmpegDemuxer() { Close(); }
  FfmpegDemuxer(const FfmpegDemuxer&) = delete;
  FfmpegDemuxer& operator=(const FfmpegDemuxer&) = delete;

  // [decode worker] Opens the demuxer over `input`, which must outlive it, and picks the first audio
  // stream with a known codec, rate and channel count; the other streams are discarded. Fails with Mem,
  // Format (unreadable headers, no streams), Codec (audio of no known codec) or NotAudio.
  Error Open(ByteInput* input, Container container);
  void Close();

  AVFormatContext* Context() const { return context_; }
  AVStream* Audio() const { return audio_; }
  // Byte position the demuxer has read up to (after the headers, right after Open).
  int64_t Tell() const { return avio_tell(io_); }
  // The audio stream's length in its own frames as the headers give it (the stream's duration, or else
  // the container's), -1 when they give none.
  int64_t HeaderFrames() const;

 private:
  AVStream* FirstUsableAudio() const;

  AVIOContext* io_ = nullptr;
  AVFormatContext* context_ = nullptr;
  AVStream* audio_ = nullptr;
};

}  // namespace engine::decode
