/*
 * Asks SDL for the output devices under its current audio driver and prints them, adding sink
 * names when that driver is a sound server. The audio subsystem is open only for the duration of
 * the call, and the exit status follows the device count, so an empty list gives 1.
 */
#include "host/program/device_listing.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/program/sound_server_sinks.h"
#include "host/program/text_width.h"

namespace player {

int ListOutputDevices() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "no sound system: %s\n", SDL_GetError());
    return 1;
  }
  std::string defaultName;
  char* name = nullptr;
  SDL_AudioSpec spec;
  // SDL allocates the name and the caller frees it; if the query fails, defaultName stays empty
  // and no line is marked as default.
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
    defaultName = name;
    SDL_free(name);
  }
  const int count = SDL_GetNumAudioDevices(0);
  const std::string driver = SDL_GetCurrentAudioDriver();
  // On a sound server each device also has the sink name its own tools show; either picks it.
  const std::vector<Sink> sinks =
      driver == "pulseaudio" || driver == "pipewire" ? SoundServerSinks() : std::vector<Sink>{};
  std::printf("sound output devices (%s)%s\n", driver.c_str(),
              sinks.empty() ? ":" : ": description [sink name]");
  for (int i = 0; i < count; ++i) {
    const char* device = SDL_GetAudioDeviceName(i, 0);
    if (!device) continue;
    std::string line = "  " + Printable(device);
    for (const Sink& sink : sinks)
      if (sink.description == device) line += "   [" + Printable(sink.name) + "]";
    if (device == defaultName) line += "   (default)";
    std::printf("%s\n", line.c_str());
  }
  // SDL reports -1 when it cannot count the devices; that skips the loop and ends here like zero.
  if (count <= 0) std::printf("  none\n");
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return count > 0 ? 0 : 1;
}

}  // namespace player
