// The output backends of the process. Each is made at its first use and kept across engine restarts,
// so that whatever is expensive to open (a device, a file) is opened once; one at a time renders.
#pragma once

#include <memory>

#include "engine/error.h"
#include "engine/output/output_choice.h"
#include "engine/output/render_source.h"

namespace engine {

class OutputSet {
 public:
  // [engine, under its lock] Starts `choice`'s backend rendering `source` at `rate`, after stopping
  // the one started before. Auto plays through the system device when there is one, else the silent
  // output; System fails with Device without one, NotAvail without SDL2 (or its part).
  Error Start(const OutputChoice& choice, RenderSource* source, uint32_t rate);
  // [engine, under its lock] Blocks while a device opens, at the first sound only. A stream has just
  // been set playing: the started backend opens its device if it has not (Start when it cannot). When
  // the output was not asked for by kind (Auto), a system device that does not open counts as none, as
  // at Start: rendering goes on at the silent output and `*silently` is set.
  Error Open(RenderSource* source, uint32_t rate, bool* silently);
  // [engine, under its lock] Never blocks. Whether the started backend renders (or renders when kicked).
  bool Renders() const { return active_ && active_->Renders(); }
  // [engine, under its lock] Never waits for the audio thread. The engine stopped: the started
  // backend keeps its device, its clock and its queued sound for a Resume.
  void Suspend();
  // [engine, under its lock] After Suspend: whether the backend started before is `choice`'s and goes
  // on at `rate` as it is (false: Stop, then Start).
  bool Resume(const OutputChoice& choice, uint32_t rate);
  // [engine, under its lock] After return no render runs until the next Start.
  void Stop();
  // [engine, under its lock] Never blocks. Whether the started backend's device went away.
  bool Lost() const { return active_ && active_->Lost(); }
  // [engine, under its lock] Moves rendering from the started backend (a lost device) to the silent
  // output, so that the session goes on in real time.
  Error ContinueSilently(RenderSource* source, uint32_t rate);
  // [engine, under its lock] The started backend's latency in frames.
  uint32_t LatencyFrames() const { return active_ ? active_->LatencyFrames() : 0; }
  // [engine, under its lock] How far behind real time the started backend may render.
  uint32_t LagFrames() const { return active_ ? active_->LagFrames() : 0; }
  // [engine, under its lock] Never blocks. Why the started backend no longer does its job, else Ok.
  Error Failure() const { return active_ ? active_->Failure() : Error::Ok; }
  // [engine, under its lock] Never blocks: the active backend renders what is due now.
  void Kick() {
    if (active_) active_->Kick();
  }
  // [engine, under its lock] Never blocks: the active backend takes the mixer's commands soon.
  void Nudge() {
    if (active_) active_->Nudge();
  }
  // [engine, under its lock] Never blocks: a stream will play soon.
  void Anticipate() {
    if (active_) active_->Anticipate();
  }
  // [engine, under its lock] Waits at most a wake-up of the audio thread: what is due is rendered.
  void CatchUp() {
    if (active_) active_->CatchUp();
  }
  // [engine, under its lock] The name a system output gives its stream when its device opens.
  void SetStreamName(std::string name);
  // [engine, under its lock] Stops and closes every backend.
  void Close();

 private:
  Output* Slot(OutputKind kind, const OutputChoice& choice);
  // The backend `choice` plays through now, without making one; null when there is none yet.
  Output* Current(const OutputChoice& choice) const;

  std::unique_ptr<Output> backends_[kOutputKinds];
  std::string paths_[kOutputKinds];  // of the backends kept: the WAV file, the system device's name
  bool systemMissing_ = false;
  bool systemPartMissing_ = false;  // SDL2 or the part that plays through it is not installed
  bool systemPlayed_ = false;       // the system device opened in this process
  bool chosenByDefault_ = false;    // the started backend stands for an Auto choice
  Output* active_ = nullptr;
  bool suspended_ = false;
  std::string streamName_;
};

}  // namespace engine
