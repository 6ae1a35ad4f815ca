// Ogg Vorbis on libvorbisfile, the format's reference decoder: its length, samples and seeks are the
// reference's own. The library places every sample by the pages' granule positions, so a seek lands on the
// exact sample and a song whose audio fits on one page still gives every sample its last granule names.
// Each link of a chained file is opened through a window of its own (chained_decoder.cpp), so one open
// sees one logical stream.
//
// A song opens as a stream the library reads straight on, its length read from a few pages at each end
// (vorbis_length.cpp): the library's seekable open would parse the file's last 64 KiB to find the same
// figures and build the tables it seeks by, which a song that is only played never needs. The first seek
// away from where the reading is opens the song again, seekable.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "engine/decode/library_backends.h"
#include "engine/decode/plausible_length.h"
#include "engine/decode/sample_convert.h"
#include "engine/decode/vorbis_length.h"
#include "engine/tags/trailing_tags.h"
#include "engine/tags/vorbis_comment.h"

namespace engine::decode {
namespace {

size_t ReadBytes(void* dst, size_t size, size_t count, void* source) {
  const int64_t got = static_cast<ByteInput*>(source)->Read(dst, size * count);
  return got <= 0 || size == 0 ? 0 : static_cast<size_t>(got) / size;
}

int SeekBytes(void* source, ogg_int64_t offset, int whence) {
  auto* input = static_cast<ByteInput*>(source);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input->Tell() : input->Size();
  return input->Seek(base + offset) ? 0 : -1;
}

long TellBytes(void* source) { return static_cast<long>(static_cast<ByteInput*>(source)->Tell()); }

class VorbisDecoder final : public Decoder {
 public:
  ~VorbisDecoder() override {
    if (open_) ov_clear(&file_);
  }

  Error Open(std::unique_ptr<ByteInput> input, const TagSet& fallback) {
    input_ = std::move(input);
    input_->Seek(0);
    const ov_callbacks streaming{ReadBytes, nullptr, nullptr, nullptr};
    const int opened = ov_open_callbacks(input_.get(), &file_, nullptr, 0, streaming);
    if (opened != 0) return opened == OV_ENOTVORBIS ? Error::Codec : Error::Format;
    open_ = true;
    vorbis_info* info = ov_info(&file_, -1);
    if (info == nullptr || info->channels <= 0 || info->channels > static_cast<int>(kMaxSongChannels) ||
        info->rate <= 0) {
      return Error::Format;
    }
    VorbisLength length;
    int64_t total = -1;
    long averageBitrate = 0;
    if (ReadVorbisLength(*input_, static_cast<uint32_t>(file_.current_serialno), info, &length)) {
      total = length.frames;
      // As the library averages: the audio pages' bits over the stream's duration.
      if (total > 0) {
        averageBitrate = std::lrint(static_cast<double>(input_->Size() - length.audioStart) * 8.0 /
                                    (static_cast<double>(total) / static_cast<double>(info->rate)));
      }
    } else {
      // Pages the short read cannot be sure of: the library's own search over the file decides.
      if (!OpenSeekable()) return Error::Format;
      info = ov_info(&file_, -1);
      total = ov_pcm_total(&file_, -1);
      averageBitrate = ov_bitrate(&file_, -1);
      if (info == nullptr || info->channels <= 0 || info->channels > static_cast<int>(kMaxSongChannels) ||
          info->rate <= 0 || total < 0) {
        return Error::Format;
      }
    }
    format_.rate = static_cast<uint32_t>(info->rate);
    format_.channels = static_cast<uint32_t>(info->channels);
    format_.codec = Codec::Vorbis;
    const long nominal = info->bitrate_nominal > 0 ? info->bitrate_nominal : averageBitrate;
    format_.bitrate = static_cast<uint32_t>(std::clamp<long>(nominal, 0, INT32_MAX));
    format_.frames =
        static_cast<uint64_t>(PlausibleFrames(total, input_->Size(), format_.rate, format_.bitrate));
    if (const vorbis_comment* comments = ov_comment(&file_, -1))
      ReadVorbisComments(comments->user_comments, comments->comment_lengths, comments->comments, tags_);
    FillMissing(tags_, fallback);
    input_->ReleaseReadAhead();
    return Error::Ok;
  }

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }

  // [decode worker] Blocks on I/O. The library decodes into planes of its own, interleaved straight into
  // the caller's buffer.
  size_t Read(float* out, size_t frames) override { return ReadAs(out, frames); }
  // As Read, converted to 16 bits in the same pass as the interleaving.
  size_t ReadPcm16(int16_t* out, size_t frames) override { return ReadAs(out, frames); }

  // [decode worker] Blocks on I/O: the library bisects the pages and decodes up to the target. The first
  // seek of a song opened as a stream opens it again, seekable; the next link of a chain is sought to its
  // start where its reading already is.
  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    if (!seekable_ && frame == position_ && !finished_) return true;
    finished_ = frame == format_.frames;
    if (finished_) {
      position_ = frame;
      return true;
    }
    if (!seekable_ && !OpenSeekable()) {
      finished_ = true;  // nothing left open to read from
      return false;
    }
    if (ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0) {
      position_ = frame;
      return true;
    }
    finished_ = ov_pcm_seek(&file_, 0) != 0;  // a defined state: the start of the song
    position_ = 0;
    return false;
  }

 private:
  // One read of the library's planes at most: it hands out what one packet gave, whatever is asked for.
  static constexpr size_t kMaxReadFrames = 1 << 16;

  // The song opened again from its start, with the tables the library seeks by.
  bool OpenSeekable() {
    if (open_) ov_clear(&file_);
    open_ = false;
    link_ = 0;
    input_->Seek(0);
    const ov_callbacks seekable{ReadBytes, SeekBytes, nullptr, TellBytes};
    if (ov_open_callbacks(input_.get(), &file_, nullptr, 0, seekable) != 0) return false;
    open_ = true;
    seekable_ = true;
    return true;
  }

  template <typename Sample>
  size_t ReadAs(Sample* out, size_t frames) {
    frames =
        static_cast<size_t>(std::min<uint64_t>(frames, format_.frames - std::min(position_, format_.frames)));
    size_t done = 0;
    while (done < frames && !finished_) {
      float** planes = nullptr;
      const int want = static_cast<int>(std::min<size_t>(frames - done, kMaxReadFrames));
      const long got = ov_read_float(&file_, &planes, want, &link_);
      if (got == OV_HOLE) continue;  // a gap in the stream (lost pages): decoding goes on after it
      if (got <= 0) {
        finished_ = true;  // the end, or damage the library cannot step over
        break;
      }
      Sample* to = out + done * format_.channels;
      if constexpr (std::is_same_v<Sample, float>) {
        ConvertPlanar(SampleType::F32, reinterpret_cast<const uint8_t* const*>(planes), 0,
                      static_cast<size_t>(got), format_.channels, to);
      } else {
        ConvertFloatPlanarToPcm16(planes, static_cast<size_t>(got), format_.channels, to);
      }
      done += static_cast<size_t>(got);
    }
    position_ += done;
    return done;
  }

  std::unique_ptr<ByteInput> input_;
  OggVorbis_File file_{};
  bool open_ = false;
  bool seekable_ = false;
  int link_ = 0;
  AudioFormat format_;
  TagSet tags_;
  uint64_t position_ = 0;
  bool finished_ = false;
};

}  // namespace

OpenResult OpenVorbisDecoder(std::unique_ptr<ByteInput> input, Container, const TagSet& fallback) {
  return OpenKept<VorbisDecoder>(std::move(input), fallback);
}

}  // namespace engine::decode
