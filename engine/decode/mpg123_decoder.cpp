// The libmpg123 back-end for MPEG audio layers 1 to 3. The library decodes straight into the caller's
// buffer (float, or 16-bit for the 16-bit reads) and honours the encoder delay and padding of a LAME/Xing
// header (gapless); a stream without a length header has its frame headers scanned at open. Seeks land
// where the library puts them, sample-exactly, with the frames ahead of the target chosen by our own
// frame index (mpeg_frame_index.h) and seek plan (mpeg_seek_plan.h); the library reads the input through
// the byte filter that cleans what the index found (mpeg_byte_filter.h).
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/decode/mpeg_byte_filter.h"
#include "engine/decode/mpeg_frame_index.h"
#include "engine/decode/mpeg_seek_plan.h"
#include "engine/decode/mpg123_backend.h"
#include "engine/tags/id3v2_tag.h"

namespace engine::decode {
namespace {

ssize_t ReadCallback(void* handle, void* buffer, size_t bytes) {
  const int64_t got = static_cast<MpegByteFilter*>(handle)->Read(buffer, bytes);
  return got < 0 ? -1 : static_cast<ssize_t>(got);
}

off_t SeekCallback(void* handle, off_t offset, int whence) {
  auto* filter = static_cast<MpegByteFilter*>(handle);
  int64_t position = offset;
  if (whence == SEEK_CUR) position += filter->Tell();
  if (whence == SEEK_END) position += filter->Size();
  if (!filter->Seek(position)) return -1;
  return static_cast<off_t>(position);
}

void InitMpg123() {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
}

// The library's output encodings: float for Read, 16-bit for ReadPcm16.
enum class Output : uint8_t { Float, Pcm16 };

class Mpg123Decoder final : public Decoder {
 public:
  Mpg123Decoder() : filter_(nullptr, &index_) {}
  ~Mpg123Decoder() override { CloseHandle(); }

  Error Open(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback);

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }

  size_t Read(float* out, size_t frames) override { return ReadAs(Output::Float, out, frames); }
  // The library's own 16-bit synthesis: no trip through float.
  size_t ReadPcm16(int16_t* out, size_t frames) override { return ReadAs(Output::Pcm16, out, frames); }

  bool Seek(uint64_t frame) override;

 private:
  // Frames decoded ahead of a target beyond our frame index (after bytes the walk could not follow):
  // enough for the bit reservoir of the smallest frames.
  static constexpr int64_t kMinPreframes = 12;
  // Frames that the handle decodes on opening, whatever a seek wants, so that every frame before the
  // first one heard has run through the synthesis filter as in a straight decode.
  static constexpr int64_t kOpenPreframes = 12;
  // Beyond the index, the frames decoded ahead keep the ring's phase within this period, which covers
  // every layer's turn.
  static constexpr int64_t kFarPhasePeriod = 8;
  // The layer III decoder's own delay, which gapless decoding drops on top of the encoder's.
  static constexpr int64_t kDecoderDelay = 529;
  // A length header can lie (a frame count of 0xFFFFFFFF gives a 0.6 s file years): a length that the
  // file's bytes cannot hold even at MPEG audio's lowest bitrate (MPEG-2.5 layer III, bits per second)
  // is replaced by a scan of the frames.
  static constexpr double kLowestBitrate = 8000.0;
  // What a 16-bit read decodes through at a time when it has to drop frames (SeekNear).
  static constexpr size_t kScratchFrames = 4096;
  // The most samples that one frame decodes to: layers II and III, 1152 a channel, two channels.
  static constexpr size_t kMaxFrameSamples = 1152 * 2;

  size_t ReadAs(Output output, void* out, size_t frames);
  // What the library needs to decode the next frame into: it refuses a buffer smaller than its largest
  // frame in the current format, which it may not know yet.
  size_t FrameRoom() const {
    const size_t sampleBytes = output_ == Output::Float ? sizeof(float) : sizeof(int16_t);
    return std::max(kMaxFrameSamples * sampleBytes, mpg123_outblock(handle_));
  }
  // Points the handle's output at our frame buffer, of at least `room` bytes.
  void UseFrameBuffer(size_t room) {
    if (frameBuffer_.size() < room) frameBuffer_.resize(room);
    mpg123_replace_buffer(handle_, frameBuffer_.data(), frameBuffer_.size());
  }
  // `fresh`: the handle has just been refreshed and decoded nothing since.
  bool SeekNear(uint64_t frame, bool fresh = false);
  bool Refresh();
  bool SeekFar(uint64_t frame);
  Error Reopen(int64_t preframes, bool ownIndex);
  void CloseHandle();
  void KeepLibraryIndex();

  // Every rate at the song's channels, in the current output: mpg123 prints to stderr (whatever its quiet
  // flag says) when frames come at a rate it has no output format for, so every rate has one and a read
  // ends the song at a change. Once the song's channel count is known, only it is offered: frames of the
  // other count are converted.
  void AcceptFormats() {
    mpg123_format_none(handle_);
    const int channels = format_.channels == 1   ? MPG123_MONO
                         : format_.channels == 2 ? MPG123_STEREO
                                                 : MPG123_MONO | MPG123_STEREO;
    const int encoding = output_ == Output::Float ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle_, rates[i], channels, encoding);
  }
  bool SameRate() {
    long rate = 0;
    int channels = 0, encoding = 0;
    return mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK &&
           static_cast<uint32_t>(rate) == format_.rate;
  }

  std::unique_ptr<ByteInput> input_;
  MpegFrameIndex index_;
  MpegByteFilter filter_;
  std::vector<off_t> filteredOffsets_;  // our index in the positions the library sees
  mpg123_handle* handle_ = nullptr;
  std::vector<uint8_t> span_;        // the bytes of the frames a seek looks back over
  std::vector<off_t> libraryIndex_;  // libmpg123's own, kept across handles for seeks beyond ours
  off_t libraryStep_ = 0;
  AudioFormat format_;
  TagSet tags_;
  Output output_ = Output::Float;
  uint64_t position_ = 0;  // the next frame a read gives
  bool finished_ = false;
  // Where the handle decodes a frame that the caller's buffer has no room for (the library's own buffer
  // is given up at the first read), and the rest of such a frame that a read has not taken yet.
  std::vector<unsigned char> frameBuffer_;
  unsigned char* pending_ = nullptr;
  size_t pendingBytes_ = 0;
  // The synthesis filter's turns so far: frames [runStart_, nextFrame_) have been decoded one after the
  // other since the handle had made runPhase_ runs. Unknown after the open's scan or a seek beyond
  // our index, and whenever the library hands over a frame other than the next one.
  bool runKnown_ = false;
  int64_t runStart_ = 0;
  int64_t runPhase_ = 0;
  int64_t nextFrame_ = 0;
  bool seekUndecoded_ = false;
  int64_t leadIn_ = 0;  // samples that gapless decoding drops before the song
  int64_t samplesPerFrame_ = 1152;
  int64_t firstFrame_ = 0;  // the first frame heard: a fresh handle decodes those before it and drops them
};

// [decode worker] Frame by frame, so that we know which frames the handle has decoded (see Seek). A read
// in the other output than the last one reopens the handle in it where the reads are. While the rest of
// the caller's buffer holds a whole frame, the library decodes straight into it; only a frame that would
// not fit goes through our own frame buffer, whose rest the next read takes first.
size_t Mpg123Decoder::ReadAs(Output output, void* out, size_t frames) {
  if (output != output_) {
    output_ = output;
    runKnown_ = false;  // the next seek opens a handle in the new output
    if (!Seek(position_)) finished_ = true;
  }
  if (finished_) return 0;
  const size_t frameBytes = (output_ == Output::Float ? sizeof(float) : sizeof(int16_t)) * format_.channels;
  auto* dst = static_cast<unsigned char*>(out);
  size_t filled = 0;
  const size_t want = frames * frameBytes;
  bool intoCaller = false;  // where the handle was last told to decode
  while (filled < want) {
    if (pendingBytes_ > 0) {
      const size_t n = std::min(pendingBytes_, want - filled);
      std::memcpy(dst + filled, pending_, n);
      pending_ += n;
      pendingBytes_ -= n;
      filled += n;
      continue;
    }
    const size_t room = FrameRoom();
    intoCaller = want - filled >= room;
    if (intoCaller) {
      mpg123_replace_buffer(handle_, dst + filled, want - filled);
    } else {
      UseFrameBuffer(room);
    }
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int status = mpg123_decode_frame(handle_, &num, &audio, &bytes);
    if (status == MPG123_NEW_FORMAT && SameRate()) continue;
    if (status != MPG123_OK) {
      // The end, a stream that cannot go on, or frames at another rate mid-song: the song ends here.
      finished_ = true;
      break;
    }
    if (num != nextFrame_) runKnown_ = false;
    nextFrame_ = num + 1;
    seekUndecoded_ = false;
    bytes -= bytes % frameBytes;
    if (intoCaller) {
      if (audio != dst + filled) std::memmove(dst + filled, audio, bytes);
      filled += bytes;
    } else {
      pending_ = audio;
      pendingBytes_ = bytes;
    }
  }
  // The caller's buffer is theirs again once the read returns: whatever the handle decodes before the
  // next read (a seek's frames decoded ahead) lands in ours.
  if (intoCaller) UseFrameBuffer(FrameRoom());
  position_ += filled / frameBytes;
  return filled / frameBytes;
}

void Mpg123Decoder::CloseHandle() {
  if (handle_ == nullptr) return;
  mpg123_close(handle_);
  mpg123_delete(handle_);
  handle_ = nullptr;
}

void Mpg123Decoder::KeepLibraryIndex() {
  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK &&
      static_cast<off_t>(fill) * step > static_cast<off_t>(libraryIndex_.size()) * libraryStep_) {
    libraryIndex_.assign(offsets, offsets + fill);
    libraryStep_ = step;
  }
}

// A fresh handle on the input, decoding in the current output at the song's rate and channels once they
// are known. It seeks by our frame index when `ownIndex`, else by the one the library built so far.
Error Mpg123Decoder::Reopen(int64_t preframes, bool ownIndex) {
  if (handle_ != nullptr) KeepLibraryIndex();
  CloseHandle();
  filter_ = MpegByteFilter(input_.get(), &index_);
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (handle_ == nullptr) return Error::Mem;
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
  if (output_ == Output::Pcm16) mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_FORCE_FLOAT, 0.0);
  mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
  mpg123_param(handle_, MPG123_PREFRAMES, static_cast<long>(preframes), 0.0);
  // Damage of any length: our filter hands the library zeros there, and the frame our index found after
  // them, however far that is.
  mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0.0);
  AcceptFormats();
  input_->Seek(0);
  if (mpg123_replace_reader_handle(handle_, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
      mpg123_open_handle(handle_, &filter_) != MPG123_OK) {
    return Error::Format;
  }
  if (ownIndex && index_.Count() > 0) {
    filteredOffsets_.resize(index_.Offsets().size());
    std::transform(index_.Offsets().begin(), index_.Offsets().end(), filteredOffsets_.begin(),
                   [this](int64_t offset) { return static_cast<off_t>(filter_.ToFiltered(offset)); });
    mpg123_set_index(handle_, filteredOffsets_.data(), 1, filteredOffsets_.size());
  } else if (!libraryIndex_.empty()) {
    mpg123_set_index(handle_, libraryIndex_.data(), libraryStep_, libraryIndex_.size());
  }
  return Error::Ok;
}

Error Mpg123Decoder::Open(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback) {
  InitMpg123();
  input_ = std::move(input);
  const Error opened = Reopen(kOpenPreframes, false);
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
  // The library has found the first audio frame (after any ID3v2 tag and the Xing/LAME frame): our
  // index starts there, and from then on walks ahead of what the library reads.
  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK && fill > 0)
    index_.Start(input_.get(), offsets[0]);

  // A Xing/LAME/VBRI header makes the length exact; without one, the library scans the frame headers,
  // after our index has walked them, so that its scan sees any damage as we do.
  if (!hasFrameCount) index_.Through(std::numeric_limits<int64_t>::max() - 1);
  if (!hasFrameCount && mpg123_scan(handle_) != MPG123_OK) return Error::Format;
  off_t length = mpg123_length(handle_);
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
  if (mpg123_info(handle_, &info) == MPG123_OK && info.vbr == MPG123_CBR && info.bitrate > 0) {
    format_.bitrate = static_cast<uint32_t>(info.bitrate) * 1000;
  }
  if (format_.bitrate == 0 && length > 0) {
    format_.bitrate =
        static_cast<uint32_t>(static_cast<double>(input_->Size()) * 8.0 * rate / static_cast<double>(length));
  }
  tags_ = ReadLeadingId3v2(input_->Size(), [this](int64_t at, void* into, size_t bytes) {
    return input_->ReadAt(at, into, bytes);
  });
  FillMissing(tags_, fallback);
  return Error::Ok;
}

// [decode worker] Blocks on I/O and decoding: a few frames. libmpg123 seeks sample-exactly, but a
// straight decode's samples come out only when (1) the frames before the target that its samples
// depend on are decoded from their whole reservoir (PrerollStart), (2) the frames decoded ahead of them
// do not throw the library off (their side information is blanked: libmpg123's own stand-in for a frame
// whose reservoir is missing keeps MPEG-2 bits that can abort the frame before its synthesis), and
// (3) the synthesis filter's ring is at the same phase: it turns by one of 16 slots a run, and its sums
// round after that phase. Seeking within the open handle does not reset the ring, so we count its runs
// (runPhase_ and the frames decoded since) and start the frames decoded ahead where the count brings
// it to a straight decode's phase at the target; a fresh handle is opened only when the count is lost
// or the phase cannot be reached after the song's first frames.
bool Mpg123Decoder::Seek(uint64_t frame) {
  if (frame > format_.frames) return false;
  finished_ = true;
  pending_ = nullptr;
  pendingBytes_ = 0;
  position_ = frame;
  std::vector<SideSpan>& mutes = filter_.SeekMutes();
  mutes.clear();
  // A seek not followed by a decode leaves the library between frames, in a state of its own.
  if (seekUndecoded_) runKnown_ = false;
  const int64_t target = static_cast<int64_t>(frame + leadIn_) / samplesPerFrame_;
  if (!index_.Through(target)) return SeekFar(frame);
  int64_t start = PrerollStart(index_, *input_, target, &span_);
  if (start < 0) return SeekFar(frame);
  // The library goes on from the frame after the last one decoded, without clearing its buffers, when
  // that frame is at most one before `start` (everything then is as in a straight decode); otherwise
  // it clears them and decodes from `start`.
  const auto goesOn = [&] { return runKnown_ && nextFrame_ >= start && nextFrame_ <= target; };
  if (!goesOn()) {
    const bool refreshed = !runKnown_;
    if (refreshed && !Refresh()) return false;
    const int64_t runsDone = runPhase_ + (nextFrame_ - runStart_) * index_.First().SynthRuns();
    start = AlignToSynthesisPhase(start, index_.First().SynthRuns(), runsDone);
    if (start <= firstFrame_ + 1) return SeekNear(frame, refreshed);
    if (!goesOn()) {
      if (!PrerollMutes(index_, *input_, start, target, &mutes)) return false;
      runStart_ = start;
      runPhase_ = runsDone;
    }
  }
  mpg123_param(handle_, MPG123_PREFRAMES, static_cast<long>(target - start), 0.0);
  const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
  if (at < 0 || static_cast<uint64_t>(at) != frame) {
    runKnown_ = false;
    return false;
  }
  nextFrame_ = target;
  seekUndecoded_ = true;
  finished_ = false;
  return true;
}

// A fresh handle that has decoded the frames before the first one heard, as opening does.
bool Mpg123Decoder::Refresh() {
  runKnown_ = false;
  if (Reopen(kOpenPreframes, true) != Error::Ok) return false;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
  runKnown_ = true;
  runStart_ = 0;
  runPhase_ = 0;
  nextFrame_ = firstFrame_;
  return true;
}

// Near the start the library treats the first frames apart; decoding those few frames and dropping
// them costs little.
bool Mpg123Decoder::SeekNear(uint64_t frame, bool fresh) {
  if (!fresh && !Refresh()) return false;
  finished_ = false;
  position_ = 0;
  const size_t sampleBytes = output_ == Output::Float ? sizeof(float) : sizeof(int16_t);
  std::vector<uint8_t> scratch(kScratchFrames * format_.channels * sampleBytes);
  for (uint64_t left = frame; left > 0;) {
    const size_t n =
        ReadAs(output_, scratch.data(), static_cast<size_t>(std::min<uint64_t>(left, kScratchFrames)));
    if (n == 0) return false;
    left -= n;
  }
  return true;
}

// Beyond our index (frames after bytes the walk could not follow): the library's own seek, with a fixed
// number of frames ahead and the ring's phase kept.
bool Mpg123Decoder::SeekFar(uint64_t frame) {
  const int64_t target = static_cast<int64_t>(frame + leadIn_) / samplesPerFrame_;
  const int64_t phase =
      ((target - kMinPreframes - firstFrame_) % kFarPhasePeriod + kFarPhasePeriod) % kFarPhasePeriod;
  if (target < firstFrame_ + kMinPreframes + kFarPhasePeriod) return SeekNear(frame);
  runKnown_ = false;
  if (Reopen(kMinPreframes + phase, false) != Error::Ok) return false;
  const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
  if (at < 0 || static_cast<uint64_t>(at) != frame) return false;
  finished_ = false;
  return true;
}

}  // namespace

OpenResult OpenMpg123Decoder(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback) {
  return OpenKept<Mpg123Decoder>(std::move(input), hasFrameCount, fallback);
}

}  // namespace engine::decode
