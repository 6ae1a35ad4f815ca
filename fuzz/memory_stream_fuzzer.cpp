// The audio library's C path over a memory image, as a caller uses it: open a decode-only stream, read
// its length, decode, seek, take a level and a spectrum and format its tags. Whatever the bytes, every
// call must fail with a code or succeed with values in range, without touching memory outside the image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_library.h"
#include "tags_library.h"

namespace {

// One engine for the whole run (as one process holds one), started on the silent device with both
// add-ons, so that every container is reached.
bool StartEngine() {
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) return false;
  BASS_PluginLoad("bassflac.dll", 0);
  BASS_PluginLoad("basswma.dll", 0);
  return true;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngine();
  Check(started);
  const HSTREAM stream = BASS_StreamCreateFile(1, data, 0, size, BASS_STREAM_DECODE);
  if (stream == 0) {
    Check(BASS_ErrorGetCode() != BASS_OK);  // a failure always names its code
    return 0;
  }
  const uint64_t length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  Check(length != ~uint64_t{0});
  const double seconds = BASS_ChannelBytes2Seconds(stream, length);
  Check(seconds >= 0 && std::isfinite(seconds));

  std::vector<uint8_t> pcm(16384);
  for (int i = 0; i < 16; ++i) {
    const uint32_t got = BASS_ChannelGetData(stream, pcm.data(), static_cast<uint32_t>(pcm.size()));
    if (got == ~uint32_t{0}) break;
    Check(got <= pcm.size());
  }
  if (BASS_ChannelSetPosition(stream, length / 3 / 4 * 4, BASS_POS_BYTE))
    BASS_ChannelGetData(stream, pcm.data(), static_cast<uint32_t>(pcm.size()));

  const uint32_t level = BASS_ChannelGetLevel(stream);
  if (level != ~uint32_t{0}) Check((level & 0xFFFF) <= 32768 && (level >> 16) <= 32768);
  float fft[512];
  if (BASS_ChannelGetData(stream, fft, BASS_DATA_FFT1024) != ~uint32_t{0}) {
    for (float magnitude : fft) Check(!(magnitude < 0));  // non-finite float samples may give NaN
  }
  const char* text = TAGS_Read(stream, "%IFV2(%ARTI,%ARTI,?) - %TITL [%ALBM %YEAR %TRCK %GNRE %CMNT]");
  if (text) Check(std::strlen(text) < (size_t{1} << 24));

  Check(BASS_StreamFree(stream) != 0);
  return 0;
}
