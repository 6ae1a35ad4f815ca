#include "engine/output/output_set.h"

namespace engine {

Output* OutputSet::Slot(OutputKind kind, const OutputChoice& choice) {
  std::unique_ptr<Output>& slot = backends_[static_cast<int>(kind)];
  // A WAV output for another file, or a system output for another device, replaces the one kept.
  const std::string& path =
      kind == OutputKind::Wav || kind == OutputKind::System ? choice.path : std::string();
  if (!slot || paths_[static_cast<int>(kind)] != path) {
    slot.reset();  // a device is closed before another one opens
    slot = MakeOutput({kind, path});
    paths_[static_cast<int>(kind)] = path;
  }
  return slot.get();
}

Error OutputSet::Start(const OutputChoice& choice, Mixer* mixer, uint32_t rate) {
  OutputKind kind = choice.kind;
  if (kind == OutputKind::Auto || kind == OutputKind::System) {
    if (!systemMissing_) {
      Output* system = Slot(OutputKind::System, choice);
      if (system->Start(mixer, rate) == Error::Ok) {
        active_ = system;
        systemPlayed_ = true;
        return Error::Ok;
      }
      // Probing again at every restart would make restarts slow where there is no device at all; a
      // device that played before in this process (its sound server restarted), or one asked for by
      // name, is looked for each time.
      if (!systemPlayed_ && choice.path.empty()) {
        backends_[static_cast<int>(OutputKind::System)].reset();
        systemMissing_ = true;
      }
    }
    if (kind == OutputKind::System) return Error::Device;
    kind = OutputKind::Silent;
  }
  Output* output = Slot(kind, choice);
  const Error e = output->Start(mixer, rate);
  if (e != Error::Ok) return e == Error::FileOpen ? Error::Device : e;
  active_ = output;
  return Error::Ok;
}

Error OutputSet::ContinueSilently(Mixer* mixer, uint32_t rate) {
  Output* silent = Slot(OutputKind::Silent, {});
  Stop();
  const Error e = silent->Start(mixer, rate);
  if (e == Error::Ok) active_ = silent;
  return e;
}

void OutputSet::Stop() {
  if (active_) active_->Stop();
  active_ = nullptr;
}

void OutputSet::Close() {
  Stop();
  for (std::unique_ptr<Output>& backend : backends_) backend.reset();
}

}  // namespace engine
