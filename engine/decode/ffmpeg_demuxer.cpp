/*
 * Feeds libavformat from a ByteInput through a read and a seek callback, and settles on one audio
 * stream. Open builds the I/O layer, attaches it to a format context, opens the container by a
 * fixed demuxer name and picks the stream. HeaderFrames dereferences that stream, so it needs an
 * Open that succeeded. Failed opens return without undoing their steps; Close, which the
 * destructor runs, copes with whatever was built.
 */
#include "engine/decode/ffmpeg_demuxer.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace engine::decode {
namespace {

constexpr int kAvioBufferBytes = 32 * 1024;
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const int64_t got = static_cast<ByteInput*>(opaque)->Read(buffer, static_cast<size_t>(size));
  if (got < 0) return AVERROR(EIO);
  // libavformat wants the end of the input as AVERROR_EOF, not as a count of zero.
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* input = static_cast<ByteInput*>(opaque);
  int64_t position = 0;
  // AVSEEK_FORCE is a flag that may be mixed into whence, so it is masked off before the cases are
  // compared.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      // A size query only reports; the input's position stays where it was.
      return input->Size();
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position = input->Tell() + offset;
      break;
    case SEEK_END:
      position = input->Size() + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (!input->Seek(position)) return AVERROR(EINVAL);
  return position;
}

const char* DemuxerName(Container container) {
  switch (container) {
    case Container::Asf:
      return "asf";
    case Container::Riff:
      return "wav";
    case Container::Aiff:
      return "aiff";
    default:
      return nullptr;
  }
}

}  // namespace

void FfmpegDemuxer::Close() {
  audio_ = nullptr;
  if (context_ != nullptr) avformat_close_input(&context_);
  if (io_ != nullptr) {
    // The buffer is freed through io_, since libavformat may have replaced the one Open allocated.
    // The context goes first because it still points at io_.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

AVStream* FfmpegDemuxer::FirstUsableAudio() const {
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVCodecParameters* par = context_->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE && par->sample_rate > 0 &&
        par->ch_layout.nb_channels > 0) {
      return context_->streams[i];
    }
  }
  return nullptr;
}

Error FfmpegDemuxer::Open(ByteInput* input, Container container) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferBytes));
  if (buffer == nullptr) return Error::Mem;
  io_ = avio_alloc_context(buffer, kAvioBufferBytes, 0, input, ReadPacket, nullptr, SeekPacket);
  context_ = avformat_alloc_context();
  if (io_ == nullptr || context_ == nullptr) {
    // Without an I/O context nothing owns the buffer yet; once there is one, Close frees it.
    if (io_ == nullptr) av_free(buffer);
    return Error::Mem;
  }
  context_->pb = io_;
  // Custom I/O keeps avformat_close_input from closing io_, which stays ours to free.
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat* format = av_find_input_format(DemuxerName(container));
  if (format == nullptr || avformat_open_input(&context_, nullptr, format, nullptr) < 0) return Error::Format;

  audio_ = FirstUsableAudio();
  if (audio_ == nullptr) {
    // Headers that leave the codec open: let the demuxer look at the first packets.
    if (avformat_find_stream_info(context_, nullptr) < 0) return Error::Format;
    audio_ = FirstUsableAudio();
  }
  if (audio_ == nullptr) {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      // An audio stream that failed the check above makes this a codec error, not a file without
      // audio.
      if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return Error::Codec;
    }
    return context_->nb_streams > 0 ? Error::NotAudio : Error::Format;
  }
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    if (context_->streams[i] != audio_) context_->streams[i]->discard = AVDISCARD_ALL;
  }
  return Error::Ok;
}

int64_t FfmpegDemuxer::HeaderFrames() const {
  const int rate = audio_->codecpar->sample_rate;
  if (audio_->duration != AV_NOPTS_VALUE && audio_->duration > 0) {
    return av_rescale_q(audio_->duration, audio_->time_base, AVRational{1, rate});
  }
  if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0) {
    // The container's duration is in microseconds: 2,500,000 at 44,100 Hz gives 110,250 frames.
    return av_rescale(context_->duration, rate, AV_TIME_BASE);
  }
  return -1;
}

}  // namespace engine::decode
