// Lengths and positions: the heard position, seeks and the conversions between bytes and seconds.
#include <cmath>

#include "engine/core/engine.h"

namespace engine {

Error Engine::Length(uint32_t handle, uint64_t* bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->hasLength) return Error::NotAvail;
  *bytes = s->lengthFrames * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::Position(uint32_t handle, uint64_t* bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  uint64_t frames;
  if (s->options.decodeOnly) {
    std::lock_guard lock(s->source.mutex);
    if (!s->voice.seek.Untaken(&frames)) frames = s->source.decodedFrames;
  } else if (s->voice.seek.NotYetPlayed(&frames)) {
    // a seek not yet reached by the audio thread: its target
  } else {
    const PlayedPoint played = s->voice.position.Read();
    // A paused or stopped stream stands where the mixer left it.
    frames = played.HeardAt(HeardClock(), s->voice.transport.Current() == Run::Playing);
  }
  *bytes = frames * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::SetPosition(uint32_t handle, uint64_t bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (s->source.proc) return Error::NotFile;  // a callback has no place to seek to
  const uint64_t frame = bytes / BytesPerFrame(*s);
  if (frame > s->lengthFrames) return Error::Position;
  {
    // What is due plays at the old place: the seek takes effect from now on.
    std::lock_guard lock(mutex_);
    outputs_.CatchUp();
  }
  RequestSeek(*s, frame);
  s->voice.status.Clear();
  s->voice.refill.Ask();  // the worker that takes the seek has the ring dropped at once
  return Error::Ok;
}

Error Engine::BytesToSeconds(uint32_t handle, uint64_t bytes, double* seconds) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  *seconds = static_cast<double>(bytes / BytesPerFrame(*s)) / s->rate;
  return Error::Ok;
}

Error Engine::SecondsToBytes(uint32_t handle, double seconds, uint64_t* bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!(seconds >= 0) || seconds > 1e12) return Error::IllParam;
  // A hair of slack so that a value from BytesToSeconds converts back to the same frame.
  const uint64_t frames = static_cast<uint64_t>(std::floor(seconds * s->rate + 1e-6));
  *bytes = frames * BytesPerFrame(*s);
  return Error::Ok;
}

}  // namespace engine
