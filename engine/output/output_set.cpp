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
    slot->SetStreamName(streamName_);
  }
  return slot.get();
}

Output* OutputSet::Current(const OutputChoice& choice) const {
  OutputKind kind = choice.kind;
  if (kind == OutputKind::Auto) kind = systemMissing_ ? OutputKind::Silent : OutputKind::System;
  const std::string& path =
      kind == OutputKind::Wav || kind == OutputKind::System ? choice.path : std::string();
  const int at = static_cast<int>(kind);
  return paths_[at] == path ? backends_[at].get() : nullptr;
}

void OutputSet::SetStreamName(std::string name) {
  streamName_ = std::move(name);
  for (std::unique_ptr<Output>& backend : backends_)
    if (backend) backend->SetStreamName(streamName_);
}

void OutputSet::Suspend() {
  if (!active_) return;
  active_->Suspend();
  suspended_ = true;
}

bool OutputSet::Resume(const OutputChoice& choice, uint32_t rate) {
  if (!active_ || !suspended_ || Current(choice) != active_ || active_->Lost()) return false;
  if (!active_->Resume(rate)) return false;
  suspended_ = false;
  return true;
}

Error OutputSet::Start(const OutputChoice& choice, RenderSource* source, uint32_t rate) {
  Stop();
  OutputKind kind = choice.kind;
  if (kind == OutputKind::Auto || kind == OutputKind::System) {
    if (!systemMissing_) {
      Output* system = Slot(OutputKind::System, choice);
      const Error e = system->Start(source, rate);
      if (e == Error::Ok) {
        active_ = system;
        chosenByDefault_ = kind == OutputKind::Auto;
        return Error::Ok;
      }
      // Without its part (SDL2 not installed) there is no system output in this process at all.
      if (e == Error::NotAvail) {
        backends_[static_cast<int>(OutputKind::System)].reset();
        systemMissing_ = systemPartMissing_ = true;
      }
      // Probing again at every restart would make restarts slow where there is no device at all; a
      // device that played before in this process (its sound server restarted), or one asked for by
      // name, is looked for each time.
      if (!systemPlayed_ && choice.path.empty()) {
        backends_[static_cast<int>(OutputKind::System)].reset();
        systemMissing_ = true;
      }
    }
    if (kind == OutputKind::System) return systemPartMissing_ ? Error::NotAvail : Error::Device;
    kind = OutputKind::Silent;
  }
  Output* output = Slot(kind, choice);
  const Error e = output->Start(source, rate);
  if (e != Error::Ok) return e == Error::FileOpen ? Error::Device : e;
  active_ = output;
  return Error::Ok;
}

Error OutputSet::Open(RenderSource* source, uint32_t rate, bool* silently) {
  *silently = false;
  if (!active_) return Error::Ok;
  const bool system = active_ == backends_[static_cast<int>(OutputKind::System)].get();
  const Error e = active_->Open();
  if (e == Error::Ok) {
    if (system) systemPlayed_ = true;
    return e;
  }
  if (!system || !chosenByDefault_) return e;
  // A process that never got its device open stops looking for it at restarts, as when it fails at
  // Start; one that played through it before (a server restarted) looks again at the next start.
  if (!systemPlayed_) {
    Stop();
    backends_[static_cast<int>(OutputKind::System)].reset();
    systemMissing_ = true;
  }
  const Error fallback = ContinueSilently(source, rate);
  if (fallback != Error::Ok) return e;
  *silently = true;
  return Error::Ok;
}

Error OutputSet::ContinueSilently(RenderSource* source, uint32_t rate) {
  Output* silent = Slot(OutputKind::Silent, {});
  Stop();
  const Error e = silent->Start(source, rate);
  if (e == Error::Ok) active_ = silent;
  return e;
}

void OutputSet::Stop() {
  if (active_) active_->Stop();
  active_ = nullptr;
  suspended_ = false;
  chosenByDefault_ = false;
}

void OutputSet::Close() {
  Stop();
  for (std::unique_ptr<Output>& backend : backends_) backend.reset();
}

}  // namespace engine
