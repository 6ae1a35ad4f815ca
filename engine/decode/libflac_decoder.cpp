// The libFLAC back-end for FLAC files, native and in Ogg. The length comes from the STREAMINFO block, seeks
// land on the exact sample (libFLAC trims the frame that holds the target), and a decoded frame is
// converted straight into the caller's buffer as far as it fits, as float or as 16-bit samples straight
// from libFLAC's integers; the rest of a frame larger than the read waits in libFLAC's planes.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/decode/library_backends.h"
#include "engine/decode/sample_convert.h"
#include "engine/tags/vorbis_comment.h"

namespace engine::decode {
namespace {

constexpr uint32_t kMaxChannels = 8;  // FLAC's own limit

class LibflacDecoder final : public Decoder {
 public:
  ~LibflacDecoder() override {
    if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);
  }

  Error Open(std::unique_ptr<ByteInput> input, bool ogg, const TagSet& fallback);

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  size_t Read(float* out, size_t frames) override { return ReadAs(out, frames); }
  // Straight from libFLAC's integers, rounded as the float path rounds; streams of more than 24 bits,
  // whose float samples are themselves rounded, take the float path.
  size_t ReadPcm16(int16_t* out, size_t frames) override {
    return bits_ > 24 ? Decoder::ReadPcm16(out, frames) : ReadAs(out, frames);
  }
  bool Seek(uint64_t frame) override;

 private:
  static LibflacDecoder& Self(void* client) { return *static_cast<LibflacDecoder*>(client); }
  static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                    size_t* bytes, void* client);
  static FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                    void* client);
  static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                    void* client);
  static FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                        void* client);
  static FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client);
  static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* client);
  static void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                               void* client);
  static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  // Frames [offset, offset + frames) of the planes, to where the running read converts to.
  void ConvertDirect(const int32_t* const planes[], size_t offset, size_t frames);
  template <typename Sample>
  size_t ReadAs(Sample* out, size_t frames);
  uint64_t CountFrames();
  // Walks the metadata blocks for STREAMINFO, the Vorbis comments and where the audio starts.
  Error ReadMetadata(int64_t start);
  // STREAMINFO's fields, from the block or from libFLAC's reading of it (FLAC in Ogg).
  void TakeStreamInfo(const FLAC__StreamMetadata_StreamInfo& info);
  // [decode worker] Creates libFLAC's decoder and lets it read the metadata, at the first decode or seek
  // (or at open, for a length that must be counted, and for FLAC in Ogg, whose metadata only libFLAC
  // reads): a stream opened and never played holds none of its state. False when it cannot, which ends
  // the song at its start.
  bool StartLibflac();

  std::unique_ptr<ByteInput> input_;
  FLAC__StreamDecoder* decoder_ = nullptr;  // null until StartLibflac
  bool startFailed_ = false;
  int64_t audioStart_ = 0;  // the byte after the last metadata block
  AudioFormat format_;
  TagSet tags_;
  bool ogg_ = false;
  bool haveStreamInfo_ = false;
  uint32_t bits_ = 16;
  uint32_t maxBlock_ = 0;
  float scale_ = 1.0f;
  uint64_t position_ = 0;  // the next frame that Read delivers
  bool finished_ = false;
  bool counting_ = false;  // at open: the write callback only counts frames
  uint64_t counted_ = 0;
  // While a read runs: where a whole decoded frame may be converted to directly, in the read's type.
  float* directFloat_ = nullptr;
  int16_t* directPcm16_ = nullptr;
  size_t directRoom_ = 0;
  size_t directFilled_ = 0;
  // The rest of a decoded frame that did not fit the caller's buffer, converted when a read takes it. It
  // stays in libFLAC's own planes, which hold a frame until the next one is decoded: a read takes what
  // waits before it decodes more, and a seek drops it.
  std::vector<const int32_t*> pendingPlanes_;
  size_t pendingFrames_ = 0;
  size_t pendingOffset_ = 0;
};

FLAC__StreamDecoderReadStatus LibflacDecoder::ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                           size_t* bytes, void* client) {
  const int64_t got = Self(client).input_->Read(buffer, *bytes);
  if (got < 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  *bytes = static_cast<size_t>(got);
  return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus LibflacDecoder::SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                           void* client) {
  if (offset > static_cast<FLAC__uint64>(INT64_MAX)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  return Self(client).input_->Seek(static_cast<int64_t>(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                 : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus LibflacDecoder::TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                           void* client) {
  *offset = static_cast<FLAC__uint64>(Self(client).input_->Tell());
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus LibflacDecoder::LengthCallback(const FLAC__StreamDecoder*,
                                                               FLAC__uint64* length, void* client) {
  *length = static_cast<FLAC__uint64>(Self(client).input_->Size());
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool LibflacDecoder::EofCallback(const FLAC__StreamDecoder*, void* client) {
  const ByteInput& input = *Self(client).input_;
  return input.Tell() >= input.Size();
}

void LibflacDecoder::MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                      void* client) {
  LibflacDecoder& self = Self(client);
  if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    const FLAC__StreamMetadata_VorbisComment& block = metadata->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < block.num_comments; ++i) {
      const FLAC__StreamMetadata_VorbisComment_Entry& entry = block.comments[i];
      if (entry.entry != nullptr)
        ReadVorbisComment({reinterpret_cast<const char*>(entry.entry), entry.length}, self.tags_);
    }
    return;
  }
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  if (!self.haveStreamInfo_) {
    self.TakeStreamInfo(info);
    return;
  }
  // The format was read at open; libFLAC's own reading of STREAMINFO only has to agree with it.
  if (info.channels != self.format_.channels || info.sample_rate != self.format_.rate ||
      info.bits_per_sample != self.bits_) {
    self.startFailed_ = true;
  }
}

void LibflacDecoder::TakeStreamInfo(const FLAC__StreamMetadata_StreamInfo& info) {
  haveStreamInfo_ = true;
  maxBlock_ = info.max_blocksize;
  format_.rate = info.sample_rate;
  format_.channels = info.channels;
  bits_ = info.bits_per_sample;
  format_.frames = info.total_samples;
}

void LibflacDecoder::ConvertDirect(const int32_t* const planes[], size_t offset, size_t frames) {
  const size_t at = directFilled_ * format_.channels;
  if (directFloat_ != nullptr) {
    ConvertScaledPlanar(planes, offset, frames, format_.channels, scale_, directFloat_ + at);
  } else {
    ConvertIntPlanarToPcm16(planes, offset, frames, format_.channels, bits_, directPcm16_ + at);
  }
  directFilled_ += frames;
}

FLAC__StreamDecoderWriteStatus LibflacDecoder::WriteCallback(const FLAC__StreamDecoder*,
                                                             const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[],
                                                             void* client) {
  static_assert(sizeof(FLAC__int32) == sizeof(int32_t));
  LibflacDecoder& self = Self(client);
  const uint32_t frames = frame->header.blocksize;
  const uint32_t channels = self.format_.channels;
  // A frame whose layout differs from STREAMINFO's (a damaged or spliced stream) is not followed.
  if (frame->header.channels != channels || frames == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (self.counting_) {
    self.counted_ += frames;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const auto* planes = reinterpret_cast<const int32_t* const*>(buffer);
  // As much of the frame as the caller's buffer takes is converted straight into it; only the rest waits.
  size_t direct = 0;
  if (self.directFloat_ != nullptr || self.directPcm16_ != nullptr) {
    direct = std::min<size_t>(frames, self.directRoom_ - self.directFilled_);
    self.ConvertDirect(planes, 0, direct);
  }
  self.pendingFrames_ = frames - direct;
  self.pendingOffset_ = 0;
  if (self.pendingFrames_ == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  self.pendingPlanes_.resize(channels);
  for (uint32_t c = 0; c < channels; ++c) self.pendingPlanes_[c] = planes[c] + direct;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

Error LibflacDecoder::ReadMetadata(int64_t start) {
  // ID3v2 tags before the stream, as the probe skipped them.
  for (uint8_t tag[base::kId3v2HeaderBytes]; input_->ReadAt(start, tag, sizeof tag) == sizeof tag;) {
    const int64_t bytes = base::Id3v2TagBytes(tag);
    if (bytes < 0) break;
    start += bytes;
  }
  uint8_t magic[4];
  if (input_->ReadAt(start, magic, sizeof magic) != 4 || std::memcmp(magic, "fLaC", 4) != 0)
    return Error::Format;
  int64_t at = start + 4;
  for (bool last = false; !last;) {
    uint8_t header[4];
    input_->Seek(at);
    if (input_->Read(header, sizeof header) != 4) return Error::Format;
    last = (header[0] & 0x80) != 0;
    const uint32_t type = header[0] & 0x7F;
    const uint32_t length = uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    if (type == 127 || at + 4 + int64_t{length} > input_->Size()) return Error::Format;
    if (type == FLAC__METADATA_TYPE_STREAMINFO || type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      if (type == FLAC__METADATA_TYPE_STREAMINFO && length < 34) return Error::Format;
      std::vector<uint8_t> block(length);
      if (length > 0 && input_->Read(block.data(), length) != static_cast<int64_t>(length))
        return Error::Format;
      if (type == FLAC__METADATA_TYPE_STREAMINFO) {
        if (!haveStreamInfo_) {
          const uint8_t* b = block.data();
          FLAC__StreamMetadata_StreamInfo info{};
          info.max_blocksize = uint32_t{b[2]} << 8 | b[3];
          info.sample_rate = uint32_t{b[10]} << 12 | uint32_t{b[11]} << 4 | b[12] >> 4;
          info.channels = ((b[12] >> 1) & 7) + 1;
          info.bits_per_sample = ((uint32_t{b[12]} & 1) << 4 | b[13] >> 4) + 1;
          info.total_samples = (uint64_t{b[13]} & 0x0F) << 32 | uint64_t{b[14]} << 24 |
                               uint64_t{b[15]} << 16 | uint64_t{b[16]} << 8 | b[17];
          TakeStreamInfo(info);
        }
      } else {
        ReadVorbisCommentBlock(block.data(), block.size(), tags_);  // fills what an earlier block left empty
      }
    }
    at += 4 + int64_t{length};
  }
  audioStart_ = at;
  input_->Seek(0);
  return Error::Ok;
}

bool LibflacDecoder::StartLibflac() {
  if (startFailed_) return false;
  if (decoder_ != nullptr) return true;
  startFailed_ = true;  // until libFLAC has read the metadata
  decoder_ = FLAC__stream_decoder_new();
  if (decoder_ == nullptr) return false;
  FLAC__stream_decoder_set_md5_checking(decoder_, false);
  if (ogg_) FLAC__stream_decoder_set_metadata_respond(decoder_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  input_->Seek(0);
  const auto init = ogg_ ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
  if (init(decoder_, ReadCallback, SeekCallback, TellCallback, LengthCallback, EofCallback, WriteCallback,
           MetadataCallback, ErrorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return false;
  }
  startFailed_ = false;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_)) startFailed_ = true;
  return !startFailed_;
}

Error LibflacDecoder::Open(std::unique_ptr<ByteInput> input, bool ogg, const TagSet& fallback) {
  input_ = std::move(input);
  ogg_ = ogg;
  if (ogg_) {
    // Only libFLAC reads the metadata packets of FLAC in Ogg.
    if (!StartLibflac()) return Error::Format;
    audioStart_ = input_->Tell();
  } else {
    const Error metadata = ReadMetadata(0);
    if (metadata != Error::Ok) return metadata;
  }
  FillMissing(tags_, fallback);
  if (!haveStreamInfo_ || format_.channels == 0 || format_.channels > kMaxChannels || format_.rate == 0 ||
      bits_ < 4 || bits_ > 32) {
    return Error::Format;
  }
  scale_ = 1.0f / static_cast<float>(uint64_t{1} << (bits_ - 1));
  format_.codec = Codec::Flac;
  // Every FLAC frame takes at least 8 bytes (header, one constant subframe, CRC) for at most the largest
  // block of samples: a STREAMINFO length past what the bytes can hold is damage, not a length.
  const double audioBytes =
      std::max(0.0, static_cast<double>(input_->Size()) - static_cast<double>(audioStart_));
  const double mostFrames = (audioBytes / 8.0 + 1.0) * std::max<uint32_t>(maxBlock_, 16);
  if (format_.frames == 0 || static_cast<double>(format_.frames) > mostFrames) {
    // STREAMINFO may leave the length open (a stream written without seeking back), or claim more than
    // the file holds; count the frames.
    if (!StartLibflac()) return Error::Format;
    format_.frames = CountFrames();
    if (!FLAC__stream_decoder_reset(decoder_) ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder_))
      return Error::Format;
  }
  if (format_.frames > 0) {
    const double seconds = static_cast<double>(format_.frames) / format_.rate;
    format_.bitrate = static_cast<uint32_t>(std::clamp(audioBytes * 8.0 / seconds, 1.0, 4294967295.0));
  }
  input_->ReleaseReadAhead();
  return Error::Ok;
}

// Decodes the whole stream once, counting the frames that the write callback sees (libFLAC's frame skip
// does not report the skipped frame's size).
uint64_t LibflacDecoder::CountFrames() {
  counting_ = true;
  counted_ = 0;
  while (FLAC__stream_decoder_process_single(decoder_)) {
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
  }
  counting_ = false;
  return counted_;
}

template <typename Sample>
size_t LibflacDecoder::ReadAs(Sample* out, size_t frames) {
  if (!StartLibflac()) return 0;
  frames =
      static_cast<size_t>(std::min<uint64_t>(frames, format_.frames - std::min(position_, format_.frames)));
  if constexpr (std::is_same_v<Sample, float>) {
    directFloat_ = out;
  } else {
    directPcm16_ = out;
  }
  directRoom_ = frames;
  directFilled_ = 0;
  while (directFilled_ < frames) {
    if (pendingOffset_ < pendingFrames_) {
      const size_t n = std::min(frames - directFilled_, pendingFrames_ - pendingOffset_);
      ConvertDirect(pendingPlanes_.data(), pendingOffset_, n);
      pendingOffset_ += n;
      continue;
    }
    if (finished_) break;
    const bool decoded = FLAC__stream_decoder_process_single(decoder_);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
    if (!decoded || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
      finished_ = true;  // the end, or a stream that cannot go on
  }
  const size_t done = directFilled_;
  directFloat_ = nullptr;
  directPcm16_ = nullptr;
  position_ += done;
  return done;
}

bool LibflacDecoder::Seek(uint64_t frame) {
  if (frame > format_.frames || !StartLibflac()) return false;
  pendingFrames_ = pendingOffset_ = 0;
  position_ = frame;
  if (frame == format_.frames) {
    finished_ = true;
    return true;
  }
  // The frame holding the target arrives, trimmed to start at it, through the write callback during the
  // seek; it waits in the pending buffer for the next Read.
  if (FLAC__stream_decoder_seek_absolute(decoder_, frame)) {
    finished_ = false;
    return true;
  }
  // A failed seek leaves the decoder needing a flush; the song then goes on from its start.
  FLAC__stream_decoder_flush(decoder_);
  pendingFrames_ = pendingOffset_ = 0;
  finished_ = !FLAC__stream_decoder_seek_absolute(decoder_, 0);
  position_ = 0;
  return false;
}

}  // namespace

OpenResult OpenLibflacDecoder(std::unique_ptr<ByteInput> input, Container container, const TagSet& fallback) {
  return OpenKept<LibflacDecoder>(std::move(input), container == Container::Ogg, fallback);
}

}  // namespace engine::decode
