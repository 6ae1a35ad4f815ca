// One stream in three owned parts: the caller-side record (handle, format, tags, options), the source
// that the decode workers own (a decoder or a caller's callback, its scratch, the pumping and the direct
// reads), and the mixer's voice (ring, transport, attributes and what the audio thread publishes).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/analysis/analysis_tap.h"
#include "engine/decode/decoder.h"
#include "engine/error.h"
#include "engine/mixer/voice.h"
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

// What callers know of a stream. Immutable once the stream is registered.
struct StreamRecord {
  uint32_t handle = 0;
  StreamOptions options;
  uint32_t rate = 0;            // the stream's own rate
  uint32_t channels = 0;        // the source's channel count (positions and bytes count these)
  uint32_t engineRate = 44100;  // the rate the mixer plays it at
  bool quickSource = false;     // PCM in memory: a refill of its ring is a copy
  bool hasLength = false;
  uint64_t lengthFrames = 0;
  TagSet tags;
  bool hasTags = false;
};

// The source: read by whoever holds `mutex` (a decode worker, a caller priming the stream or reading a
// decode-only one). Let go of for good by Release, within the call that frees the stream.
struct StreamSource {
  std::mutex mutex;
  std::unique_ptr<Decoder> decoder;  // reset when released: read it under the lock only
  UserProc proc = nullptr;           // fixed at creation: any thread may read it
  void* user = nullptr;
  std::vector<float> scratch;
  std::vector<int16_t> pcm;
  bool ended = false;
  bool placeMoved = false;     // a seek was taken since frames were last written: the next start anew
  uint64_t decodedFrames = 0;  // decode-only streams: frames handed out so far
  // Set when the stream is freed: the source (decoder, callback, caller's memory) is never touched again
  // once a source call in progress has returned.
  std::atomic<bool> released{false};
  // [under the engine lock] A decode worker is serving the stream: the others leave it alone, so that a
  // slow source holds up no worker but its own.
  bool serving = false;
  bool missedRing = false;  // a worker woke for its request meanwhile and left it to the server
};

struct Stream : StreamRecord {
  StreamSource source;
  Voice voice;
  std::unique_ptr<AnalysisTap> tapStorage;  // the voice's tap, owned here, guarded by the engine lock
};

// Bytes per frame of the stream's own 16-bit PCM, the unit of its positions and lengths.
inline uint32_t BytesPerFrame(const Stream& s) { return s.channels * 2; }

// Builds a playable or decode-only stream over a decoder. [any thread] Allocates.
std::shared_ptr<Stream> MakeDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options);
// Builds a user stream: 16-bit PCM at `rate`/`channels` pulled from `proc`. [any thread] Allocates.
std::shared_ptr<Stream> MakeUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user,
                                       StreamOptions options);

// [decode worker or a priming caller; takes the source lock] Decodes ahead until the ring is full or
// `maxFrames` were written; handles pending seeks. Returns frames written. For user streams the
// callback runs here, so only engine threads call this for them. The ring's storage comes with the
// first pump (a stream's first play) and grows when the stream is made to play faster.
// `awaitsDrop`, when given, tells whether the pump stopped at a seek whose ring the audio thread has
// yet to drop; `startsPlace`, whether it wrote the first frames of a seek's new place.
uint32_t Pump(Stream& stream, uint32_t maxFrames, bool* awaitsDrop = nullptr, bool* startsPlace = nullptr);
inline constexpr uint32_t kFillRing = UINT32_MAX;  // Pump's maxFrames: until the ring is full

// [any thread] Sets (frames 0) or slides an attribute; the audio thread applies it at its next block,
// replacing a running slide. A negative volume target fades out and then stops the stream.
void RequestAttribute(Stream& stream, Attribute attribute, float value, uint64_t frames);

// [any thread; takes the source lock] Marks the source released, waits for a source call (decoding, the
// user callback) in progress, except on the thread making that call, then lets go of the decoder, its
// files and its memory at once. No source call starts afterwards.
void ReleaseSource(Stream& stream);
// [any thread] Never blocks. Lets go of a released stream's source as ReleaseSource does when no source
// call is in progress; false (nothing done) while one is, or when the stream is not released.
bool ReleaseIfIdle(Stream& stream);

// [any thread] Requests an exact seek; callers read the target back as the position at once.
void RequestSeek(Stream& stream, uint64_t frame);

// [caller threads, decode-only streams; takes the source lock] Reads up to `frames` frames of the source's
// own channel count straight from the source. Returns frames read.
uint32_t ReadDirect(Stream& stream, float* out, uint32_t frames);

// [caller threads, decode-only streams] Reads interleaved 16-bit PCM of the source's own channel count into
// `out`, which may be at any address (callers hand over bytes).
uint32_t ReadDirectPcm(Stream& stream, void* out, uint32_t frames);

}  // namespace engine
