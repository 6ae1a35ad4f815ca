// A stream's source read by whoever holds its lock: pumped ahead into the voice's ring for playable
// streams, read straight into the caller's buffer for decode-only ones.
#include <algorithm>
#include <cstring>

#include "engine/core/source_call.h"
#include "engine/core/stream.h"
#include "engine/output/render_source.h"

namespace engine {
namespace {

constexpr uint32_t kChunkFrames = 2048;

// A ring holds a number of the mixer's largest blocks (a system output's device buffer) at the
// speed the stream plays or has been asked to slide to, so that the half left when it asks covers the
// decode worker's latency and a block at the top speed never drains it in one go. A source that
// decodes or reads a file may keep the worker for a while (a disk read, a slow callback), and each wake-up
// of the worker costs about as much as decoding a tenth of a second and finds the decoder's tables gone
// from the cache: sixty-four blocks, ~1.5 s at its own rate, refilled in halves a little more than once
// a second. PCM in memory refills with a copy: eight blocks, ~186 ms, since many streams of one sound in
// memory playing at once are what this memory is multiplied by (they run low together, and one wake-up
// serves them all).
constexpr uint32_t kBlockFrames = kDeviceBufferFrames;
constexpr uint32_t kSlowSourceBlocks = 64, kQuickSourceBlocks = 8;
constexpr uint32_t kMaxRingFrames = 131072;

uint32_t RingFramesFor(const Stream& s) {
  const AttributeMailbox& at = s.voice.attributes;
  const float freq = std::max(at.Current(Attribute::Freq), at.Posted(Attribute::Freq));
  const double step = std::max(1.0, static_cast<double>(freq) / s.engineRate);
  const uint32_t least = (s.quickSource ? kQuickSourceBlocks : kSlowSourceBlocks) * kBlockFrames;
  return static_cast<uint32_t>(std::min<double>(kMaxRingFrames, least * step));
}

void Downmix(const float* in, uint32_t inChannels, float* out, uint32_t outChannels, uint32_t frames) {
  if (inChannels == outChannels) {
    std::memcpy(out, in, sizeof(float) * frames * inChannels);
    return;
  }
  // More than two channels: even-numbered ones go left, odd ones right, each side averaged.
  const uint32_t leftCount = (inChannels + 1) / 2;
  const uint32_t rightCount = inChannels / 2;
  for (uint32_t f = 0; f < frames; ++f) {
    const float* frame = in + size_t{f} * inChannels;
    float l = 0, r = 0;
    for (uint32_t c = 0; c < inChannels; c += 2) l += frame[c];
    for (uint32_t c = 1; c < inChannels; c += 2) r += frame[c];
    out[size_t{f} * 2] = l / static_cast<float>(leftCount);
    out[size_t{f} * 2 + 1] = r / static_cast<float>(rightCount);
  }
}

// Reads up to `frames` source frames (the source's own channel count) into `out`.
uint32_t ReadSource(Stream& s, float* out, uint32_t frames, bool* ended) {
  StreamSource& src = s.source;
  *ended = false;
  if (src.decoder) {
    const size_t got = src.decoder->Read(out, frames);
    if (got == 0) *ended = true;
    return static_cast<uint32_t>(got);
  }
  const size_t samples = size_t{frames} * s.channels;
  if (src.pcm.size() < samples) src.pcm.resize(samples);
  const uint32_t bytesAsked = static_cast<uint32_t>(samples * 2);
  const uint32_t result = src.proc(s.handle, src.pcm.data(), bytesAsked, src.user);
  *ended = (result & kUserProcEnd) != 0;
  const uint32_t bytes = std::min(result & ~kUserProcEnd, bytesAsked);
  const uint32_t got = bytes / (2 * s.channels);
  for (size_t i = 0; i < size_t{got} * s.channels; ++i) out[i] = FromPcm16(src.pcm[i]);
  return got;
}

// [source lock held] A decode-only stream's seek asked for since the last read, handed to the decoder;
// a seek the decoder refuses ends the stream there.
void TakeDirectSeek(Stream& s) {
  StreamSource& src = s.source;
  if (uint64_t target = 0; s.voice.seek.Take(&target, /*flush=*/false)) {
    src.decodedFrames = target;
    src.ended = src.decoder && !src.decoder->Seek(target);
  }
}

thread_local const Stream* inSourceCall = nullptr;  // the stream whose source this thread is reading

}  // namespace

bool InSourceCall(const Stream& s) { return inSourceCall == &s; }
SourceCall::SourceCall(const Stream& s) { inSourceCall = &s; }
SourceCall::~SourceCall() { inSourceCall = nullptr; }

uint32_t Pump(Stream& s, uint32_t maxFrames, bool* awaitsDrop, bool* startsPlace) {
  StreamSource& src = s.source;
  Voice& v = s.voice;
  std::lock_guard lock(src.mutex);
  if (src.released.load(std::memory_order_acquire)) return 0;
  const SourceCall mark(s);
  if (uint64_t target = 0; v.seek.Take(&target, /*flush=*/true)) {
    v.SetSourceDone(false);
    src.ended = src.decoder && !src.decoder->Seek(target);
    src.placeMoved = true;
  }
  if (!v.seek.WriteAllowed()) {  // the ring still holds the place before the seek
    if (awaitsDrop) *awaitsDrop = true;
    return 0;
  }
  if (src.ended) {
    v.SetSourceDone(true);
    return 0;
  }
  v.ring.Reserve(RingFramesFor(s));
  uint32_t written = 0;
  while (!src.ended && written < maxFrames) {
    uint32_t room = 0;
    float* region = v.ring.WriteRegion(&room);
    room = std::min(room, maxFrames - written);
    // A decoder writing straight into the ring gets all the room there is, so that its own blocks (a
    // FLAC frame of 4096) land there whole instead of in its leftover buffer and then a copy. What goes
    // through a buffer of the stream's own (a downmix, a user callback's 16-bit PCM) goes in chunks.
    if (s.channels != v.channels || src.proc) room = std::min(room, kChunkFrames);
    if (room == 0) break;
    bool ended = false;
    uint32_t got;
    if (s.channels == v.channels) {
      got = ReadSource(s, region, room, &ended);
    } else {
      if (src.scratch.empty()) src.scratch.resize(size_t{kChunkFrames} * s.channels);  // at the first decode
      got = ReadSource(s, src.scratch.data(), room, &ended);
      Downmix(src.scratch.data(), s.channels, region, v.channels, got);
    }
    v.ring.Commit(got);
    written += got;
    if (ended) {
      src.ended = true;
      v.SetSourceDone(true);
    }
    // One callback per pass for user streams: a slow callback must not hold the decode worker for a
    // whole ring's worth of calls while other streams wait.
    if (got == 0 || src.proc) break;
  }
  if (written > 0 && src.placeMoved) {
    src.placeMoved = false;
    if (startsPlace) *startsPlace = true;
  }
  return written;
}

uint32_t ReadDirect(Stream& s, float* out, uint32_t frames) {
  StreamSource& src = s.source;
  std::lock_guard lock(src.mutex);
  if (src.released.load(std::memory_order_acquire)) return 0;
  const SourceCall mark(s);
  TakeDirectSeek(s);
  uint32_t done = 0;
  while (!src.ended && done < frames) {
    bool ended = false;
    const uint32_t got = ReadSource(s, out + size_t{done} * s.channels, frames - done, &ended);
    done += got;
    if (ended) src.ended = true;
    if (got == 0) break;
  }
  src.decodedFrames += done;
  return done;
}

uint32_t ReadDirectPcm(Stream& s, void* out, uint32_t frames) {
  StreamSource& src = s.source;
  std::lock_guard lock(src.mutex);
  if (src.released.load(std::memory_order_acquire)) return 0;
  const SourceCall mark(s);
  // Straight into the caller's buffer when it holds 16-bit samples where they belong; a buffer at an odd
  // address goes through the stream's own, as the source writes samples, not bytes.
  const bool aligned = reinterpret_cast<uintptr_t>(out) % alignof(int16_t) == 0;
  const size_t samples = size_t{frames} * s.channels;
  if (!aligned && src.pcm.size() < samples) src.pcm.resize(samples);
  int16_t* target = aligned ? static_cast<int16_t*>(out) : src.pcm.data();
  uint32_t done = 0;
  if (src.proc) {
    // The callback writes 16-bit PCM, which is what the caller asks for: one call for the whole read, so
    // that a callback that waits for its data waits once per read.
    if (src.ended) return 0;
    const uint32_t bytesAsked = frames * s.channels * 2;
    const uint32_t result = src.proc(s.handle, target, bytesAsked, src.user);
    if (result & kUserProcEnd) src.ended = true;
    done = std::min(result & ~kUserProcEnd, bytesAsked) / (2 * s.channels);
  } else {
    // Straight from the decoder in 16-bit, so that a 16-bit source never goes through float here.
    TakeDirectSeek(s);
    while (!src.ended && done < frames) {
      const size_t got = src.decoder->ReadPcm16(target + size_t{done} * s.channels, frames - done);
      if (got == 0) src.ended = true;
      done += static_cast<uint32_t>(got);
    }
  }
  if (!aligned) std::memcpy(out, src.pcm.data(), size_t{done} * s.channels * 2);
  src.decodedFrames += done;
  return done;
}

}  // namespace engine
