// The libavcodec back-end: WMA, and WAV and AIFF of codecs other than plain PCM (which goes to the PCM
// decoder, straight from the source bytes). Decoded frames are placed on the song's timeline by their
// timestamps, so that seeks land on the exact sample.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/decode/ffmpeg_backend.h"
#include "engine/decode/ffmpeg_demuxer.h"
#include "engine/decode/ffmpeg_length.h"
#include "engine/decode/ffmpeg_sample_types.h"
#include "engine/decode/ffmpeg_tags.h"
#include "engine/decode/pcm_decoder.h"
#include "engine/decode/sample_convert.h"
#include "engine/tags/trailing_tags.h"

namespace engine::decode {
namespace {

// Undecodable packets in a row after which the song is taken to end there.
constexpr int kMaxBadPackets = 64;

class FfmpegDecoder final : public Decoder {
 public:
  ~FfmpegDecoder() override { Close(); }

  // Takes over an opened demuxer (whose input `input` is) and finds the codec, which opens later (OpenCodec).
  Error Open(std::unique_ptr<ByteInput> input, std::unique_ptr<FfmpegDemuxer> demuxer, AudioFormat format,
             TagSet tags, int64_t frames);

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
  bool SeekNear(uint64_t target, uint64_t preroll);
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
  int64_t startPts_ = 0;  // the stream time of the song's first frame
  int64_t firstPts_ = 0;  // the first packet, to which Rewind returns
  int64_t firstPos_ = -1;
  int64_t frameQuantum_ = 0;          // frames start at multiples of this (WMA), 0 when they need not
  bool stampFromFirstFrame_ = false;  // the song's start and frame length are still to be learnt (WMA)

  // Decoding state.
  uint64_t position_ = 0;  // next song frame that Read hands out
  int frameOffset_ = 0;    // samples of frame_ already handed out
  bool haveFrame_ = false;
  bool draining_ = false;  // the flush packet was sent
  bool finished_ = false;
  int badPackets_ = 0;
};

void FfmpegDecoder::Close() {
  for (AVFrame*& f : ready_) av_frame_free(&f);
  ready_.clear();
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  av_packet_free(&pending_);
  av_packet_free(&firstPacket_);
  avcodec_free_context(&codec_);
  demuxer_.reset();
}

Error FfmpegDecoder::Open(std::unique_ptr<ByteInput> input, std::unique_ptr<FfmpegDemuxer> demuxer,
                          AudioFormat format, TagSet tags, int64_t frames) {
  input_ = std::move(input);
  demuxer_ = std::move(demuxer);
  stream_ = demuxer_->Audio();
  format_ = format;
  tags_ = std::move(tags);
  startPts_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  if (frames < 0) return Error::Format;  // no length: a stream without the headers it needs
  const Error first = ReadFirstPacket();
  if (first != Error::Ok) return first;
  firstPts_ = pending_->pts;
  firstPos_ = pending_->pos;
  firstPacket_ = av_packet_clone(pending_);
  if (firstPacket_ == nullptr) return Error::Mem;
  const AVCodecParameters* par = stream_->codecpar;
  if (SwallowsFirstPacket(par->codec_id) && pending_->pts != AV_NOPTS_VALUE)
    startPts_ = pending_->pts + pending_->duration;
  frames = PlausibleFrames(frames, input_->Size(), format_.rate, format_.bitrate);
  format_.frames = static_cast<uint64_t>(frames);

  decoder_ = avcodec_find_decoder(par->codec_id);
  if (decoder_ == nullptr) return Error::Codec;
  stampFromFirstFrame_ = par->codec_id == AV_CODEC_ID_WMAV1 || par->codec_id == AV_CODEC_ID_WMAV2;
  return Error::Ok;
}

bool FfmpegDecoder::OpenCodec() {
  if (codec_ != nullptr) return true;
  if (codecFailed_) return false;
  codecFailed_ = true;  // until it has opened
  codec_ = avcodec_alloc_context3(decoder_);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr ||
      avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) {
    avcodec_free_context(&codec_);
    return false;
  }
  codec_->pkt_timebase = stream_->time_base;
  if (avcodec_open2(codec_, decoder_, nullptr) < 0) {
    avcodec_free_context(&codec_);
    return false;
  }
  codecFailed_ = false;
  return true;
}

Error FfmpegDecoder::ReadFirstPacket() {
  if (pending_ == nullptr) pending_ = av_packet_alloc();
  if (pending_ == nullptr) return Error::Mem;
  av_packet_unref(pending_);
  havePending_ = false;
  for (int tries = 0; tries < 64; ++tries) {
    if (av_read_frame(demuxer_->Context(), pending_) < 0) return Error::Format;
    if (pending_->stream_index == stream_->index) {
      havePending_ = true;
      return Error::Ok;
    }
    av_packet_unref(pending_);
  }
  return Error::Format;
}

bool FfmpegDecoder::NextFrame() {
  haveFrame_ = false;
  frameOffset_ = 0;
  if (!ready_.empty()) {
    av_frame_unref(frame_);
    av_frame_move_ref(frame_, ready_.front());
    av_frame_free(&ready_.front());
    ready_.erase(ready_.begin());
    haveFrame_ = true;
    return true;
  }
  while (!finished_) {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) {
      if (frame_->nb_samples <= 0) continue;
      haveFrame_ = true;
      return true;
    }
    if (received != AVERROR(EAGAIN)) {
      finished_ = true;  // drained, or the decoder gave up
      break;
    }
    if (draining_) {
      finished_ = true;
      break;
    }
    int read = 0;
    if (havePending_) {
      havePending_ = false;
      av_packet_move_ref(packet_, pending_);
    } else {
      read = av_read_frame(demuxer_->Context(), packet_);
    }
    if (read < 0) {
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index != stream_->index) {
      av_packet_unref(packet_);
      continue;
    }
    const int sent = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      if (++badPackets_ > kMaxBadPackets) finished_ = true;
      continue;
    }
    badPackets_ = 0;
  }
  return false;
}

int64_t FfmpegDecoder::FrameStart() const {
  const int64_t pts = frame_->pts;
  if (pts == AV_NOPTS_VALUE) return -1;
  const int64_t start =
      av_rescale_q(pts - startPts_, stream_->time_base, AVRational{1, static_cast<int>(format_.rate)});
  if (frameQuantum_ <= 0) return start;
  return std::llround(static_cast<double>(start) / frameQuantum_) * frameQuantum_;
}

size_t FfmpegDecoder::Read(float* out, size_t frames) {
  if (!OpenCodec()) return 0;
  // The length at open is exact; a decoder that pads (WMA) or a stream that runs on past its last
  // granule must not take a read beyond it.
  frames =
      static_cast<size_t>(std::min<uint64_t>(frames, format_.frames - std::min(position_, format_.frames)));
  size_t done = 0;
  while (done < frames) {
    if (!haveFrame_ || frameOffset_ >= frame_->nb_samples) {
      if (!NextFrame()) break;
    }
    const size_t n = std::min<size_t>(frames - done, static_cast<size_t>(frame_->nb_samples - frameOffset_));
    const uint32_t channels = static_cast<uint32_t>(frame_->ch_layout.nb_channels);
    SampleType type;
    bool planar;
    if (channels != format_.channels ||
        !ToSampleType(static_cast<AVSampleFormat>(frame_->format), &type, &planar)) {
      // A stream that changes its layout mid-song is not followed; it ends here.
      finished_ = true;
      haveFrame_ = false;
      break;
    }
    float* dst = out + done * format_.channels;
    if (planar) {
      ConvertPlanar(type, frame_->extended_data, static_cast<size_t>(frameOffset_), n, channels, dst);
    } else {
      ConvertPacked(
          type, frame_->extended_data[0] + static_cast<size_t>(frameOffset_) * channels * SampleBytes(type),
          n * channels, dst);
    }
    frameOffset_ += static_cast<int>(n);
    done += n;
  }
  position_ += done;
  return done;
}

void FfmpegDecoder::ResetDecoding() {
  avcodec_flush_buffers(codec_);
  for (AVFrame*& f : ready_) av_frame_free(&f);
  ready_.clear();
  if (havePending_) av_packet_unref(pending_);
  havePending_ = false;
  haveFrame_ = false;
  frameOffset_ = 0;
  draining_ = false;
  finished_ = false;
  badPackets_ = 0;
}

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

// Seeks the demuxer to `preroll` frames before `target` and decodes up to the frame holding `target`.
// A decoded frame's place comes from its timestamp or from counting on from one that had it; frames
// without one wait for the next that has one (or for the end of the song) and are placed backwards from
// it by their lengths.
bool FfmpegDecoder::SeekNear(uint64_t target, uint64_t preroll) {
  const uint64_t want = target > preroll ? target - preroll : 0;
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
    if (first && start > static_cast<int64_t>(target)) {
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

bool FfmpegDecoder::Seek(uint64_t frame) {
  if (frame > format_.frames || !OpenCodec()) return false;
  if (stampFromFirstFrame_) {
    // ASF stamps packets in whole milliseconds and the decoder primes itself on what comes first, so
    // the song starts at the first frame that comes out, and every frame has the same length: a frame's
    // place is its stamp rounded to a whole number of frames. Learnt at the first seek, which decodes
    // from the start anyway, so that opening decodes nothing.
    stampFromFirstFrame_ = false;
    if (Rewind() && NextFrame() && frame_->pts != AV_NOPTS_VALUE) {
      startPts_ = frame_->pts;
      frameQuantum_ = frame_->nb_samples;
    }
  }
  // Demuxers land on a frame or index point at or before the timestamp; when one lands after it (coarse
  // indexes), step further back. Codecs whose decoder state takes a while to settle after a jump say how
  // long, and decode at least that much before the target.
  const uint64_t settle =
      stream_->codecpar->seek_preroll > 0
          ? std::max<uint64_t>(static_cast<uint64_t>(stream_->codecpar->seek_preroll), format_.rate / 2)
          : 0;
  for (uint64_t preroll :
       {settle, std::max<uint64_t>(settle, format_.rate / 2), uint64_t{format_.rate * 4}}) {
    if (SeekNear(frame, preroll)) return true;
  }
  if (SeekNear(frame, frame)) return true;
  // Leave a defined state: the start of the song.
  SeekNear(0, 0);
  position_ = 0;
  return false;
}

}  // namespace

OpenResult OpenFfmpegDecoder(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                             const TagSet& fallback) {
  // Damaged songs are reported through the result codes; the libraries' own console chatter about them
  // would only clutter the host's output.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  OpenResult result;
  auto demuxer = std::make_unique<FfmpegDemuxer>();
  result.error = demuxer->Open(input.get(), container);
  if (result.error != Error::Ok) return result;
  const AVStream& audio = *demuxer->Audio();
  const AVCodecParameters& par = *audio.codecpar;
  if (par.ch_layout.nb_channels > static_cast<int>(kMaxSongChannels)) {
    result.error = Error::Format;
    return result;
  }
  AudioFormat format;
  format.rate = static_cast<uint32_t>(par.sample_rate);
  format.channels = static_cast<uint32_t>(par.ch_layout.nb_channels);
  format.codec = codec;
  format.bitrate = static_cast<uint32_t>(
      std::clamp<int64_t>(par.bit_rate > 0 ? par.bit_rate : demuxer->Context()->bit_rate, 0, UINT32_MAX));
  const int64_t headerFrames = demuxer->HeaderFrames();
  if (format.bitrate == 0 && headerFrames > 0) {
    // Headers without a nominal rate: the average over the file.
    format.bitrate = static_cast<uint32_t>(std::clamp<int64_t>(
        av_rescale(input->Size(), int64_t{8} * par.sample_rate, headerFrames), 0, UINT32_MAX));
  }
  TagSet tags = ReadFfmpegTags(*demuxer->Context(), audio);
  FillMissing(tags, fallback);

  int64_t frames = headerFrames;
  if (container == Container::Asf) {
    frames = AsfPlayableFrames(par, frames, input->Size() - demuxer->Tell());
  }
  PcmLayout pcm;
  if ((container == Container::Riff || container == Container::Aiff) && RawPcmType(par.codec_id, &pcm.type) &&
      par.block_align == static_cast<int>(SampleBytes(pcm.type) * format.channels)) {
    pcm.dataOffset = demuxer->Tell();
    pcm.blockAlign = static_cast<uint32_t>(par.block_align);
    format.frames = frames >= 0 ? static_cast<uint64_t>(frames) : UINT64_MAX;
    demuxer.reset();  // the header is all that the demuxer was needed for
    result.decoder = MakePcmDecoder(std::move(input), pcm, format, std::move(tags));
    return result;
  }
  auto decoder = std::make_unique<FfmpegDecoder>();
  result.error = decoder->Open(std::move(input), std::move(demuxer), format, std::move(tags), frames);
  if (result.error == Error::Ok) result.decoder = std::move(decoder);
  return result;
}

}  // namespace engine::decode
