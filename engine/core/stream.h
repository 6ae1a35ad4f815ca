// One stream: its source (a decoder or a caller's callback), the ring that decoding fills ahead of the
// audio thread, and the state shared between callers, decode workers and the audio thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/analysis/analysis_tap.h"
#include "engine/base/frame_ring.h"
#include "engine/base/look_back.h"
#include "engine/base/refill_request.h"
#include "engine/core/attribute_mailbox.h"
#include "engine/core/heard_position.h"
#include "engine/core/transport.h"
#include "engine/decode/decoder.h"
#include "engine/error.h"
#include "engine/pcm16.h"

namespace engine {

// Produces up to `length` bytes of 16-bit PCM; the 0x80000000 bit in the result ends the stream.
using UserProc = uint32_t (*)(uint32_t handle, void* buffer, uint32_t length, void* user);
inline constexpr uint32_t kUserProcEnd = 0x80000000u;

enum class Activity : uint32_t { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

struct StreamOptions {
  bool decodeOnly = false;
  bool autoFree = false;
};

// A stream's decoded float frames, from its source's holder (a decode worker, or a caller priming it,
// serialised by the stream's source lock) to the audio thread.
using SampleRing = FrameRing<float>;

struct Stream {
  // Immutable after creation.
  uint32_t handle = 0;
  StreamOptions options;
  uint32_t rate = 0;            // the stream's own rate
  uint32_t channels = 0;        // the source's channel count (positions and bytes count these)
  uint32_t mixChannels = 0;     // 1 or 2: what the ring carries
  uint32_t engineRate = 44100;  // the rate the mixer plays it at
  bool quickSource = false;     // PCM in memory: a refill of its ring is a copy
  bool hasLength = false;
  uint64_t lengthFrames = 0;
  TagSet tags;
  bool hasTags = false;

  // ---- The source, read by whoever holds sourceMutex: a decode worker, a caller priming the stream
  // or reading a decode-only one.
  std::mutex sourceMutex;
  std::unique_ptr<Decoder> decoder;
  UserProc proc = nullptr;
  void* user = nullptr;
  std::vector<float> scratch;
  std::vector<int16_t> pcm;
  bool sourceEnded = false;
  bool awaitingFlush = false;
  uint32_t sourceSeekSerial = 0;
  uint64_t decodedFrames = 0;  // decode-only streams: frames handed out so far

  // Set when the stream is freed: its source (decoder, callback, caller's memory) is never touched
  // again once the engine has waited out a source call in progress.
  std::atomic<bool> released{false};

  // ---- Decode-ahead ring (playable streams): filled by the source's reader, read by the audio thread,
  // which asks for more through `refill` at half the ring.
  SampleRing ring;
  RefillRequest refill;

  // ---- Caller -> source reader.
  std::atomic<uint32_t> seekSerial{0};
  std::atomic<uint64_t> seekTarget{0};
  // ---- Source reader -> audio thread: drop the ring and continue at flushTarget.
  std::atomic<uint32_t> flushRequest{0};
  std::atomic<uint32_t> flushAck{0};
  std::atomic<uint64_t> flushTarget{0};
  std::atomic<bool> eof{false};

  // ---- Transport and attributes.
  Transport transport;
  std::atomic<bool> ended{false};
  std::atomic<bool> starved{false};
  AttributeMailbox attributes;

  // ---- Audio thread -> callers.
  HeardPosition position;
  std::atomic<uint64_t> mixedFrames{0};  // engine frames this stream has contributed, ever

  std::atomic<AnalysisTap*> tap{nullptr};
  std::unique_ptr<AnalysisTap> tapStorage;  // owned here, guarded by the engine lock

  // ---- Audio thread only.
  struct AudioState {
    uint32_t appliedFlush = 0;
    struct Slide {
      float value = 0.0f;  // in effect now
      float target = 0.0f;
      float step = 0.0f;  // per frame
      uint64_t left = 0;  // frames until the target
    };
    PerAttribute<Slide> slides;
    bool stopAfterSlide = false;
    uint64_t srcPos = 0;
    uint64_t segment = 0;
    uint64_t frac = 0;  // resampler position past the ring's read index, 32.32 fixed point
    LookBack lookBack;  // frames before the ring's read index that belong to this run
    uint32_t listIndex = 0;
    bool inList = false;
  } audio;
};

// Bytes per frame of the stream's own 16-bit PCM, the unit of its positions and lengths.
inline uint32_t BytesPerFrame(const Stream& s) { return s.channels * 2; }

// Builds a playable or decode-only stream over a decoder. [any thread] Allocates.
std::shared_ptr<Stream> MakeDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options);
// Builds a user stream: 16-bit PCM at `rate`/`channels` pulled from `proc`. [any thread] Allocates.
std::shared_ptr<Stream> MakeUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user,
                                       StreamOptions options);

// [decode worker or a priming caller; takes sourceMutex] Decodes ahead until the ring is full or
// `maxFrames` were written; handles pending seeks. Returns frames written. For user streams the
// callback runs here, so only engine threads call this for them. The ring's storage comes with the
// first pump (a stream's first play) and grows when the stream is made to play faster.
uint32_t Pump(Stream& stream, uint32_t maxFrames);
inline constexpr uint32_t kFillRing = UINT32_MAX;  // Pump's maxFrames: until the ring is full

// [any thread] Sets (frames 0) or slides an attribute; the audio thread applies it at its next block,
// replacing a running slide. A negative volume target fades out and then stops the stream.
void RequestAttribute(Stream& stream, Attribute attribute, float value, uint64_t frames);

// [any thread; takes sourceMutex] Returns once no source call (decoding, the user callback) of
// a released stream is in progress, except on the thread making that call.
void WaitForSourceIdle(Stream& stream);
// [any thread] Never blocks. Whether a released stream's source is idle for good: no source call in
// progress, and none can start.
bool SourceIdleForGood(Stream& stream);

// [any thread] Requests an exact seek; callers read the target back as the position at once.
void RequestSeek(Stream& stream, uint64_t frame);

// [caller threads, decode-only streams; takes sourceMutex] Reads up to `frames` frames of the source's own
// channel count straight from the source. Returns frames read.
uint32_t ReadDirect(Stream& stream, float* out, uint32_t frames);

// [caller threads, decode-only streams] Reads interleaved 16-bit PCM of the source's own channel count into
// `out`, which may be at any address (callers hand over bytes).
uint32_t ReadDirectPcm(Stream& stream, void* out, uint32_t frames);

}  // namespace engine
