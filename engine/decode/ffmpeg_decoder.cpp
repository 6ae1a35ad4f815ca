// Decoding through libavcodec: opening the codec, feeding it packets, handing out its frames.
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

#include "engine/decode/adpcm_decoder.h"
#include "engine/decode/backends.h"
#include "engine/decode/ffmpeg_backend.h"
#include "engine/decode/ffmpeg_blocks.h"
#include "engine/decode/ffmpeg_decoder.h"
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

}  // namespace

// The free calls null their pointers and ready_ is emptied, so a second call finds nothing left to
// free.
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

// Takes the input and demuxer over and reads as far as the first audio packet. The codec is only
// looked up here; the first Read opens it through OpenCodec.
Error FfmpegDecoder::Open(std::unique_ptr<ByteInput> input, std::unique_ptr<FfmpegDemuxer> demuxer,
                          Container container, AudioFormat format, TagSet tags, int64_t frames) {
  // The demuxer was opened on this input's raw pointer, so the input has to be kept for as long as
  // the demuxer is.
  input_ = std::move(input);
  demuxer_ = std::move(demuxer);
  stream_ = demuxer_->Audio();
  format_ = format;
  tags_ = std::move(tags);
  startPts_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  if (frames < 0) return Error::Format;  // no length: a stream without the headers it needs
  // The packet stays in pending_, where NextFrame takes it before reading further, so looking at
  // its timestamp loses no audio.
  const Error first = ReadFirstPacket();
  if (first != Error::Ok) return first;
  firstPts_ = pending_->pts;
  firstPos_ = pending_->pos;
  // A reference of its own, because NextFrame moves pending_ away once decoding starts.
  firstPacket_ = av_packet_clone(pending_);
  if (firstPacket_ == nullptr) return Error::Mem;
  const AVCodecParameters* par = stream_->codecpar;
  // Such a codec gives no audio for its first packet, so the song's frame 0 lies one packet later:
  // with a pts of 0 and a duration of 2048, startPts_ becomes 2048.
  if (SwallowsFirstPacket(par->codec_id) && pending_->pts != AV_NOPTS_VALUE)
    startPts_ = pending_->pts + pending_->duration;
  frames = PlausibleFrames(frames, input_->Size(), format_.rate, format_.bitrate);
  format_.frames = static_cast<uint64_t>(frames);

  decoder_ = avcodec_find_decoder(par->codec_id);
  if (decoder_ == nullptr) return Error::Codec;
  stampFromFirstFrame_ = par->codec_id == AV_CODEC_ID_WMAV1 || par->codec_id == AV_CODEC_ID_WMAV2;
  // WAV and AIFF hold their blocks back to back from the first packet on; other containers interleave
  // headers between them.
  if ((container == Container::Riff || container == Container::Aiff) && firstPos_ >= 0)
    blockFrames_ = SelfContainedBlockFrames(*par);
  return Error::Ok;
}

// Cheap to call before each read: an open codec returns at once, and a failed attempt is
// remembered in codecFailed_ rather than repeated.
bool FfmpegDecoder::OpenCodec() {
  if (codec_ != nullptr) return true;
  if (codecFailed_) return false;
  codecFailed_ = true;  // until it has opened
  if (packet_ == nullptr) packet_ = av_packet_alloc();
  if (frame_ == nullptr) frame_ = av_frame_alloc();
  codec_ = avcodec_alloc_context3(decoder_);
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr ||
      avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) {
    // Leaves codec_ null, since a context that is set but not opened would pass for an open codec
    // at the next call.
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

// Leaves the first packet of the audio stream in pending_, passing over those of other streams. It
// gives up after 64 packets, so a file whose audio never comes is not read to its end.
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

// Makes frame_ the next decoded frame: first from those waiting in ready_, then from the codec,
// which is fed a packet whenever it asks for more. False means that the song has ended or no codec
// is open.
bool FfmpegDecoder::NextFrame() {
  haveFrame_ = false;
  frameOffset_ = 0;
  if (!ready_.empty()) {
    // The move overwrites its target without releasing it, so the old frame's buffers must be let
    // go first.
    av_frame_unref(frame_);
    av_frame_move_ref(frame_, ready_.front());
    av_frame_free(&ready_.front());
    ready_.erase(ready_.begin());
    haveFrame_ = true;
    return true;
  }
  while (!finished_ && codec_ != nullptr) {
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
    // A draining codec gets no more packets, so a request for input here has to end the loop.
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
      // The null packet makes the codec hand out the frames it still holds; the loop goes on
      // receiving them until the codec reports its end.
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
      // Only an unbroken run counts, as a packet that is accepted sets the count back to 0. The
      // 65th failure in a row ends the song.
      if (++badPackets_ > kMaxBadPackets) finished_ = true;
      continue;
    }
    badPackets_ = 0;
  }
  return false;
}

// The current frame's place in the song, in frames, or -1 without a timestamp. Coarse timestamps
// are snapped to a multiple of frameQuantum_: 46 ms at 44100 Hz gives 2029, which a quantum of
// 2048 turns into 2048.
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
    // A frame that the last read used only in part is continued from frameOffset_; a new one is
    // fetched once it is used up.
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
    // Planar samples lie in one plane per channel, so the offset is passed in frames. Packed ones
    // need a byte offset: 100 frames into 16-bit stereo is 100 x 2 x 2 = 400.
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

// Forgets all that was decoded or read ahead, so that decoding can go on from another place.
// Neither the demuxer nor position_ is moved here, and the flush needs a codec that is already
// open.
void FfmpegDecoder::ResetDecoding() {
  if (wmaAlign_ > 0) {
    // WMA's noise generator reads on through a table with every coded coefficient, and a flush leaves it
    // where it was; only a new context starts it where a decode from the song's start did.
    avcodec_free_context(&codec_);
    // If this fails, codec_ stays null and codecFailed_ set, so later reads return 0.
    OpenCodec();
  } else {
    avcodec_flush_buffers(codec_);
  }
  for (AVFrame*& f : ready_) av_frame_free(&f);
  ready_.clear();
  // This packet was read at the old place and would otherwise be decoded ahead of the new one's.
  if (havePending_) av_packet_unref(pending_);
  havePending_ = false;
  haveFrame_ = false;
  frameOffset_ = 0;
  draining_ = false;
  finished_ = false;
  badPackets_ = 0;
}

// Opens the container, fills in format and tags from its headers, then picks the decoder: plain
// PCM and the engine's own ADPCM codecs in WAV and AIFF need the demuxer for the headers only, and
// the rest goes to FfmpegDecoder.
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
  // Both references point into the demuxer, so what is needed of them has to be copied before
  // demuxer.reset() below.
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
  // For example, 1,000,000 bytes holding 441,000 frames at 44100 Hz last 10 seconds, which makes
  // 800,000 bits per second.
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
  // The block size must match the sample type exactly, 4 bytes for 16-bit stereo; otherwise the
  // file is left to the branches below.
  if ((container == Container::Riff || container == Container::Aiff) && RawPcmType(par.codec_id, &pcm.type) &&
      par.block_align == static_cast<int>(SampleBytes(pcm.type) * format.channels)) {
    // The demuxer stands at the start of the audio once the headers are read; this must be asked
    // before it is released.
    pcm.dataOffset = demuxer->Tell();
    pcm.blockAlign = static_cast<uint32_t>(par.block_align);
    // UINT64_MAX stands for a length that the headers do not give. FfmpegDecoder::Open, by
    // contrast, refuses a negative count.
    format.frames = frames >= 0 ? static_cast<uint64_t>(frames) : UINT64_MAX;
    demuxer.reset();  // the header is all that the demuxer was needed for
    result.decoder = MakePcmDecoder(std::move(input), pcm, format, std::move(tags));
    return result;
  }
  AdpcmLayout adpcm;
  if ((container == Container::Riff || container == Container::Aiff) && OwnAdpcmLayout(par, &adpcm)) {
    adpcm.dataOffset = demuxer->Tell();
    format.frames = frames >= 0 ? static_cast<uint64_t>(frames) : UINT64_MAX;
    demuxer.reset();
    result.decoder = MakeAdpcmDecoder(std::move(input), std::move(adpcm), format, std::move(tags));
    return result;
  }
  return OpenKept<FfmpegDecoder>(std::move(input), std::move(demuxer), container, format, std::move(tags),
                                 frames);
}

}  // namespace engine::decode
