/*
 * Starts the engine by calling the channel and turns a failure into a message for the user.
 * CallChannel returns nothing, so StartEngine compares the channel's failed-start count before and
 * after each call. The output choice travels through the process environment: an unset variable is
 * tried as "system", then as "silent" if no device was found. EngineStartFailure reads the
 * variable again, so its wording depends on what is set at that moment.
 */
#include "host/program/engine_start.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "audio_library.h"
#include "host/program/engine_calls.h"

namespace player {
namespace {

constexpr const char* kVariable = "AUDIO_ENGINE_OUTPUT";
constexpr const char* kValidValues =
    "valid values: unset (the sound device, or silence without one), 'system', 'system:NAME', 'silent', "
    "'wav:/path/file.wav'";

// Unset and empty both come back as "", so both count as the automatic choice.
std::string Setting() {
  const char* value = std::getenv(kVariable);
  return value == nullptr ? "" : value;
}

// Why the capture file cannot be written, as far as the program can tell; empty when it cannot.
std::string CaptureProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file (a pipe or a device)";
    if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    // The engine keeps the file locked while it writes it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    // The lock attempt does not wait: EWOULDBLOCK means another holder has it. If the lock is
    // obtained instead, closing the descriptor releases it.
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return taken ? "another program is writing it" : "";
  }
  // Only a missing path goes on to the folder checks, since the file could still be created there.
  if (errno != ENOENT) return std::strerror(errno);
  const size_t slash = path.find_last_of('/');
  // "a.wav" gives ".", "/a.wav" gives "/" and "/tmp/a.wav" gives "/tmp".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0) return "its folder " + folder + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "its folder " + folder + " is not a directory";
  if (access(folder.c_str(), W_OK) != 0) return "its folder " + folder + ": " + std::strerror(errno);
  return "";
}

}  // namespace

// Checks only the form of the value, not whether the device or file is usable. A bare "wav:" or
// "system:" is refused because nothing follows the prefix.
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
  // Only a device error is explained by the output setting; other codes, and "silent" or an unset
  // variable, get the general message at the end.
  if (code == BASS_ERROR_DEVICE) {
    if (setting.substr(0, 4) == "wav:") {
      const std::string problem = CaptureProblem(setting.substr(4));
      return "cannot write the capture file " + setting.substr(4) + " named by " + kVariable + ": " +
             engine::ErrorText(code) + (problem.empty() ? "" : ": " + problem);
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
  // The count covers all failures so far, so only a change across CallChannel says that this start
  // failed.
  const uint32_t failuresBefore = module.FailedStarts();
  const bool automatic = setting.empty();
  // Unset, the engine would fall back to silence without a word; asking for the device first tells the
  // listener when that happens.
  if (automatic) {
    setenv(kVariable, "system", 1);
    module.MuteMessages(true);  // the failed probe is expected, not news
  }
  channel.CallChannel();
  // Both are undone before the result is examined: later messages are routed as before, and a
  // failure other than a missing device is worded for an unset variable, not for "system".
  if (automatic) {
    module.MuteMessages(false);
    unsetenv(kVariable);
  }
  if (automatic && module.FailedStarts() != failuresBefore && module.LastStartError() == BASS_ERROR_DEVICE) {
    // Stays set after the return, so later reads of the variable in this process find "silent".
    setenv(kVariable, "silent", 1);
    // Counted afresh, because the failed "system" attempt has already raised the number: from 0 to
    // 1, say, and a silent start that works leaves it at 1.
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
