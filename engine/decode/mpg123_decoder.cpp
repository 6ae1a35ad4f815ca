// The libmpg123 back-end for MPEG audio layers 1 to 3. The library decodes straight into the caller's
// float buffer, honours the encoder delay and padding of a LAME/Xing header (gapless) and seeks
// sample-exactly on its own; a stream without a length header has its frame headers scanned at open.
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/tags/trailing_tags.h"

namespace engine::decode {
namespace {

ssize_t ReadCallback(void* handle, void* buffer, size_t bytes) {
  const int64_t got = static_cast<ByteInput*>(handle)->Read(buffer, bytes);
  return got < 0 ? -1 : static_cast<ssize_t>(got);
}

off_t SeekCallback(void* handle, off_t offset, int whence) {
  auto* input = static_cast<ByteInput*>(handle);
  int64_t position = offset;
  if (whence == SEEK_CUR) position += input->Tell();
  if (whence == SEEK_END) position += input->Size();
  if (!input->Seek(position)) return -1;
  return static_cast<off_t>(position);
}

void InitMpg123() {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
}

std::string Text(const mpg123_string* s) {
  if (s == nullptr || s->p == nullptr || s->fill == 0) return {};
  return std::string(s->p, strnlen(s->p, s->fill));
}

class Mpg123Decoder final : public Decoder {
 public:
  ~Mpg123Decoder() override {
    if (handle_ != nullptr) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }

  Error Open(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback);

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }

  size_t Read(float* out, size_t frames) override {
    if (finished_) return 0;
    const size_t frameBytes = sizeof(float) * format_.channels;
    auto* dst = reinterpret_cast<unsigned char*>(out);
    size_t filled = 0;
    const size_t want = frames * frameBytes;
    while (filled < want) {
      size_t done = 0;
      const int status = mpg123_read(handle_, dst + filled, want - filled, &done);
      filled += done;
      if (status == MPG123_NEW_FORMAT && !SameRate()) {
        finished_ = true;  // frames at another rate mid-song (damage): the song ends here
        break;
      }
      if (status == MPG123_NEW_FORMAT || (status == MPG123_OK && done > 0)) continue;
      if (status != MPG123_OK) finished_ = true;  // the end, or a stream that cannot go on
      break;
    }
    return filled / frameBytes;
  }

  // mpg123 seeks sample-exactly, but its synthesis filter keeps a ring whose phase depends on how many
  // frames it has run since the handle was opened, and the rounding of its sums follows that phase. So
  // that a seek decodes the very samples that a straight decode gives, the handle is opened afresh and
  // the frames decoded ahead of the target (kMinPreframes or more) are chosen to start on a frame of the
  // same phase (period 8) as the first one a straight decode synthesises.
  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    const int64_t targetFrame = static_cast<int64_t>(frame + leadIn_) / samplesPerFrame_;
    const int64_t phase = ((targetFrame - kMinPreframes - firstFrame_) % 8 + 8) % 8;
    finished_ = true;
    if (targetFrame < firstFrame_ + kMinPreframes + 8) {
      // Near the start the library's seek does not match a straight decode (it treats the first frames
      // apart); decoding those few frames and dropping them costs little.
      if (Reopen(kMinPreframes) != Error::Ok) return false;
      finished_ = false;
      std::vector<float> scratch(4096 * format_.channels);
      for (uint64_t left = frame; left > 0;) {
        const size_t n = Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(left, 4096)));
        if (n == 0) return false;
        left -= n;
      }
      return true;
    }
    if (Reopen(kMinPreframes + phase) != Error::Ok) return false;
    const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
    if (at < 0 || static_cast<uint64_t>(at) != frame) return false;
    finished_ = false;
    return true;
  }

 private:
  // A frame's audio may begin up to 511 bytes (MPEG-2: 255) back in the bit reservoir, which the small
  // frames of a low-bitrate or VBR stream spread over up to 10 frames; one more settles the overlap.
  static constexpr int64_t kMinPreframes = 12;
  Error Reopen(int64_t preframes);
  void ReadTags();

  // Float output at every rate: mpg123 prints to stderr (whatever its quiet flag says) when frames come
  // at a rate it has no output format for, so every rate has one and Read ends the song at a change.
  // Once the song's channel count is known, only it is offered: frames of the other count are converted.
  void AcceptFormats() {
    mpg123_format_none(handle_);
    const int channels = format_.channels == 1   ? MPG123_MONO
                         : format_.channels == 2 ? MPG123_STEREO
                                                 : MPG123_MONO | MPG123_STEREO;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle_, rates[i], channels, MPG123_ENC_FLOAT_32);
  }
  bool SameRate() {
    long rate = 0;
    int channels = 0, encoding = 0;
    return mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK &&
           static_cast<uint32_t>(rate) == format_.rate;
  }

  // The layer III decoder's own delay, which gapless decoding drops on top of the encoder's.
  static constexpr int64_t kDecoderDelay = 529;

  std::unique_ptr<ByteInput> input_;
  mpg123_handle* handle_ = nullptr;
  std::vector<off_t> index_;
  off_t indexStep_ = 0;
  AudioFormat format_;
  TagSet tags_;
  bool finished_ = false;
  int64_t leadIn_ = 0;  // samples that gapless decoding drops before the song
  int64_t samplesPerFrame_ = 1152;
  int64_t firstFrame_ = 0;  // the first frame that a straight decode synthesises
};

// A fresh handle on the input, decoding to float at the song's rate and channels once they are known.
Error Mpg123Decoder::Reopen(int64_t preframes) {
  if (handle_ != nullptr) {
    // Keep the frame index that the scan or the decoding so far built: seeks use it.
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK && fill > 0) {
      index_.assign(offsets, offsets + fill);
      indexStep_ = step;
    }
    mpg123_close(handle_);
    mpg123_delete(handle_);
    handle_ = nullptr;
  }
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (handle_ == nullptr) return Error::Mem;
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
  mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
  mpg123_param(handle_, MPG123_PREFRAMES, static_cast<long>(preframes), 0.0);
  AcceptFormats();
  input_->Seek(0);
  if (mpg123_replace_reader_handle(handle_, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
      mpg123_open_handle(handle_, input_.get()) != MPG123_OK) {
    return Error::Format;
  }
  if (!index_.empty()) mpg123_set_index(handle_, index_.data(), indexStep_, index_.size());
  return Error::Ok;
}

Error Mpg123Decoder::Open(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback) {
  InitMpg123();
  input_ = std::move(input);
  const Error opened = Reopen(kMinPreframes);
  if (opened != Error::Ok) return opened;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
    return Error::Format;
  }
  format_.rate = static_cast<uint32_t>(rate);
  format_.channels = static_cast<uint32_t>(channels);
  AcceptFormats();
  format_.codec = Codec::Mp3;

  // A Xing/LAME/VBRI header makes the length exact; without one, walk the frame headers.
  if (!hasFrameCount && mpg123_scan(handle_) != MPG123_OK) return Error::Format;
  off_t length = mpg123_length(handle_);
  // A length header can lie (a frame count of 0xFFFFFFFF gives a 0.6 s file years): a length that the
  // file's bytes cannot hold even at MPEG audio's lowest bitrate is replaced by a scan of the frames.
  constexpr double kLowestBitrate = 8000.0;  // bits per second: MPEG-2.5 layer III
  const double mostFrames =
      static_cast<double>(input_->Size()) * 8.0 / kLowestBitrate * static_cast<double>(rate);
  if (hasFrameCount && static_cast<double>(length) > mostFrames) {
    if (mpg123_scan(handle_) != MPG123_OK) return Error::Format;
    length = mpg123_length(handle_);
  }
  if (length < 0) return Error::Format;
  format_.frames = static_cast<uint64_t>(length);
  samplesPerFrame_ = std::max(1, mpg123_spf(handle_));
  long delay = -1;
  double unused = 0.0;
  if (mpg123_getstate(handle_, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0) {
    leadIn_ = delay + kDecoderDelay;
    firstFrame_ = leadIn_ / samplesPerFrame_;
  }

  mpg123_frameinfo info{};
  if (mpg123_info(handle_, &info) == MPG123_OK) {
    format_.bitrate = info.vbr == MPG123_CBR ? static_cast<uint32_t>(info.bitrate) * 1000 : 0;
  }
  if (format_.bitrate == 0 && length > 0) {
    format_.bitrate =
        static_cast<uint32_t>(static_cast<double>(input_->Size()) * 8.0 * rate / static_cast<double>(length));
  }
  ReadTags();
  FillMissing(tags_, fallback);
  return Error::Ok;
}

// The ID3 tags that libmpg123 has parsed on `handle`.
TagSet Id3Tags(mpg123_handle* handle) {
  TagSet tags;
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if ((mpg123_meta_check(handle) & MPG123_ID3) == 0 || mpg123_id3(handle, &v1, &v2) != MPG123_OK) return tags;
  if (v2 != nullptr) {
    tags.artist = Text(v2->artist);
    tags.title = Text(v2->title);
    tags.album = Text(v2->album);
    tags.year = Text(v2->year);
    tags.comment = Text(v2->comment);
    tags.genre = Text(v2->genre);
    for (size_t i = 0; i < v2->texts; ++i) {
      static constexpr struct {
        char id[5];
        std::string TagSet::*field;
      } kFrames[] = {{"TRCK", &TagSet::track},       {"TCOM", &TagSet::composer},
                     {"TCOP", &TagSet::copyright},   {"TIT3", &TagSet::subtitle},
                     {"TPE2", &TagSet::albumArtist}, {"TPOS", &TagSet::disc},
                     {"TPUB", &TagSet::publisher}};
      for (const auto& frame : kFrames)
        if (std::memcmp(v2->text[i].id, frame.id, 4) == 0) tags.*frame.field = Text(&v2->text[i].text);
      if (tags.year.empty() && std::memcmp(v2->text[i].id, "TDRC", 4) == 0)
        tags.year = Text(&v2->text[i].text);
    }
  }
  return tags;
}

void Mpg123Decoder::ReadTags() { tags_ = Id3Tags(handle_); }

}  // namespace

// libmpg123 parses a tag at the start of the stream it is fed even when no audio follows: the tag alone is
// fed, and the parser stops where it would look for the first frame.
TagSet ReadId3v2(const uint8_t* bytes, size_t size) {
  InitMpg123();
  TagSet tags;
  if (size < 10 || std::memcmp(bytes, "ID3", 3) != 0) return tags;
  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  if (handle == nullptr) return tags;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  if (mpg123_open_feed(handle) == MPG123_OK) {
    size_t done = 0;
    mpg123_decode(handle, bytes, size, nullptr, 0, &done);
    tags = Id3Tags(handle);
  }
  mpg123_delete(handle);
  return tags;
}

OpenResult OpenMpg123(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback) {
  auto decoder = std::make_unique<Mpg123Decoder>();
  OpenResult result;
  result.error = decoder->Open(std::move(input), hasFrameCount, fallback);
  if (result.error == Error::Ok) result.decoder = std::move(decoder);
  return result;
}

}  // namespace engine::decode
