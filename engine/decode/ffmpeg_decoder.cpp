// The FFmpeg back-end: Ogg Vorbis, FLAC, WMA and WAV. Containers are opened with their demuxer named
// (the probe already knows it), so no format probing runs, and the stream-info pass that would decode
// packets is skipped whenever the header gave rate, channels and codec. Plain PCM in WAV skips
// libavcodec altogether and is converted from the source bytes (in place for memory).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/decode/sample_convert.h"

namespace engine::decode {
namespace {

constexpr int kAvioBufferBytes = 32 * 1024;
constexpr size_t kRawChunkBytes = 64 * 1024;
// Undecodable packets in a row after which the song is taken to end there.
constexpr int kMaxBadPackets = 64;
// More channels than any real song has: a header that says so is damaged.
constexpr int kMaxChannels = 64;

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

bool ToSampleType(AVSampleFormat format, SampleType* type, bool* planar) {
  *planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      *type = SampleType::U8;
      return true;
    case AV_SAMPLE_FMT_S16:
      *type = SampleType::S16;
      return true;
    case AV_SAMPLE_FMT_S32:
      *type = SampleType::S32;
      return true;
    case AV_SAMPLE_FMT_FLT:
      *type = SampleType::F32;
      return true;
    case AV_SAMPLE_FMT_DBL:
      *type = SampleType::F64;
      return true;
    default:
      return false;
  }
}

// PCM codecs whose packed bytes map straight onto a SampleType.
bool RawPcmType(AVCodecID id, SampleType* type) {
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
      *type = SampleType::U8;
      return true;
    case AV_CODEC_ID_PCM_S16LE:
      *type = SampleType::S16;
      return true;
    case AV_CODEC_ID_PCM_S24LE:
      *type = SampleType::S24;
      return true;
    case AV_CODEC_ID_PCM_S32LE:
      *type = SampleType::S32;
      return true;
    case AV_CODEC_ID_PCM_F32LE:
      *type = SampleType::F32;
      return true;
    case AV_CODEC_ID_PCM_F64LE:
      *type = SampleType::F64;
      return true;
    default:
      return false;
  }
}

std::string FindTag(const AVDictionary* first, const AVDictionary* second,
                    std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    for (const AVDictionary* dict : {first, second}) {
      const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
      if (entry != nullptr && entry->value != nullptr && entry->value[0] != '\0') return entry->value;
    }
  }
  return {};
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
    default:
      return nullptr;
  }
}

class FfmpegDecoder final : public Decoder {
 public:
  ~FfmpegDecoder() override { Close(); }

  Error Open(std::unique_ptr<ByteInput> input, Container container, Codec codec);

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  size_t Read(float* out, size_t frames) override;
  bool Seek(uint64_t frame) override;

 private:
  void Close();
  size_t ReadRaw(float* out, size_t frames);
  // Makes frame_ the next decoded frame; false at the end of the song.
  bool NextFrame();
  // First sample (song frames) of frame_, or -1 when its timestamp is unknown.
  int64_t FrameStart() const;
  bool SeekNear(uint64_t target, uint64_t preroll);
  bool Rewind();
  void ResetDecoding();
  void ReadTags();
  Error ReadFirstPacket();

  std::unique_ptr<ByteInput> input_;
  AVIOContext* avio_ = nullptr;
  AVFormatContext* demuxer_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* pending_ = nullptr;  // read at open, decoded first
  bool have_pending_ = false;
  AVFrame* frame_ = nullptr;
  std::vector<AVFrame*> ready_;  // decoded ahead of frame_ by a seek
  AVStream* stream_ = nullptr;
  AudioFormat format_;
  TagSet tags_;
  int64_t start_pts_ = 0;  // the stream time of the song's first frame
  int64_t first_pts_ = 0;  // the first packet, to which Rewind returns
  int64_t first_pos_ = -1;
  bool clamp_to_length_ = false;  // the length comes from a container duration, the decoder may pad

  // Decoding state.
  uint64_t position_ = 0;  // next song frame that Read hands out
  int frame_offset_ = 0;   // samples of frame_ already handed out
  bool have_frame_ = false;
  bool draining_ = false;  // the flush packet was sent
  bool finished_ = false;
  int bad_packets_ = 0;

  // Plain PCM.
  bool raw_ = false;
  SampleType raw_type_ = SampleType::S16;
  int64_t data_offset_ = 0;
  uint32_t block_align_ = 0;
  std::vector<uint8_t> chunk_;
};

void FfmpegDecoder::Close() {
  for (AVFrame*& f : ready_) av_frame_free(&f);
  ready_.clear();
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  av_packet_free(&pending_);
  avcodec_free_context(&codec_);
  if (demuxer_ != nullptr) avformat_close_input(&demuxer_);
  if (avio_ != nullptr) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

Error FfmpegDecoder::Open(std::unique_ptr<ByteInput> input, Container container, Codec codec) {
  input_ = std::move(input);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferBytes));
  if (buffer == nullptr) return Error::Mem;
  avio_ = avio_alloc_context(buffer, kAvioBufferBytes, 0, input_.get(), ReadPacket, nullptr, SeekPacket);
  demuxer_ = avformat_alloc_context();
  if (avio_ == nullptr || demuxer_ == nullptr) {
    if (avio_ == nullptr) av_free(buffer);
    return Error::Mem;
  }
  demuxer_->pb = avio_;
  demuxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Ogg timestamps that libavformat would interpolate after a seek are off by a block; keep only the
  // page ones (see SeekNear).
  if (container == Container::Ogg) demuxer_->flags |= AVFMT_FLAG_NOFILLIN;
  const AVInputFormat* demuxer_format = av_find_input_format(DemuxerName(container));
  if (avformat_open_input(&demuxer_, nullptr, demuxer_format, nullptr) < 0) return Error::Format;

  auto usable = [this] {
    for (unsigned i = 0; i < demuxer_->nb_streams; ++i) {
      const AVCodecParameters* par = demuxer_->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE &&
          par->sample_rate > 0 && par->ch_layout.nb_channels > 0) {
        return demuxer_->streams[i];
      }
    }
    return static_cast<AVStream*>(nullptr);
  };
  stream_ = usable();
  if (stream_ == nullptr) {
    // Headers that leave the codec open: let the demuxer look at the first packets.
    if (avformat_find_stream_info(demuxer_, nullptr) < 0) return Error::Format;
    stream_ = usable();
  }
  if (stream_ == nullptr) {
    for (unsigned i = 0; i < demuxer_->nb_streams; ++i) {
      if (demuxer_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return Error::Codec;
    }
    return demuxer_->nb_streams > 0 ? Error::NotAudio : Error::Format;
  }
  for (unsigned i = 0; i < demuxer_->nb_streams; ++i) {
    if (demuxer_->streams[i] != stream_) demuxer_->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecParameters* par = stream_->codecpar;
  if (par->ch_layout.nb_channels > kMaxChannels) return Error::Format;
  format_.rate = static_cast<uint32_t>(par->sample_rate);
  format_.channels = static_cast<uint32_t>(par->ch_layout.nb_channels);
  format_.codec = codec;
  format_.bitrate = static_cast<uint32_t>(
      std::clamp<int64_t>(par->bit_rate > 0 ? par->bit_rate : demuxer_->bit_rate, 0, UINT32_MAX));
  start_pts_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  ReadTags();

  int64_t frames = -1;
  if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
    frames = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, par->sample_rate});
  } else if (demuxer_->duration != AV_NOPTS_VALUE && demuxer_->duration > 0) {
    frames = av_rescale(demuxer_->duration, par->sample_rate, AV_TIME_BASE);
  }
  if (container == Container::Asf) {
    // ASF keeps the play duration in milliseconds, rounded up, and it counts the decoder's priming
    // frame, which WMA 1/2 decoders swallow. Take off that frame and the rounding (2 ms), and trim the
    // decoded stream to the result: the length then matches what Read delivers, and what goes is the
    // encoder padding at the very end of the last frame.
    const bool wma12 = par->codec_id == AV_CODEC_ID_WMAV1 || par->codec_id == AV_CODEC_ID_WMAV2;
    const int64_t priming = wma12 ? (par->sample_rate <= 16000   ? 512
                                     : par->sample_rate <= 22050 ? 1024
                                                                 : 2048)
                                  : 0;
    const int64_t rounding = (int64_t{2} * par->sample_rate + 999) / 1000;
    if (frames > priming + rounding) {
      frames -= priming + rounding;
      clamp_to_length_ = true;
    } else if (frames < 0 && par->bit_rate > 0) {
      // A cut file has lost its duration; estimate from the bytes left.
      frames = av_rescale(std::max<int64_t>(0, input_->Size() - avio_tell(avio_)),
                          int64_t{8} * par->sample_rate, par->bit_rate);
    }
  }
  if (container == Container::Riff && RawPcmType(par->codec_id, &raw_type_) &&
      par->block_align == static_cast<int>(SampleBytes(raw_type_) * format_.channels)) {
    raw_ = true;
    block_align_ = static_cast<uint32_t>(par->block_align);
    data_offset_ = avio_tell(avio_);
    const int64_t present = std::max<int64_t>(0, input_->Size() - data_offset_) / block_align_;
    format_.frames = static_cast<uint64_t>(frames >= 0 ? std::min(frames, present) : present);
    if (input_->Memory() == nullptr)
      chunk_.resize(std::max<size_t>(kRawChunkBytes / block_align_, 1) * block_align_);
    Close();  // the header is all that the demuxer was needed for
    return Error::Ok;
  }
  if (frames < 0) return Error::Format;  // no length: a stream without the headers it needs
  const Error first = ReadFirstPacket();
  if (first != Error::Ok) return first;
  first_pts_ = pending_->pts;
  first_pos_ = pending_->pos;
  const bool swallows_first = par->codec_id == AV_CODEC_ID_VORBIS || par->codec_id == AV_CODEC_ID_WMAV1 ||
                              par->codec_id == AV_CODEC_ID_WMAV2;
  if (swallows_first && pending_->pts != AV_NOPTS_VALUE) {
    // The first packet only primes the decoder, so the song starts where that packet ends. For Vorbis the
    // last page's granule (read from the end of the source by the demuxer) counts from the stream origin,
    // and the demuxer's start time misses the priming when the first page's granule is ahead of its
    // packets; the length is taken from the granule and this start.
    const int64_t start = pending_->pts + pending_->duration;
    if (par->codec_id == AV_CODEC_ID_VORBIS && stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
      const int64_t last_granule = start_pts_ + stream_->duration;
      frames = std::max<int64_t>(
          0, av_rescale_q(last_granule - start, stream_->time_base, AVRational{1, par->sample_rate}));
    }
    start_pts_ = start;
  }
  format_.frames = static_cast<uint64_t>(frames);

  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (decoder == nullptr) return Error::Codec;
  codec_ = avcodec_alloc_context3(decoder);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) return Error::Mem;
  if (avcodec_parameters_to_context(codec_, par) < 0) return Error::Format;
  codec_->pkt_timebase = stream_->time_base;
  if (avcodec_open2(codec_, decoder, nullptr) < 0) return Error::Codec;
  return Error::Ok;
}

Error FfmpegDecoder::ReadFirstPacket() {
  if (pending_ == nullptr) pending_ = av_packet_alloc();
  if (pending_ == nullptr) return Error::Mem;
  av_packet_unref(pending_);
  have_pending_ = false;
  for (int tries = 0; tries < 64; ++tries) {
    if (av_read_frame(demuxer_, pending_) < 0) return Error::Format;
    if (pending_->stream_index == stream_->index) {
      have_pending_ = true;
      return Error::Ok;
    }
    av_packet_unref(pending_);
  }
  return Error::Format;
}

void FfmpegDecoder::ReadTags() {
  const AVDictionary* a = demuxer_->metadata;
  const AVDictionary* b = stream_->metadata;
  tags_.artist = FindTag(a, b, {"artist", "author", "album_artist"});
  tags_.title = FindTag(a, b, {"title"});
  tags_.album = FindTag(a, b, {"album"});
  tags_.year = FindTag(a, b, {"date", "year", "creation_time"});
  tags_.comment = FindTag(a, b, {"comment", "description"});
  tags_.genre = FindTag(a, b, {"genre"});
  tags_.track = FindTag(a, b, {"track", "tracknumber"});
}

size_t FfmpegDecoder::ReadRaw(float* out, size_t frames) {
  const uint64_t left = format_.frames - std::min(position_, format_.frames);
  size_t want = static_cast<size_t>(std::min<uint64_t>(frames, left));
  const size_t samples_per_frame = format_.channels;
  if (const uint8_t* memory = input_->Memory()) {
    ConvertPacked(raw_type_, memory + data_offset_ + position_ * block_align_, want * samples_per_frame, out);
    position_ += want;
    return want;
  }
  size_t done = 0;
  while (done < want) {
    const size_t n = std::min(want - done, chunk_.size() / block_align_);
    const int64_t got = input_->ReadAt(data_offset_ + static_cast<int64_t>(position_ * block_align_),
                                       chunk_.data(), n * block_align_);
    const size_t whole = got > 0 ? static_cast<size_t>(got) / block_align_ : 0;
    ConvertPacked(raw_type_, chunk_.data(), whole * samples_per_frame, out + done * samples_per_frame);
    done += whole;
    position_ += whole;
    if (whole < n) {
      format_.frames = position_;  // the file shrank under us: the song ends here
      break;
    }
  }
  return done;
}

bool FfmpegDecoder::NextFrame() {
  have_frame_ = false;
  frame_offset_ = 0;
  if (!ready_.empty()) {
    av_frame_unref(frame_);
    av_frame_move_ref(frame_, ready_.front());
    av_frame_free(&ready_.front());
    ready_.erase(ready_.begin());
    have_frame_ = true;
    return true;
  }
  while (!finished_) {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) {
      if (frame_->nb_samples <= 0) continue;
      have_frame_ = true;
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
    if (have_pending_) {
      have_pending_ = false;
      av_packet_move_ref(packet_, pending_);
    } else {
      read = av_read_frame(demuxer_, packet_);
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
      if (++bad_packets_ > kMaxBadPackets) finished_ = true;
      continue;
    }
    bad_packets_ = 0;
  }
  return false;
}

int64_t FfmpegDecoder::FrameStart() const {
  const int64_t pts = frame_->pts;
  if (pts == AV_NOPTS_VALUE) return -1;
  return av_rescale_q(pts - start_pts_, stream_->time_base, AVRational{1, static_cast<int>(format_.rate)});
}

size_t FfmpegDecoder::Read(float* out, size_t frames) {
  if (raw_) return ReadRaw(out, frames);
  if (clamp_to_length_)
    frames =
        static_cast<size_t>(std::min<uint64_t>(frames, format_.frames - std::min(position_, format_.frames)));
  size_t done = 0;
  while (done < frames) {
    if (!have_frame_ || frame_offset_ >= frame_->nb_samples) {
      if (!NextFrame()) break;
    }
    const size_t n = std::min<size_t>(frames - done, static_cast<size_t>(frame_->nb_samples - frame_offset_));
    const uint32_t channels = static_cast<uint32_t>(frame_->ch_layout.nb_channels);
    SampleType type;
    bool planar;
    if (channels != format_.channels ||
        !ToSampleType(static_cast<AVSampleFormat>(frame_->format), &type, &planar)) {
      // A stream that changes its layout mid-song is not followed; it ends here.
      finished_ = true;
      have_frame_ = false;
      break;
    }
    float* dst = out + done * format_.channels;
    if (planar) {
      ConvertPlanar(type, frame_->extended_data, static_cast<size_t>(frame_offset_), n, channels, dst);
    } else {
      ConvertPacked(
          type, frame_->extended_data[0] + static_cast<size_t>(frame_offset_) * channels * SampleBytes(type),
          n * channels, dst);
    }
    frame_offset_ += static_cast<int>(n);
    done += n;
  }
  position_ += done;
  return done;
}

void FfmpegDecoder::ResetDecoding() {
  avcodec_flush_buffers(codec_);
  for (AVFrame*& f : ready_) av_frame_free(&f);
  ready_.clear();
  if (have_pending_) av_packet_unref(pending_);
  have_pending_ = false;
  have_frame_ = false;
  frame_offset_ = 0;
  draining_ = false;
  finished_ = false;
  bad_packets_ = 0;
}

bool FfmpegDecoder::Rewind() {
  if (avformat_seek_file(demuxer_, stream_->index, INT64_MIN, first_pts_, first_pts_, 0) < 0 &&
      av_seek_frame(demuxer_, stream_->index, first_pts_, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  ResetDecoding();
  // Counting from the first frame is only right when the demuxer is back at the song's first packet.
  if (ReadFirstPacket() != Error::Ok) return false;
  return pending_->pos == first_pos_ && pending_->pts == first_pts_;
}

// Seeks the demuxer to `preroll` frames before `target` and decodes up to the frame holding `target`.
// A decoded frame's place comes from its timestamp or from counting on from one that had it. Ogg gives
// reliable timestamps only to the first packet of each page, so the frames before such a packet wait for
// it (or for the end of the song) and are placed backwards from it by their lengths.
bool FfmpegDecoder::SeekNear(uint64_t target, uint64_t preroll) {
  const uint64_t want = target > preroll ? target - preroll : 0;
  int64_t next = -1;  // where the next decoded frame starts, once known
  if (want == 0) {
    if (!Rewind()) return false;
    next = 0;
  } else {
    const int64_t ts =
        start_pts_ + av_rescale_q(static_cast<int64_t>(want), AVRational{1, static_cast<int>(format_.rate)},
                                  stream_->time_base);
    if (avformat_seek_file(demuxer_, stream_->index, INT64_MIN, ts, ts, 0) < 0) return false;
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
        have_frame_ = true;
        frame_offset_ = static_cast<int>(static_cast<int64_t>(target) - start);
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
    have_frame_ = false;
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
  if (frame > format_.frames) return false;
  if (raw_) {
    position_ = frame;
    return true;
  }
  // Demuxers land on a page, frame or index point at or before the timestamp; when one lands after it
  // (coarse indexes), step further back.
  for (uint64_t preroll : {uint64_t{0}, uint64_t{format_.rate / 2}, uint64_t{format_.rate * 4}}) {
    if (SeekNear(frame, preroll)) return true;
  }
  if (SeekNear(frame, frame)) return true;
  // Leave a defined state: the start of the song.
  SeekNear(0, 0);
  position_ = 0;
  return false;
}

}  // namespace

OpenResult OpenFfmpeg(std::unique_ptr<ByteInput> input, Container container, Codec codec) {
  // Damaged songs are reported through the result codes; the libraries' own console chatter about them
  // would only clutter the host's output.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto decoder = std::make_unique<FfmpegDecoder>();
  OpenResult result;
  result.error = decoder->Open(std::move(input), container, codec);
  if (result.error == Error::Ok) result.decoder = std::move(decoder);
  return result;
}

}  // namespace engine::decode
