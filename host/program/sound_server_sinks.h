// The sinks of the sound server (PulseAudio or PipeWire's PulseAudio service), by the names its own tools
// show, so that a device can be picked by either its description or its sink name.
#pragma once

#include <string>
#include <vector>

namespace player {

struct Sink {
  std::string name;         // "alsa_output.pci-0000_00_1f.3.analog-stereo", as `pactl list short sinks` shows
  std::string description;  // "Built-in Audio Analog Stereo", as the sound system's device list shows
};

// [main thread] The server's sinks; empty when no server answers within a second or its client library is
// not installed (it is loaded only here, for the listing).
std::vector<Sink> SoundServerSinks();

}  // namespace player
