// When the engine's player first hands SDL sound. SDL_mixer's player is timed at its post-mix hook, the
// callback that hands SDL its first sound; the engine's heard position comes the device's latency after
// that (what it tells a listener), so on SDL the engine is timed at the same callback. The engine's SDL
// part resolves SDL_OpenAudioDevice to this program's, which wraps the engine's callback in one that
// notes the moment and calls SDL's own. The program does not link SDL: it is found where the part
// loaded it.
#include "bench/players/sdl_handoff.h"

#include <SDL2/SDL_audio.h>
#include <dlfcn.h>

#include <atomic>

#include "bench/players/player_report.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<int64_t> firstSoundNs{0};
SDL_AudioCallback engineCallback = nullptr;  // set before SDL's thread starts, read on it only

// [SDL's audio thread]
void NoteFirstSound(void* userdata, Uint8* stream, int length) {
  engineCallback(userdata, stream, length);
  if (firstSoundNs.load(std::memory_order_relaxed) != 0) return;
  for (int i = 0; i < length; ++i) {
    if (stream[i] != 0) {
      firstSoundNs.store(player::MonotonicNs(), std::memory_order_release);
      return;
    }
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SDL_AudioDeviceID SDL_OpenAudioDevice(
    const char* device, int capture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int changes) {
  using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  const auto real = sdl ? reinterpret_cast<Open>(dlsym(sdl, "SDL_OpenAudioDevice")) : nullptr;
  if (sdl) dlclose(sdl);  // the part holds SDL loaded
  if (!real) return 0;
  if (!watching.load(std::memory_order_relaxed) || desired == nullptr || desired->callback == nullptr)
    return real(device, capture, desired, obtained, changes);
  SDL_AudioSpec wrapped = *desired;
  engineCallback = desired->callback;
  wrapped.callback = NoteFirstSound;
  return real(device, capture, &wrapped, obtained, changes);
}

namespace player {

void WatchSdlHandoff() { watching.store(true, std::memory_order_relaxed); }

int64_t FirstSoundHandedToSdl() { return firstSoundNs.load(std::memory_order_acquire); }

}  // namespace player
