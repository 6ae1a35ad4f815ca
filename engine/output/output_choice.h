// Which backend device 1 (the default device) plays through, from the AUDIO_ENGINE_OUTPUT setting:
// "system", "system:NAME" (the system's output device of that name, as SDL reports it), "silent",
// "wav:/path/file.wav"; unset or empty means the system device when there is one, else the silent output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/error.h"
#include "engine/output/output.h"

namespace engine {

enum class OutputKind : uint8_t { Auto, System, Silent, Wav };
inline constexpr int kOutputKinds = 4;

struct OutputChoice {
  OutputKind kind = OutputKind::Auto;
  std::string path;  // the file of a WAV output, the device name of a system output (empty: the default)

  // [any thread] False for a setting that names no output.
  static bool Parse(std::string_view text, OutputChoice* out);
};

// [any thread] The choice for `device`: 0 is always the silent output; 1 follows `override` when given,
// else the AUDIO_ENGINE_OUTPUT variable. Fails with Device when the variable names no output.
Error ChooseOutput(int32_t device, const OutputChoice* override, OutputChoice* out);

// [any thread] Allocates. A new backend of `choice`'s kind (not Auto), unstarted.
std::unique_ptr<Output> MakeOutput(const OutputChoice& choice);

}  // namespace engine
