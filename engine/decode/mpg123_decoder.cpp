// The libmpg123 back-end for MPEG audio layers 1 to 3. The library decodes straight into the caller's
// float buffer and honours the encoder delay and padding of a LAME/Xing header (gapless); a stream
// without a length header has its frame headers scanned at open. Seeks land where the library puts them,
// sample-exactly, with the frames ahead of the target chosen by our own frame index (see Seek).
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/decode/mpeg_frame.h"
#include "engine/tags/id3v2_tag.h"

namespace engine::decode {
namespace {

// What libmpg123 reads: the input's bytes, except that the side information of the frames decoded
// ahead of a seek's target but not needed by it is blanked (see Mpg123Decoder::Seek).
struct MutedInput {
  struct Mute {
    int64_t side;  // offset of the side information
    uint32_t bytes;
    bool lsf;
  };
  ByteInput* input = nullptr;
  std::vector<Mute> mutes;     // for the current seek
  std::vector<Mute> silenced;  // for good: frames after a gap whose reservoir reaches into it
  // Bytes between frames that are no frame (damage), [first, second): read as zeros, so that the
  // library resyncs on the frame our index found rather than on a false sync in them.
  std::vector<std::pair<int64_t, int64_t>> gaps;

  // [decode worker] Pure function of the lists: applies them to the `count` bytes read at `at`.
  void Apply(int64_t at, uint8_t* bytes, int64_t count) const {
    for (const auto& [from, to] : gaps) {
      for (int64_t i = std::max(from, at); i < std::min(to, at + count); ++i) bytes[i - at] = 0;
    }
    for (const std::vector<Mute>* list : {&mutes, &silenced}) {
      for (const Mute& mute : *list) Blank(mute, at, bytes, count);
    }
  }
  // Blanks all side information but main_data_begin: a frame of silence, whatever its bits were, that
  // still copies its bytes of the reservoir along for the frames after it.
  static void Blank(const Mute& mute, int64_t at, uint8_t* bytes, int64_t count) {
    const int64_t keep = mute.side + 1;  // main_data_begin: 8 bits (MPEG-2) or 9 (MPEG-1)
    for (int64_t i = std::max(keep, at); i < std::min(mute.side + mute.bytes, at + count); ++i) {
      uint8_t& byte = bytes[i - at];
      byte = (i == keep && !mute.lsf) ? static_cast<uint8_t>(byte & 0x80) : 0;
    }
  }
};

ssize_t ReadCallback(void* handle, void* buffer, size_t bytes) {
  auto* muted = static_cast<MutedInput*>(handle);
  const int64_t at = muted->input->Tell();
  const int64_t got = muted->input->Read(buffer, bytes);
  if (got > 0) muted->Apply(at, static_cast<uint8_t*>(buffer), got);
  return got < 0 ? -1 : static_cast<ssize_t>(got);
}

off_t SeekCallback(void* handle, off_t offset, int whence) {
  ByteInput* input = static_cast<MutedInput*>(handle)->input;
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

  // Frame by frame, so that we know which frames the handle has decoded (see Seek).
  size_t Read(float* out, size_t frames) override {
    if (finished_) return 0;
    const size_t frameBytes = sizeof(float) * format_.channels;
    auto* dst = reinterpret_cast<unsigned char*>(out);
    size_t filled = 0;
    const size_t want = frames * frameBytes;
    while (filled < want) {
      if (pendingBytes_ > 0) {
        const size_t n = std::min(pendingBytes_, want - filled);
        std::memcpy(dst + filled, pending_, n);
        pending_ += n;
        pendingBytes_ -= n;
        filled += n;
        continue;
      }
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int status = mpg123_decode_frame(handle_, &num, &audio, &bytes);
      if (status == MPG123_NEW_FORMAT && SameRate()) continue;
      if (status != MPG123_OK) {
        // The end, a stream that cannot go on, or frames at another rate mid-song (damage): the song
        // ends here.
        finished_ = true;
        break;
      }
      if (num != nextFrame_) runKnown_ = false;
      nextFrame_ = num + 1;
      seekUndecoded_ = false;
      pending_ = audio;
      pendingBytes_ = bytes - bytes % frameBytes;
    }
    return filled / frameBytes;
  }

  bool Seek(uint64_t frame) override;

 private:
  // Frames decoded ahead of a target beyond our frame index (after damage the walk could not follow):
  // enough for the bit reservoir of the smallest frames.
  static constexpr int64_t kMinPreframes = 12;
  // Frames that the handle decodes on opening, whatever a seek wants, so that every frame before the
  // first one heard has run through the synthesis filter as in a straight decode.
  static constexpr int64_t kOpenPreframes = 12;
  bool SeekNear(uint64_t frame);
  bool Refresh();
  bool SeekFar(uint64_t frame);
  int64_t PrerollStart(int64_t target);
  bool IndexThrough(int64_t frame);
  int64_t Resync(int64_t at);
  // How far past a broken header the library looks for the next one (its default resync limit).
  static constexpr int64_t kResyncBytes = 1024;
  Error Reopen(int64_t preframes, bool ownIndex);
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
  MutedInput muted_;
  mpg123_handle* handle_ = nullptr;
  // Our own frame index, walked header by header as far as a seek needs: offsets_[k] is where frame k
  // (as libmpg123 counts them) starts.
  std::vector<off_t> offsets_;
  MpegFrame first_;                      // the first frame's header: later frames must match it
  bool walkEnded_ = false;               // the walk met the audio's end or frames it cannot follow
  std::vector<int64_t> silencedFrames_;  // sorted: the frames in muted_.silenced
  int64_t reservoirSinceGap_ = -1;       // reservoir bytes since the last gap, -1 once it is full
  std::vector<uint8_t> span_;            // the bytes of the frames a seek looks back over
  std::vector<off_t> libraryIndex_;      // libmpg123's own, kept across handles for seeks beyond ours
  off_t libraryStep_ = 0;
  AudioFormat format_;
  TagSet tags_;
  bool finished_ = false;
  unsigned char* pending_ = nullptr;  // the rest of the frame decoded last, in the library's buffer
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

// A fresh handle on the input, decoding to float at the song's rate and channels once they are known.
// It seeks by our frame index when `ownIndex`, else by the one the library built so far.
Error Mpg123Decoder::Reopen(int64_t preframes, bool ownIndex) {
  if (handle_ != nullptr) {
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK &&
        static_cast<off_t>(fill) * step > static_cast<off_t>(libraryIndex_.size()) * libraryStep_) {
      libraryIndex_.assign(offsets, offsets + fill);
      libraryStep_ = step;
    }
    mpg123_close(handle_);
    mpg123_delete(handle_);
    handle_ = nullptr;
  }
  muted_.input = input_.get();
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (handle_ == nullptr) return Error::Mem;
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
  mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
  mpg123_param(handle_, MPG123_PREFRAMES, static_cast<long>(preframes), 0.0);
  AcceptFormats();
  input_->Seek(0);
  if (mpg123_replace_reader_handle(handle_, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
      mpg123_open_handle(handle_, &muted_) != MPG123_OK) {
    return Error::Format;
  }
  if (ownIndex && !offsets_.empty()) {
    mpg123_set_index(handle_, offsets_.data(), 1, offsets_.size());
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
  // index starts there.
  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  uint8_t header[4];
  if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK && fill > 0 &&
      input_->ReadAt(offsets[0], header, 4) == 4 && (first_ = ParseMpegFrame(header)).bytes != 0) {
    offsets_.push_back(offsets[0]);
  } else {
    walkEnded_ = true;
  }

  // A Xing/LAME/VBRI header makes the length exact; without one, walk the frame headers.
  // Without one, our index is walked first, so that the library's scan sees any gaps as we do.
  if (!hasFrameCount) IndexThrough(std::numeric_limits<int64_t>::max() - 1);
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

// Where the stream goes on after bytes at `at` that are no frame header: the first header of the same
// stream, within the library's resync reach, whose frame ends the audio or is followed by another
// header of the same stream at its length (a false sync inside damaged bytes rarely is); -1 if none.
int64_t Mpg123Decoder::Resync(int64_t at) {
  uint8_t window[kResyncBytes + 4];
  const int64_t got = input_->ReadAt(at, window, sizeof window);
  for (int64_t i = 1; i + 4 <= got; ++i) {
    const MpegFrame frame = ParseMpegFrame(window + i);
    const int64_t end = at + i + frame.bytes;
    if (!first_.SameStream(frame) || end > input_->Size()) continue;
    uint8_t next[4];
    if (end == input_->Size() ||
        (input_->ReadAt(end, next, 4) == 4 && first_.SameStream(ParseMpegFrame(next))))
      return at + i;
  }
  return -1;
}

// The frame index, walked on to cover `frame`: each frame's header must follow the one before at its
// length, with the same version, layer and rate, and the frame must end within the audio; bytes that
// break the chain are a gap (Resync). False when the walk ends before `frame`.
bool Mpg123Decoder::IndexThrough(int64_t frame) {
  if (frame < static_cast<int64_t>(offsets_.size())) return true;
  if (walkEnded_) return false;
  const int64_t resume = input_->Tell();  // the library's reads carry on from here
  uint8_t head[8];
  const auto headAt = [&](int64_t at) {
    std::memset(head, 0, sizeof head);
    input_->Seek(at);
    return input_->Read(head, sizeof head) >= 4 ? ParseMpegFrame(head) : MpegFrame{};
  };
  off_t at = offsets_.back();
  MpegFrame current = headAt(at);
  while (static_cast<int64_t>(offsets_.size()) <= frame) {
    at += current.bytes;
    MpegFrame next = at < input_->Size() ? headAt(at) : MpegFrame{};
    if (!first_.SameStream(next)) {
      // An ID3v2 tag between frames (songs put one after the other): the library skips it by its size
      // and goes on with the reservoir it had, and so do we.
      uint8_t tag[10];
      if (input_->ReadAt(at, tag, sizeof tag) == sizeof tag && std::memcmp(tag, "ID3", 3) == 0 &&
          ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) == 0) {
        const int64_t size = int64_t{tag[6]} << 21 | int64_t{tag[7]} << 14 | int64_t{tag[8]} << 7 | tag[9];
        const int64_t after = at + 10 + size + ((tag[5] & 0x10) ? 10 : 0);
        if (after < input_->Size() && first_.SameStream(headAt(after))) {
          at = after;
          next = headAt(at);
        }
      }
    }
    if (at < input_->Size() && (!first_.SameStream(next) || at + next.bytes > input_->Size())) {
      const int64_t found = Resync(at);
      if (found >= 0) {
        muted_.gaps.emplace_back(at, found);
        reservoirSinceGap_ = 0;
        at = found;
        next = headAt(at);
      }
    }
    if (!first_.SameStream(next) || at + next.bytes > input_->Size()) {
      walkEnded_ = true;
      break;
    }
    // After a gap the library starts the reservoir afresh: frames whose reservoir reaches into the gap
    // decode as silence, in a straight decode as after a seek.
    if (reservoirSinceGap_ >= 0 && next.layer == 3) {
      if (MainDataBegin(next, head + next.sideOffset) > reservoirSinceGap_) {
        muted_.silenced.push_back({at + next.sideOffset, next.sideBytes, next.Lsf()});
        silencedFrames_.push_back(static_cast<int64_t>(offsets_.size()));
      }
      reservoirSinceGap_ += next.MainBytes();
      if (reservoirSinceGap_ >= 511) reservoirSinceGap_ = -1;
    }
    offsets_.push_back(at);
    current = next;
  }
  input_->Seek(resume);
  return frame < static_cast<int64_t>(offsets_.size());
}

// The first frame to decode for `target` to come out as in a straight decode, -1 when it cannot be
// worked out. Layer III frame k takes its audio from the reservoir: main_data_begin bytes back, spread
// over the frames before it. Heard samples of `target` depend on it and, through the overlap of the
// transform and the synthesis filter's 16 runs of history, on the frame before (MPEG-1, 36 runs a
// frame) or the two before (MPEG-2, 18 runs). Each of those must find its whole reservoir among the
// frames decoded since the library's buffers were cleared; libmpg123 decodes the others as silence.
int64_t Mpg123Decoder::PrerollStart(int64_t target) {
  const int64_t needFrom = std::max<int64_t>(0, target - (first_.layer == 3   ? (first_.Lsf() ? 2 : 1)
                                                          : first_.layer == 1 ? 2
                                                                              : 1));
  if (first_.layer != 3) return needFrom;
  for (int64_t back = 16;; back *= 2) {
    const int64_t lo = std::max<int64_t>(0, needFrom - back);
    const off_t spanStart = offsets_[lo];
    const off_t spanEnd = offsets_[target] + 8;
    span_.resize(static_cast<size_t>(spanEnd - spanStart));
    if (input_->ReadAt(spanStart, span_.data(), span_.size()) != static_cast<int64_t>(span_.size()))
      return -1;
    int64_t start = needFrom;
    bool reached = true;
    for (int64_t k = needFrom; k <= target && reached; ++k) {
      const uint8_t* p = span_.data() + (offsets_[k] - spanStart);
      const MpegFrame frame = ParseMpegFrame(p);
      if (frame.bytes == 0) return -1;
      int64_t missing = std::binary_search(silencedFrames_.begin(), silencedFrames_.end(), k)
                            ? 0
                            : MainDataBegin(frame, p + frame.sideOffset);
      int64_t j = k;
      while (missing > 0 && j > lo) {
        --j;
        const MpegFrame before = ParseMpegFrame(span_.data() + (offsets_[j] - spanStart));
        missing -= before.MainBytes();
      }
      if (missing > 0) reached = lo == 0 ? (j = 0, true) : false;
      start = std::min(start, j);
    }
    if (reached) return start;
    if (lo == 0) return 0;
  }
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
  muted_.mutes.clear();
  // A seek not followed by a decode leaves the library between frames, in a state of its own.
  if (seekUndecoded_) runKnown_ = false;
  const int64_t target = static_cast<int64_t>(frame + leadIn_) / samplesPerFrame_;
  if (!IndexThrough(target)) return SeekFar(frame);
  int64_t start = PrerollStart(target);
  if (start < 0) return SeekFar(frame);
  // The library goes on from the frame after the last one decoded, without clearing its buffers, when
  // that frame is at most one before `start` (everything then is as in a straight decode); otherwise
  // it clears them and decodes from `start`.
  const auto goesOn = [&] { return runKnown_ && nextFrame_ >= start && nextFrame_ <= target; };
  if (!goesOn()) {
    if (!runKnown_ && !Refresh()) return false;
    const int64_t runs = first_.SynthRuns();
    const int64_t runsDone = runPhase_ + (nextFrame_ - runStart_) * runs;
    while (start > 0 && ((start * runs - runsDone) % 16 + 16) % 16 != 0) --start;
    if (start <= firstFrame_ + 1) return SeekNear(frame);
    if (!goesOn()) {
      for (int64_t k = start; first_.layer == 3 && k < target - first_.FramesHeardThrough(); ++k) {
        uint8_t header[4];
        if (input_->ReadAt(offsets_[k], header, 4) != 4) return false;
        const MpegFrame muted = ParseMpegFrame(header);
        muted_.mutes.push_back({offsets_[k] + muted.sideOffset, muted.sideBytes, muted.Lsf()});
      }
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
bool Mpg123Decoder::SeekNear(uint64_t frame) {
  if (!Refresh()) return false;
  finished_ = false;
  std::vector<float> scratch(4096 * format_.channels);
  for (uint64_t left = frame; left > 0;) {
    const size_t n = Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(left, 4096)));
    if (n == 0) return false;
    left -= n;
  }
  return true;
}

// Beyond our index (frames after damage): the library's own seek, with a fixed number of frames ahead
// and the ring's phase kept (period 8 frames covers every layer's turn).
bool Mpg123Decoder::SeekFar(uint64_t frame) {
  const int64_t target = static_cast<int64_t>(frame + leadIn_) / samplesPerFrame_;
  const int64_t phase = ((target - kMinPreframes - firstFrame_) % 8 + 8) % 8;
  if (target < firstFrame_ + kMinPreframes + 8) return SeekNear(frame);
  runKnown_ = false;
  if (Reopen(kMinPreframes + phase, false) != Error::Ok) return false;
  const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
  if (at < 0 || static_cast<uint64_t>(at) != frame) return false;
  finished_ = false;
  return true;
}

void Mpg123Decoder::ReadTags() {
  tags_ = ReadLeadingId3v2(input_->Size(), [this](int64_t at, void* into, size_t bytes) {
    return input_->ReadAt(at, into, bytes);
  });
}

}  // namespace

OpenResult OpenMpg123(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback) {
  auto decoder = std::make_unique<Mpg123Decoder>();
  OpenResult result;
  result.error = decoder->Open(std::move(input), hasFrameCount, fallback);
  if (result.error == Error::Ok) result.decoder = std::move(decoder);
  return result;
}

}  // namespace engine::decode
