// Starting the audio engine through the channel, with the output setting checked first and explained.
#pragma once

#include <string>

#include "host/program/channel_module.h"

namespace player {

struct EngineStart {
  bool started = false;
  std::string message;  // why it did not start, or the notice that it plays silently
};

// [main thread] Pure function of the setting's text (null: unset). Empty when usable, else the message
// naming AUDIO_ENGINE_OUTPUT, what it holds and its valid values.
std::string CheckOutputSetting(const char* value);

// [main thread] Starts the engine through the channel's call hook. With AUDIO_ENGINE_OUTPUT unset, a
// machine without a sound device plays silently, and the notice says so and how to capture to a file.
EngineStart StartEngine(ChannelModule& module);

// What a failed start with `code` means for the output setting in effect.
std::string EngineStartFailure(int32_t code);

}  // namespace player
