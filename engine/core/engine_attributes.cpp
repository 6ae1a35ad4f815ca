// Attributes (playback rate, volume, pan): their checks, and their way to the audio thread.
#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"

namespace engine {

Error Engine::GetAttribute(uint32_t handle, Attribute attribute, float* value) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  *value = s->voice.attributes.Current(attribute);
  return Error::Ok;
}

Error Engine::SlideAttribute(uint32_t handle, Attribute attribute, float value, uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Stream> s = handles_.Find(handle);
  if (!s) return Error::Handle;
  if (!std::isfinite(value)) return Error::IllParam;
  switch (attribute) {
    case Attribute::Freq:
      // Past the mixer's largest step the stream would play slower than asked while reporting the rate
      // it was given: refuse it instead.
      if (value < 0 || value > static_cast<float>(kMaxRateHz) || value > Mixer::kMaxStep * rate_.load())
        return Error::IllParam;
      if (value == 0) value = static_cast<float>(s->rate);
      break;
    case Attribute::Vol:
      if (value < 0 && milliseconds == 0) return Error::IllParam;
      value = std::min(value, kMaxVolume);
      break;
    case Attribute::Pan:
      if (value < -1 || value > 1) return Error::IllParam;
      break;
  }
  const uint64_t frames = uint64_t{milliseconds} * rate_ / 1000;
  if (s->options.decodeOnly) {  // nothing renders it: the target applies at once
    s->voice.attributes.Publish(attribute, std::max(value, 0.0f));
    return Error::Ok;
  }
  // A rate other than the engine's resamples from the next block on (a slide already on its way).
  if (attribute == Attribute::Freq && static_cast<double>(value) != rate_.load()) SincFilterBank::Shared();
  // Taken from now on, rather than from the output's last render or at its next.
  const bool playing = s->voice.transport.Current() == Run::Playing;
  if (playing) outputs_.CatchUp();
  RequestAttribute(*s, attribute, value, frames);
  if (playing) outputs_.Kick();
  return Error::Ok;
}

Error Engine::SetAttribute(uint32_t handle, Attribute attribute, float value) {
  return SlideAttribute(handle, attribute, value, 0);
}

}  // namespace engine
