/*
 * Turns the setting's text into a kind and path, and a kind into a backend, both by scanning one
 * table. ChooseOutput decides whose choice counts and parses the variable only when neither device
 * 0 nor an override settles it.
 */
#include "engine/output/output_choice.h"

#include <cstdlib>

namespace engine {
namespace {

// One row per setting: how it is written and which backend it makes.
struct OutputFactory {
  OutputKind kind;
  std::string_view setting;  // the whole setting, or its prefix when the rest is a path
  bool takesPath;
  std::unique_ptr<Output> (*make)(const std::string& path);
};

// MakeOutput takes the first row of a kind, so "system:NAME" is also made by the "system" row:
// rows sharing a kind must make the same backend from the path.
constexpr OutputFactory kFactories[] = {
    {OutputKind::System, "system", false, [](const std::string& name) { return MakeSystemOutput(name); }},
    {OutputKind::System, "system:", true, [](const std::string& name) { return MakeSystemOutput(name); }},
    {OutputKind::Silent, "silent", false, [](const std::string&) { return MakeSilentOutput(); }},
    {OutputKind::Wav, "wav:", true, [](const std::string& path) { return MakeWavOutput(path); }},
};

}  // namespace

bool OutputChoice::Parse(std::string_view text, OutputChoice* out) {
  if (text.empty()) {
    *out = {};
    return true;
  }
  for (const OutputFactory& f : kFactories) {
    // A prefix needs something after it: "wav:/a.wav" gives the path "/a.wav", while a bare "wav:"
    // or "system:" matches no row.
    if (f.takesPath ? text.size() > f.setting.size() && text.substr(0, f.setting.size()) == f.setting
                    : text == f.setting) {
      *out = {f.kind, f.takesPath ? std::string(text.substr(f.setting.size())) : std::string()};
      return true;
    }
  }
  // `*out` is left as it was.
  return false;
}

Error ChooseOutput(int32_t device, const OutputChoice* override, OutputChoice* out) {
  if (device == 0) {
    *out = {OutputKind::Silent, {}};
  } else if (override) {
    *out = *override;
  } else {
    const char* env = std::getenv("AUDIO_ENGINE_OUTPUT");
    if (!OutputChoice::Parse(env ? env : "", out)) return Error::Device;
  }
  return Error::Ok;
}

std::unique_ptr<Output> MakeOutput(const OutputChoice& choice) {
  for (const OutputFactory& f : kFactories)
    if (f.kind == choice.kind) return f.make(choice.path);
  // Auto has no row and ends here, so OutputSet settles it to System or Silent first.
  return nullptr;
}

}  // namespace engine
