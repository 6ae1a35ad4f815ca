// The engine library that the channel module loaded, for what the channel has no operation for. This is
// the program's one way to the engine: every call it makes past the channel is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace player::engine {

// [main thread] The outcome of the engine's last call on this thread; 0 when the engine is not loaded.
int32_t LastError();

// [any thread] The engine's words for an error code followed by its number, "... (error 2)".
std::string ErrorText(int32_t code);

// [main thread] Why a CD drive is not ready, as the engine knows it; empty when it knows nothing. Raw text:
// it names the files of a sheet, which may hold anything.
std::string CdProblem(uint32_t drive);

struct OutputFault {
  int32_t code = 0;  // 0: the output has not failed
  std::string text;  // what failed and why, e.g. "writing /tmp/a.wav: No space left on device"
};
// [main thread] The last output failure of this process (a capture that could not be written, a device
// that went away), cleared by reading it.
OutputFault TakeOutputFault();

// A song in memory opened for decoding only (never played or decoded), to ask the engine about it.
class SongProbe {
 public:
  // [main thread] `data` must outlive the probe.
  SongProbe(const void* data, size_t size);
  ~SongProbe();
  SongProbe(const SongProbe&) = delete;
  SongProbe& operator=(const SongProbe&) = delete;

  // [main thread] Its sample rate; 0 when the engine cannot open it or is not loaded.
  double Rate() const;
  // [main thread] Whether the engine takes `rate` Hz as its playback rate.
  bool TakesRate(float rate) const;

 private:
  uint32_t handle_ = 0;
};

// [main thread] The name of the program's stream on the sound server (as its mixer shows it), taken when
// the engine opens the device: at its first start. Nothing when the engine cannot name it.
void NameSoundServerStream(const std::string& name);

// [main thread] Sets a stream's volume at once, without the channel's slide.
void SetVolumeNow(uint32_t stream, float volume);

}  // namespace player::engine
