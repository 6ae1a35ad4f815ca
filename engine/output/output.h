// Output backends. Each pulls interleaved stereo float from what the engine hands it to render, on a
// thread of its own; the engine starts and stops them, and keeps a backend object alive across restarts
// so that whatever is expensive to open (a device, a file) is opened once per process.
#pragma once

#include <memory>
#include <string>

#include "engine/error.h"
#include "engine/output/render_source.h"

namespace engine {

class Output {
 public:
  virtual ~Output() = default;
  // [engine, under its lock] Starts rendering `source` at `rate`. Cheap when the backend ran before.
  virtual Error Start(RenderSource* source, uint32_t rate) = 0;
  // [engine, under its lock, after a successful Start] A stream has just been set playing. A backend
  // that opens its device at the first sound rather than at Start opens it now (blocking while it
  // opens), so that nothing runs while nothing plays and the device's first period carries the song;
  // cheap once open. Start when the device does not open: the backend stays started without it, and
  // the next call tries again.
  virtual Error Open() { return Error::Ok; }
  // [engine, under its lock] Never blocks. Whether a render runs, or comes when kicked: false while a
  // device that opens at the first sound has not opened, when nothing drains the mixer's commands but
  // the engine itself.
  virtual bool Renders() const { return true; }
  // [engine, under its lock] Never blocks. After a Start or Open that failed: the sound server took the
  // connection and did not answer in time, so that another client of it would hang where this one
  // gave up.
  virtual bool Unanswered() const { return false; }
  // [engine, under its lock] After return no render runs and none will until the next Start.
  virtual void Stop() = 0;
  // [engine, under its lock] Never waits for the audio thread (the WAV output waits for its writer to
  // write what it was given). The engine has stopped: the backend goes on without rendering anything
  // new that would be heard, keeping its device, its clock and the sound it has queued, so that a
  // Resume at the same rate carries on where it left off.
  virtual void Suspend() = 0;
  // [engine, under its lock, after Suspend] Carries on rendering the same source at `rate`; false
  // when that needs a Stop and a Start (another rate, a device lost, a capture that failed).
  virtual bool Resume(uint32_t rate) = 0;
  // [engine, under its lock, after a successful Start] Frames between the mixer rendering a frame and
  // the listener hearing it.
  virtual uint32_t LatencyFrames() const = 0;
  // [engine, under its lock, after a successful Start] Frames the mixer may be behind real time between
  // two renders, for a backend that renders only what has come due: readers move a position on by the
  // time passed since the last render, up to this. A device asks ahead of what it plays: none.
  virtual uint32_t LagFrames() const { return 0; }
  // [any thread] Never blocks. Start when the backend has stopped doing its job while started (a capture
  // file that could not be written), else Ok.
  virtual Error Failure() const { return Error::Ok; }
  // [engine, under its lock] Never blocks. Whether the device went away while started (its sound
  // server quit, the card was unplugged). A lost backend's next Start looks for the device afresh.
  virtual bool Lost() const { return false; }
  // [any thread] Never blocks. A stream has just started, or the mixer has commands waiting: render
  // what is due now instead of at the next period (or after sleeping while nothing played), so that a
  // new stream's first frames are mixed at once. Backends whose device asks on its own schedule ignore
  // it.
  virtual void Kick() {}
  // [any thread] Never blocks. The mixer has commands waiting that sound nothing now (a stream added
  // before it plays, one removed): take them at the next render that comes anyway, and render for them
  // only where none would come (an idle output asleep until told). Backends whose device asks on its
  // own schedule ignore it.
  virtual void Nudge() {}
  // [any thread] Never blocks. A stream is being made to play soon: be ready to answer its kick at once.
  // Backends whose device asks on its own schedule ignore it.
  virtual void Anticipate() {}
  // [engine, under its lock] Waits at most a wake-up of the audio thread. For a backend that renders
  // only what has come due: returns once what real time has made due so far is rendered, so that a
  // change made next (a stream started or paused, a volume set, a seek) takes effect from now on, not
  // from the last render, up to a period ago. Backends that render ahead of what is heard ignore it.
  virtual void CatchUp() {}
  // [engine, under its lock] The name of the stream on the sound server, taken when the device next
  // opens (a device kept open keeps its name). Backends without one ignore it.
  virtual void SetStreamName(const std::string&) {}
};

// Real-time pacing without a device: a clock thread wakes once a period at absolute deadlines and
// renders what has come due (at once, on a kick); `period` 0 is kDeviceBufferFrames.
std::unique_ptr<Output> MakeSilentOutput(uint32_t period = 0);
// Like the silent output (`period` 0 is 10 ms at the engine rate), and everything rendered goes to a
// 16-bit stereo WAV file (see WavSink: written by a writer thread, appended across restarts at one rate,
// its header kept valid as it grows).
std::unique_ptr<Output> MakeWavOutput(const std::string& path, uint32_t period = 0);
// A system output device through SDL2 (PipeWire, PulseAudio, ALSA): the one SDL reports as `name`, or
// the default one for an empty name. Start fails with Device when there is none (as far as SDL's driver
// tells without opening it), also when the device was lost and has not come back; the device opens at
// the first Open.
std::unique_ptr<Output> MakeSystemOutput(const std::string& name);

}  // namespace engine
