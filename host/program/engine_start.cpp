#include "host/program/engine_start.h"

#include <cstdlib>
#include <string_view>

#include "audio_library.h"
#include "host/program/engine_calls.h"

namespace player {
namespace {

constexpr const char* kVariable = "AUDIO_ENGINE_OUTPUT";
constexpr const char* kValidValues =
    "valid values: unset (the sound device, or silence without one), 'system', 'system:NAME', 'silent', "
    "'wav:/path/file.wav'";

std::string Setting() {
  const char* value = std::getenv(kVariable);
  return value == nullptr ? "" : value;
}

}  // namespace

std::string CheckOutputSetting(const char* value) {
  if (value == nullptr) return "";
  const std::string_view text = value;
  if (text.empty() || text == "system" || text == "silent") return "";
  if (text.substr(0, 4) == "wav:" && text.size() > 4) return "";
  if (text.substr(0, 7) == "system:" && text.size() > 7) return "";
  return std::string(kVariable) + "='" + std::string(text) + "' is not an output setting; " + kValidValues;
}

std::string EngineStartFailure(int32_t code) {
  const std::string setting = Setting();
  if (code == BASS_ERROR_DEVICE) {
    if (setting.substr(0, 4) == "wav:") {
      return "cannot write the capture file " + setting.substr(4) + " named by " + kVariable + ": " +
             engine::ErrorText(code);
    }
    if (setting.substr(0, 7) == "system:") {
      return "no sound device named '" + setting.substr(7) + "' to play on: " + engine::ErrorText(code) +
             " (--devices lists them)";
    }
    if (setting == "system") {
      return std::string("no sound device to play on: ") + engine::ErrorText(code) + "; " + kVariable +
             "=silent plays without sound, " + kVariable + "=wav:/path/file.wav captures to a file";
    }
  }
  return "the audio engine did not start: " + engine::ErrorText(code);
}

EngineStart StartEngine(ChannelModule& module) {
  EngineStart result;
  const std::string setting = Setting();
  if (std::string problem = CheckOutputSetting(std::getenv(kVariable)); !problem.empty()) {
    result.message = problem;
    return result;
  }
  Zel_Channel& channel = module.Channel();
  const uint32_t failuresBefore = module.FailedStarts();
  const bool automatic = setting.empty();
  // Unset, the engine would fall back to silence without a word; asking for the device first tells the
  // listener when that happens.
  if (automatic) {
    setenv(kVariable, "system", 1);
    module.MuteMessages(true);  // the failed probe is expected, not news
  }
  channel.CallChannel();
  if (automatic) {
    module.MuteMessages(false);
    unsetenv(kVariable);
  }
  if (automatic && module.FailedStarts() != failuresBefore && module.LastStartError() == BASS_ERROR_DEVICE) {
    setenv(kVariable, "silent", 1);
    const uint32_t failuresSilent = module.FailedStarts();
    channel.CallChannel();
    if (module.FailedStarts() == failuresSilent) {
      result.started = true;
      result.message = std::string("no sound device found: playing silently (") + kVariable +
                       "=wav:/path/file.wav captures the sound to a file)";
      return result;
    }
    result.message = EngineStartFailure(module.LastStartError());
    return result;
  }
  if (module.FailedStarts() != failuresBefore) {
    result.message = EngineStartFailure(module.LastStartError());
    return result;
  }
  result.started = true;
  return result;
}

}  // namespace player
