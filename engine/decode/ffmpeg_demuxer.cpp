#include "engine/decode/ffmpeg_demuxer.h"

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/bytes.h"

namespace engine::decode {
namespace {

constexpr int kAvioBufferBytes = 32 * 1024;
constexpr int64_t kOggPageHeaderBytes = 27;
// The largest Ogg page: a full header and segment table and 255 segments of 255 bytes. The length comes
// from the last page that starts within this reach of the end, as libavformat's own search takes it.
constexpr int64_t kOggMaxPageBytes = kOggPageHeaderBytes + 255 + 255 * 255;
// Where the last page of a real file starts: most of them are found in one small read.
constexpr int64_t kOggTailBytes = 8192;

using base::Le32;
using base::Le64;

// The granule position of the last whole page of stream `serial` in `tail` (the source's last bytes),
// whose checksum holds and whose granule places a sample; -1 when there is none.
int64_t LastGranule(const std::vector<uint8_t>& tail, uint32_t serial) {
  const AVCRC* crcTable = av_crc_get_table(AV_CRC_32_IEEE);
  const size_t n = tail.size();
  const uint8_t* t = tail.data();
  for (size_t at = n >= kOggPageHeaderBytes ? n - kOggPageHeaderBytes + 1 : 0; at-- > 0;) {
    const uint8_t* h = t + at;
    if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) continue;
    const size_t segments = h[26];
    const size_t headerBytes = kOggPageHeaderBytes + segments;
    if (at + headerBytes > n) continue;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += h[kOggPageHeaderBytes + i];
    if (at + headerBytes + body > n) continue;  // cut short by the end of the source
    const int64_t granule = static_cast<int64_t>(Le64(h + 6));
    if (Le32(h + 14) != serial || granule == -1 || granule == 0) continue;
    static constexpr uint8_t kZeros[4] = {};
    uint32_t crc = av_crc(crcTable, 0, h, 22);
    crc = av_crc(crcTable, crc, kZeros, 4);
    crc = av_crc(crcTable, crc, h + 26, headerBytes - 26 + body);
    // The table's register is kept byte-swapped.
    if (av_bswap32(crc) == Le32(h + 22)) return granule;
  }
  return -1;
}

// The last granule of the Ogg stream `serial`, searched back from the end of `input`.
int64_t OggLastGranule(ByteInput& input, uint32_t serial) {
  std::vector<uint8_t> tail;
  const int64_t size = input.Size();
  for (int64_t reach : {kOggTailBytes, kOggMaxPageBytes}) {
    const int64_t span = std::min(size, reach);
    tail.resize(static_cast<size_t>(span));
    if (input.ReadAt(size - span, tail.data(), tail.size()) != span) return -1;
    const int64_t granule = LastGranule(tail, serial);
    if (granule != -1 || span == size) return granule;
  }
  return -1;
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const int64_t got = static_cast<ByteInput*>(opaque)->Read(buffer, static_cast<size_t>(size));
  if (got < 0) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* input = static_cast<ByteInput*>(opaque);
  int64_t position = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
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
    case Container::Ogg:
      return "ogg";
    case Container::Flac:
      return "flac";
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
  av_packet_free(&first_);
  haveFirst_ = false;
  audio_ = nullptr;
  if (context_ != nullptr) avformat_close_input(&context_);
  if (io_ != nullptr) {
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
    if (io_ == nullptr) av_free(buffer);
    return Error::Mem;
  }
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Ogg timestamps that libavformat would interpolate after a seek are off by a block; the decoder
  // places frames from the page ones only.
  if (container == Container::Ogg) context_->flags |= AVFMT_FLAG_NOFILLIN;
  const AVInputFormat* format = av_find_input_format(DemuxerName(container));
  // The Ogg demuxer finds the length by walking and checksumming every page of the last 64 KiB, which
  // costs more than the rest of the open; shown an input it cannot seek, it leaves the length to us
  // (OggLength), and the last page alone is read.
  const bool ogg = container == Container::Ogg;
  if (ogg) io_->seekable = 0;
  const int opened = avformat_open_input(&context_, nullptr, format, nullptr);
  io_->seekable = AVIO_SEEKABLE_NORMAL;
  if (opened < 0) return Error::Format;

  audio_ = FirstUsableAudio();
  if (audio_ == nullptr) {
    // Headers that leave the codec open: let the demuxer look at the first packets.
    if (avformat_find_stream_info(context_, nullptr) < 0) return Error::Format;
    audio_ = FirstUsableAudio();
  }
  if (audio_ == nullptr) {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return Error::Codec;
    }
    return context_->nb_streams > 0 ? Error::NotAudio : Error::Format;
  }
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    if (context_->streams[i] != audio_) context_->streams[i]->discard = AVDISCARD_ALL;
  }
  return ogg ? OggLength(input) : Error::Ok;
}

Error FfmpegDemuxer::OggLength(ByteInput* input) {
  // The stream's start is known once its first packet has been read; that packet waits for the decoder.
  first_ = av_packet_alloc();
  if (first_ == nullptr) return Error::Mem;
  bool found = false;
  for (int tries = 0; tries < 64 && !found; ++tries) {
    if (av_read_frame(context_, first_) < 0) return Error::Ok;  // no audio: the decoder finds that out
    found = first_->stream_index == audio_->index;
    if (!found) av_packet_unref(first_);
  }
  if (!found) return Error::Ok;
  haveFirst_ = true;
  // The stream's serial number, from the page that holds its first packet (the demuxer numbers its
  // streams itself).
  uint8_t page[kOggPageHeaderBytes];
  const int64_t pagePos = first_->pos >= 0 ? first_->pos : 0;
  if (input->ReadAt(pagePos, page, sizeof page) != kOggPageHeaderBytes || std::memcmp(page, "OggS", 4) != 0)
    return Error::Ok;
  const int64_t granule = OggLastGranule(*input, Le32(page + 14));
  if (granule < 0) return Error::Ok;  // no length: refused by the decoder
  // The length counts from the stream's start (or, where the demuxer left it open, its first packet).
  int64_t duration = granule;
  if (audio_->start_time != AV_NOPTS_VALUE) {
    duration -= audio_->start_time;
  } else if (first_->pts != AV_NOPTS_VALUE) {
    duration -= first_->pts;
  }
  audio_->duration = duration;
  return Error::Ok;
}

bool FfmpegDemuxer::TakeFirstPacket(AVPacket* packet) {
  if (!haveFirst_) return false;
  haveFirst_ = false;
  av_packet_move_ref(packet, first_);
  return true;
}

int64_t FfmpegDemuxer::HeaderFrames() const {
  const int rate = audio_->codecpar->sample_rate;
  if (audio_->duration != AV_NOPTS_VALUE && audio_->duration > 0) {
    return av_rescale_q(audio_->duration, audio_->time_base, AVRational{1, rate});
  }
  if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0) {
    return av_rescale(context_->duration, rate, AV_TIME_BASE);
  }
  return -1;
}

}  // namespace engine::decode
