#include "engine/core/stream.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/sinc_filter_bank.h"

namespace engine {
namespace {

constexpr uint32_t kChunkFrames = 2048;

// A ring holds a number of the mixer's largest blocks (an SDL device buffer of 1024 frames) at the
// speed the stream plays or has been asked to slide to, so that the half left when it asks covers the
// decode worker's latency and a block at the top speed never drains it in one go. A source that
// decodes or reads a file may keep the worker for a while (a disk read, a slow callback): sixteen blocks,
// ~370 ms at its own rate, and half as many refills. PCM in memory refills with a copy: eight blocks,
// ~186 ms, since many streams of one sound in memory playing at once are what this memory is multiplied
// by.
constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kSlowSourceBlocks = 16, kQuickSourceBlocks = 8;
constexpr uint32_t kMaxRingFrames = 32768;

uint32_t RingFramesFor(const Stream& s) {
  const float freq = std::max(s.attributes.Current(Attribute::Freq), s.attributes.Posted(Attribute::Freq));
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
  *ended = false;
  if (s.decoder) {
    const size_t got = s.decoder->Read(out, frames);
    if (got == 0) *ended = true;
    return static_cast<uint32_t>(got);
  }
  const size_t samples = size_t{frames} * s.channels;
  if (s.pcm.size() < samples) s.pcm.resize(samples);
  const uint32_t bytesAsked = static_cast<uint32_t>(samples * 2);
  const uint32_t result = s.proc(s.handle, s.pcm.data(), bytesAsked, s.user);
  *ended = (result & kUserProcEnd) != 0;
  const uint32_t bytes = std::min(result & ~kUserProcEnd, bytesAsked);
  const uint32_t got = bytes / (2 * s.channels);
  for (size_t i = 0; i < size_t{got} * s.channels; ++i) out[i] = FromPcm16(s.pcm[i]);
  return got;
}

std::shared_ptr<Stream> Finish(std::shared_ptr<Stream> s) {
  s->mixChannels = s->channels >= 2 ? 2 : 1;
  const PerAttribute<float> initial = [&] {
    PerAttribute<float> values;
    values[Attribute::Freq] = static_cast<float>(s->rate);
    values[Attribute::Vol] = 1.0f;
    values[Attribute::Pan] = 0.0f;
    return values;
  }();
  for (Attribute a : kAttributes) {
    s->attributes.Publish(a, initial[a]);
    s->audio.slides[a].value = initial[a];
  }
  // The resampler looks back half its longest filter from the frame being mixed. The storage waits
  // for the first play: streams opened and never played cost none.
  if (!s->options.decodeOnly) s->ring.Configure(s->mixChannels, SincFilterBank::kMaxTaps / 2);
  return s;
}

thread_local const Stream* readingSource = nullptr;  // the stream whose source this thread is reading

struct ReadingSource {
  explicit ReadingSource(const Stream& s) { readingSource = &s; }
  ~ReadingSource() { readingSource = nullptr; }
};

}  // namespace

void WaitForSourceIdle(Stream& s) {
  if (readingSource == &s) return;  // freed from inside its own callback
  std::lock_guard lock(s.sourceMutex);
}

bool SourceIdleForGood(Stream& s) {
  if (!s.released.load(std::memory_order_acquire) || !s.sourceMutex.try_lock()) return false;
  s.sourceMutex.unlock();
  return true;
}

std::shared_ptr<Stream> MakeDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options) {
  auto s = std::make_shared<Stream>();
  const AudioFormat& f = decoder->Format();
  s->options = options;
  s->rate = f.rate;
  s->channels = f.channels;
  s->hasLength = true;
  s->lengthFrames = f.frames;
  s->tags = decoder->Tags();
  const TagSet& t = s->tags;
  s->hasTags = !t.Empty();
  s->decoder = std::move(decoder);
  return Finish(std::move(s));
}

std::shared_ptr<Stream> MakeUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user,
                                       StreamOptions options) {
  auto s = std::make_shared<Stream>();
  s->options = options;
  s->rate = rate;
  s->channels = channels;
  s->proc = proc;
  s->user = user;
  return Finish(std::move(s));
}

void RequestAttribute(Stream& s, Attribute attribute, float value, uint64_t frames) {
  s.attributes.Post(attribute, {value, frames});
}

void RequestSeek(Stream& s, uint64_t frame) {
  s.seekTarget.store(frame, std::memory_order_relaxed);
  s.seekSerial.fetch_add(1, std::memory_order_release);
}

// [decode worker or a caller, sourceMutex held] Hands a seek requested since the last pass to the decoder; a
// seek the decoder refuses ends the stream there. False when none is pending.
namespace {
bool TakePendingSeek(Stream& s, uint64_t* target) {
  const uint32_t serial = s.seekSerial.load(std::memory_order_acquire);
  if (serial == s.sourceSeekSerial) return false;
  s.sourceSeekSerial = serial;
  *target = s.seekTarget.load(std::memory_order_relaxed);
  s.sourceEnded = s.decoder && !s.decoder->Seek(*target);
  return true;
}
}  // namespace

uint32_t Pump(Stream& s, uint32_t maxFrames) {
  std::lock_guard lock(s.sourceMutex);
  if (s.released.load(std::memory_order_acquire)) return 0;
  ReadingSource mark(s);
  if (uint64_t target = 0; TakePendingSeek(s, &target)) {
    s.eof.store(false, std::memory_order_relaxed);
    s.flushTarget.store(target, std::memory_order_relaxed);
    s.flushRequest.store(s.sourceSeekSerial, std::memory_order_release);
    s.awaitingFlush = true;
  }
  if (s.awaitingFlush) {
    if (s.flushAck.load(std::memory_order_acquire) != s.sourceSeekSerial) return 0;
    s.awaitingFlush = false;
    if (s.sourceEnded) s.eof.store(true, std::memory_order_release);
  }
  if (!s.sourceEnded) s.ring.Reserve(RingFramesFor(s));
  uint32_t written = 0;
  while (!s.sourceEnded && written < maxFrames) {
    uint32_t room = 0;
    float* region = s.ring.WriteRegion(&room);
    room = std::min(room, maxFrames - written);
    // A decoder writing straight into the ring gets all the room there is, so that its own blocks (a
    // FLAC frame of 4096) land there whole instead of in its leftover buffer and then a copy. What goes
    // through a buffer of the stream's own (a downmix, a user callback's 16-bit PCM) goes in chunks.
    if (s.channels != s.mixChannels || s.proc) room = std::min(room, kChunkFrames);
    if (room == 0) break;
    bool ended = false;
    uint32_t got;
    if (s.channels == s.mixChannels) {
      got = ReadSource(s, region, room, &ended);
    } else {
      if (s.scratch.empty()) s.scratch.resize(size_t{kChunkFrames} * s.channels);  // at the first decode
      got = ReadSource(s, s.scratch.data(), room, &ended);
      Downmix(s.scratch.data(), s.channels, region, s.mixChannels, got);
    }
    s.ring.Commit(got);
    written += got;
    if (ended) {
      s.sourceEnded = true;
      s.eof.store(true, std::memory_order_release);
    }
    // One callback per pass for user streams: a slow callback must not hold the decode worker for a
    // whole ring's worth of calls while other streams wait.
    if (got == 0 || s.proc) break;
  }
  return written;
}

uint32_t ReadDirect(Stream& s, float* out, uint32_t frames) {
  std::lock_guard lock(s.sourceMutex);
  if (s.released.load(std::memory_order_acquire)) return 0;
  ReadingSource mark(s);
  if (uint64_t target = 0; TakePendingSeek(s, &target)) s.decodedFrames = target;
  uint32_t done = 0;
  while (!s.sourceEnded && done < frames) {
    bool ended = false;
    const uint32_t got = ReadSource(s, out + size_t{done} * s.channels, frames - done, &ended);
    done += got;
    if (ended) s.sourceEnded = true;
    if (got == 0) break;
  }
  s.decodedFrames += done;
  return done;
}

uint32_t ReadDirectPcm(Stream& s, void* out, uint32_t frames) {
  auto* bytes = static_cast<uint8_t*>(out);
  if (s.proc) {
    // The callback writes 16-bit PCM, which is what the caller asks for: one call for the whole read, so
    // that a callback that waits for its data waits once per read. Straight into the caller's buffer
    // when it holds 16-bit samples where they belong; a buffer at an odd address goes through the
    // stream's own, as the callback writes samples, not bytes.
    std::lock_guard lock(s.sourceMutex);
    if (s.released.load(std::memory_order_acquire) || s.sourceEnded) return 0;
    ReadingSource mark(s);
    const uint32_t bytesAsked = frames * s.channels * 2;
    const bool aligned = reinterpret_cast<uintptr_t>(out) % alignof(int16_t) == 0;
    if (!aligned && s.pcm.size() < bytesAsked / 2) s.pcm.resize(bytesAsked / 2);
    const uint32_t result = s.proc(s.handle, aligned ? out : s.pcm.data(), bytesAsked, s.user);
    if (result & kUserProcEnd) s.sourceEnded = true;
    const uint32_t got = std::min(result & ~kUserProcEnd, bytesAsked) / (2 * s.channels);
    if (!aligned) std::memcpy(out, s.pcm.data(), size_t{got} * 2 * s.channels);
    s.decodedFrames += got;
    return got;
  }
  if (s.decoder) {
    // Straight from the decoder in 16-bit, so that a 16-bit source never goes through float here; a
    // buffer at an odd address goes through the stream's own.
    std::lock_guard lock(s.sourceMutex);
    if (s.released.load(std::memory_order_acquire)) return 0;
    ReadingSource mark(s);
    if (uint64_t target = 0; TakePendingSeek(s, &target)) s.decodedFrames = target;
    const bool aligned = reinterpret_cast<uintptr_t>(out) % alignof(int16_t) == 0;
    const size_t samples = size_t{frames} * s.channels;
    if (!aligned && s.pcm.size() < samples) s.pcm.resize(samples);
    int16_t* target = aligned ? static_cast<int16_t*>(out) : s.pcm.data();
    uint32_t done = 0;
    while (!s.sourceEnded && done < frames) {
      const size_t got = s.decoder->ReadPcm16(target + size_t{done} * s.channels, frames - done);
      if (got == 0) s.sourceEnded = true;
      done += static_cast<uint32_t>(got);
    }
    if (!aligned) std::memcpy(out, s.pcm.data(), size_t{done} * s.channels * 2);
    s.decodedFrames += done;
    return done;
  }
  uint32_t done = 0;
  float buffer[1024];
  const uint32_t per = std::max<uint32_t>(1, 1024 / s.channels);
  while (done < frames) {
    const uint32_t want = std::min(per, frames - done);
    const uint32_t got = ReadDirect(s, buffer, want);
    for (size_t i = 0; i < size_t{got} * s.channels; ++i) {
      const int16_t sample = ToPcm16(buffer[i]);
      std::memcpy(bytes + (size_t{done} * s.channels + i) * 2, &sample, 2);  // any address
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace engine
