// OpenDecoder on a memory image, then a bounded decode (float and 16-bit reads in turn) and a seek: whatever
// the bytes, it must fail with a code or decode to an end, without touching memory outside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decode/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::MediaSource source;
  source.memory = data;
  source.size = size;
  engine::OpenResult opened = engine::OpenDecoder(source, engine::CodecSet{true, true});
  if (!opened.decoder) {
    if (opened.error == engine::Error::Ok) __builtin_trap();  // a failure always names its code
    return 0;
  }
  engine::Decoder& decoder = *opened.decoder;
  const engine::AudioFormat& format = decoder.Format();
  if (format.rate == 0 || format.channels == 0 || format.channels > 255) __builtin_trap();
  std::vector<float> buffer(1024 * format.channels);
  std::vector<int16_t> words(1024 * format.channels);
  // Both kinds of read in turn, as a caller may switch between them.
  const auto read = [&](int i) {
    return i % 3 == 2 ? decoder.ReadPcm16(words.data(), 1024) : decoder.Read(buffer.data(), 1024);
  };
  for (int i = 0; i < 64 && read(i) > 0; ++i) {
  }
  if (decoder.Seek(format.frames / 3)) {
    for (int i = 0; i < 8 && read(i + 2) > 0; ++i) {
    }
  }
  return 0;
}
