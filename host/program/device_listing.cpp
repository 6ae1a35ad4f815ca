#include "host/program/device_listing.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

namespace player {

int ListOutputDevices() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "no sound system: %s\n", SDL_GetError());
    return 1;
  }
  std::string defaultName;
  char* name = nullptr;
  SDL_AudioSpec spec;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
    defaultName = name;
    SDL_free(name);
  }
  const int count = SDL_GetNumAudioDevices(0);
  std::printf("sound output devices (%s):\n", SDL_GetCurrentAudioDriver());
  for (int i = 0; i < count; ++i) {
    const char* device = SDL_GetAudioDeviceName(i, 0);
    if (!device) continue;
    std::printf("  %s%s\n", device, device == defaultName ? "   (default)" : "");
  }
  if (count <= 0) std::printf("  none\n");
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return count > 0 ? 0 : 1;
}

}  // namespace player
