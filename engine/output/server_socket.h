// Where a PulseAudio client finds its server without being told: the client library's own order of
// places, so that the engine takes the server's output exactly where that library would connect.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace engine {

// [any thread] One access() at most; never talks to the server. True when PULSE_SERVER names one, or the
// server's socket lies in PULSE_RUNTIME_PATH or else in XDG_RUNTIME_DIR's "pulse" folder.
inline bool PulseSocketPresent() {
  if (const char* server = std::getenv("PULSE_SERVER")) return *server != '\0';
  std::string folder;
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime != nullptr && *runtime != '\0')
    folder = runtime;
  else if (const char* user = std::getenv("XDG_RUNTIME_DIR"); user != nullptr && *user != '\0')
    folder = std::string(user) + "/pulse";
  else
    return false;
  return access((folder + "/native").c_str(), F_OK) == 0;
}

}  // namespace engine
