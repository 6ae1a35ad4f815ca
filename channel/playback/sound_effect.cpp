// One-shot sound effects from memory, with scaled volume and playback speed.
#include <cmath>
#include <cstdint>

#include "channel/Zop_BASS.h"
#include "channel/entry/error_report.h"

namespace {

// The attributes keep only their whole part before they are scaled. Values with no 32-bit whole part
// (NaN, out of range) give the processor's "indefinite integer", as a plain conversion does on x86.
int32_t WholePart(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// An attribute that cannot be read counts as 0.
float ReadAttribute(HSTREAM stream, uint32_t attribute) {
  float value = 0.0f;
  BASS_ChannelGetAttribute(stream, attribute, &value);
  return value;
}

float Scaled(uint32_t whole, float factor) {
  return static_cast<float>(static_cast<double>(whole) * static_cast<double>(factor));
}

}  // namespace

void Zop_BASS::PlayBuffer_SoundEffect(void* data, uint32_t length, float volumeFactor, float speedFactor) {
  // Starting the engine ends every stream of the process, so it happens only when this channel never got
  // it going; whether the start worked is left to the stream creation to find out.
  if (!initialized) Initialize();

  // The library frees the effect's stream once it has played to its end; nobody keeps the handle.
  const HSTREAM effect = BASS_StreamCreateFile(1, data, 0, uint64_t{length}, BASS_STREAM_AUTOFREE);
  if (effect == 0) {
    StatusLog()("failed to play sound effect buffer");
    zop::ReportErrorCode(ErrorLog());
    return;
  }

  const uint32_t frequency = static_cast<uint32_t>(WholePart(ReadAttribute(effect, BASS_ATTRIB_FREQ)));
  const uint32_t volume = static_cast<uint32_t>(WholePart(ReadAttribute(effect, BASS_ATTRIB_VOL)));
  const int32_t pan = WholePart(ReadAttribute(effect, BASS_ATTRIB_PAN));

  BASS_ChannelSetAttribute(effect, BASS_ATTRIB_FREQ, Scaled(frequency, speedFactor));
  BASS_ChannelSetAttribute(effect, BASS_ATTRIB_VOL, Scaled(volume, volumeFactor));
  BASS_ChannelSetAttribute(effect, BASS_ATTRIB_PAN, static_cast<float>(pan));

  if (!BASS_ChannelPlay(effect, 1)) {
    ErrorLog()("failed BASS_ChannelPlay for buffered sound effect, error:");
    zop::ReportErrorCode(ErrorLog());
  }
}
