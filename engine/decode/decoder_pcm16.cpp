// The 16-bit read of decoders whose samples come as float, a block at a time through the one conversion
// that every other 16-bit output of the engine goes through.
#include <algorithm>

#include "engine/decode/decoder.h"
#include "engine/decode/sample_convert.h"

namespace engine {

size_t Decoder::ReadPcm16(int16_t* out, size_t frames) {
  // A whole packet of the usual stereo codecs (Opus 960 frames, WMA 2048) in one block: the library then
  // hands it over in one call, not split over several.
  constexpr size_t kSamples = 4096;
  float block[kSamples];
  const size_t channels = Format().channels;
  if (channels == 0 || channels > kSamples) return 0;
  const size_t per = kSamples / channels;
  size_t done = 0;
  while (done < frames) {
    const size_t got = Read(block, std::min(per, frames - done));
    if (got == 0) break;
    decode::ConvertFloatToPcm16(block, got * channels, out + done * channels);
    done += got;
  }
  return done;
}

}  // namespace engine
