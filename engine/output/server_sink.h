// A sink of the sound server (PulseAudio, or PipeWire's PulseAudio service) found by its name, as the
// server's own tools list it, so that a device can be chosen by sink name where SDL lists descriptions.
#pragma once

#include <string>

namespace engine {

// [caller threads, under the engine lock] Blocks up to a second on the server. The description of the sink
// called `name`; empty when there is none, no server answers or its client library is not installed (it
// is loaded only here, at the first such look-up).
std::string ServerSinkDescription(const std::string& name);

}  // namespace engine
