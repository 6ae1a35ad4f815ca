// What callers read out of a stream besides levels and spectra: decode-only PCM, tags, the mixed count.
#include "engine/core/engine.h"

namespace engine {

Error Engine::ReadPcm(uint32_t handle, void* buffer, uint32_t bytes, uint32_t* got) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->options.decodeOnly) return Error::NotAvail;
  // Rounds down to whole frames: 10 bytes of 16-bit stereo ask for 2 frames, and 8 bytes are
  // reported.
  const uint32_t frames = bytes / BytesPerFrame(*s);
  const uint32_t read = ReadDirectPcm(*s, buffer, frames);
  // A request too small for one frame also reads 0, but returns Ok with no bytes rather than
  // marking the stream ended.
  if (read == 0 && frames > 0) {
    s->voice.status.SetEnded();
    return Error::Ended;
  }
  *got = read * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::Tags(uint32_t handle, TagSet* tags) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->hasTags) return Error::NotAvail;
  *tags = s->tags;
  return Error::Ok;
}

Error Engine::MixedFrames(uint32_t handle, uint64_t* frames) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  *frames = s->voice.mixedFrames.load(std::memory_order_relaxed);
  return Error::Ok;
}

void Engine::CatchUpMix() {
  // The mutex is not recursive, so callers such as EnsureTap must have let go of it first.
  std::lock_guard lock(mutex_);
  if (running_) outputs_.CatchUp();
}

}  // namespace engine
