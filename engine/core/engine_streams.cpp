// Creating, finding and freeing streams: the handle registry and the mixer's list of voices.
#include <algorithm>
#include <thread>

#include "engine/core/engine.h"

namespace engine {

void Engine::PostOrWait(bool add, Voice* voice, uint64_t* seq) {
  // Before an output's device opens no render drains the queue: the commands are applied here, so that
  // streams made and freed before the first play neither fill it nor wait in the graveyard.
  if (!outputs_.Renders()) {
    while ((*seq = add ? mixer_.PostAdd(voice) : mixer_.PostRemove(voice)) == 0) mixer_.ProcessCommands();
    mixer_.ProcessCommands();
    return;
  }
  // The audio thread drains the queue every render; a full queue only delays this caller.
  while ((*seq = add ? mixer_.PostAdd(voice) : mixer_.PostRemove(voice)) == 0) {
    outputs_.Kick();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Nothing sounds by these commands alone, and waking the audio thread for one would cost a song start a
  // wake-up of its own: an arrival waits for the render that the stream's play kicks, and a departure
  // for the next render that comes anyway (an idle output renders for it, so that the stream goes).
  if (!add) outputs_.Nudge();
}

Error Engine::Register(std::shared_ptr<Stream> stream, uint32_t* handle) {
  std::lock_guard lock(mutex_);
  if (!running_) return Error::Init;
  if (!stream->options.decodeOnly && playable_.size() >= Mixer::kMaxVoices) return Error::Mem;
  const uint32_t h = handles_.Insert(stream);
  if (h == 0) return Error::Mem;
  stream->handle = h;
  stream->voice.owner = h;
  if (!stream->options.decodeOnly) {
    // Asks at half a ring: the decode worker's wake-ups stay rare, and the half left covers its latency.
    stream->voice.refill.SetDoorbell(&doorbell_);
    stream->engineRate = rate_.load();
    if (stream->rate != rate_.load()) SincFilterBank::Shared();  // it resamples from its first block
    uint64_t seq;
    PostOrWait(true, &stream->voice, &seq);
    playable_.push_back(stream);
    AddDecodeWorkerIfNeeded();
  }
  *handle = h;
  return Error::Ok;
}

Error Engine::CreateFileStream(const MediaSource& source, StreamOptions options, uint32_t* handle) {
  CodecSet codecs;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return Error::Init;
    codecs = codecs_;
    // The output gets ready while the song opens: its audio thread's wake-up then overlaps the opening
    // instead of following the play.
    if (!options.decodeOnly) outputs_.Anticipate();
  }
  OpenResult opened = OpenDecoder(source, codecs);
  if (!opened.decoder) return opened.error == Error::Ok ? Error::Unknown : opened.error;
  const Codec codec = opened.decoder->Format().codec;
  const bool pcm = codec == Codec::Wav || codec == Codec::Aiff;
  return CreateDecoderStream(std::move(opened.decoder), options, handle, pcm && source.memory != nullptr);
}

Error Engine::CreateDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options, uint32_t* handle,
                                  bool quickSource) {
  const AudioFormat& f = decoder->Format();
  if (f.rate == 0 || f.channels == 0) return Error::Format;
  std::shared_ptr<Stream> stream = MakeDecoderStream(std::move(decoder), options);
  stream->quickSource = quickSource;
  return Register(std::move(stream), handle);
}

Error Engine::CreateUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user,
                               StreamOptions options, uint32_t* handle) {
  if (rate == 0 || rate > kMaxRateHz || channels == 0 || channels > 32 || !proc) return Error::IllParam;
  return Register(MakeUserStream(rate, channels, proc, user, options), handle);
}

std::shared_ptr<Stream> Engine::FreeLocked(uint32_t handle) {
  std::shared_ptr<Stream> s = handles_.Remove(handle);
  if (!s) return nullptr;
  s->voice.transport.Set(Run::Stopped);
  s->source.released.store(true, std::memory_order_release);
  draining_.push_back(s);
  if (s->options.decodeOnly) return s;
  auto it = std::find(playable_.begin(), playable_.end(), s);
  if (it != playable_.end()) {
    *it = std::move(playable_.back());
    playable_.pop_back();
  }
  uint64_t seq;
  PostOrWait(false, &s->voice, &seq);
  graveyard_.push_back({seq, s});
  return s;
}

Error Engine::FreeStream(uint32_t handle) {
  std::shared_ptr<Stream> s;
  Error result = Error::Ok;
  {
    std::lock_guard lock(mutex_);
    s = FreeLocked(handle);
    if (!s) {
      // Already let go of by another free (BASS_Free, a racing free, its own end): still an invalid
      // handle, but the caller may free the source on return, so this free waits for it too.
      result = Error::Handle;
      auto it = std::find_if(draining_.begin(), draining_.end(),
                             [handle](const std::shared_ptr<Stream>& d) { return d->handle == handle; });
      if (it == draining_.end()) return result;
      s = *it;
    }
  }
  // Outside the lock: a callback in progress may itself be calling into the engine. The decoder, its
  // files and its memory go here, whether the stream played or not; the rest of a playable stream (its
  // ring) once the audio thread has let go of it.
  ReleaseSource(*s);
  std::vector<std::shared_ptr<Stream>> dead;  // destroyed after the lock is let go of
  std::lock_guard lock(mutex_);
  DropDrainedLocked();
  BuryLocked(mixer_.ProcessedSeq(), &dead);
  return result;
}

void Engine::DropDrainedLocked() {
  std::erase_if(draining_, [](const std::shared_ptr<Stream>& s) { return ReleaseIfIdle(*s); });
}

std::shared_ptr<Stream> Engine::Find(uint32_t handle) {
  std::lock_guard lock(mutex_);
  return handles_.Find(handle);
}

}  // namespace engine
