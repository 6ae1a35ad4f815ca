// The engine's life: start, stop and shutdown, the output it plays through and the codecs enabled.
#include "engine/core/engine.h"

#include <algorithm>

#include "engine/output/output_fault.h"

namespace engine {
namespace {

constexpr size_t kMaxDecodeWorkers = 4;

// Shuts the engine down when the library is unloaded or the process exits. The engine object itself
// is never destroyed, so that a call from another library's static destructor (a channel object
// freeing the engine at exit) still finds a valid, stopped engine.
struct Reaper {
  Engine* engine;
  ~Reaper() { engine->Shutdown(); }
};

}  // namespace

Engine& Engine::Instance() {
  static Engine* engine = new Engine();
  static Reaper reaper{engine};
  return *engine;
}

// The core count is read once: it comes from sysfs, at a cost a song start should not pay.
Engine::Engine()
    : maxDecodeWorkers_(std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxDecodeWorkers)) {
  mixer_.SetDoorbell(&doorbell_);
}

Engine::~Engine() { Shutdown(); }

void Engine::Shutdown() {
  Free();
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    quit_ = true;
  }
  doorbell_.Ring(static_cast<uint32_t>(decodeWorkers_.size()));
  for (auto& t : decodeWorkers_) t.join();
  decodeWorkers_.clear();
  std::lock_guard lock(mutex_);
  outputs_.Close();
  mixer_.Reset(rate_);  // no render runs now: the streams still queued for removal can go
  graveyard_.clear();
}

Error Engine::SetOutputChoice(std::string_view text) {
  OutputChoice choice;
  if (!OutputChoice::Parse(text, &choice)) return Error::IllParam;
  std::lock_guard lock(mutex_);
  if (text.empty())
    override_.reset();
  else
    override_ = choice;
  return Error::Ok;
}

Error Engine::Init(int32_t device, uint32_t rate) {
  if (device == -1) device = 1;
  if (device != 0 && device != 1) return Error::Device;
  if (rate == 0 || rate > 384000) return Error::IllParam;
  std::unique_lock lock(mutex_);
  if (quit_) return Error::Init;  // shut down for good: the process is exiting
  if (running_) return Error::Already;
  OutputChoice choice;
  if (const Error e = ChooseOutput(device, override_ ? &*override_ : nullptr, &choice); e != Error::Ok)
    return e;
  if (outputs_.Lost()) {
    RecordOutputFault(Error::Device,
                      "the sound device went away (its sound server stopped, or it was unplugged)");
  } else if (outputs_.Resume(choice, rate)) {
    // The session before goes on: its streams left the mixer through its command queue.
    running_ = true;
    return Error::Ok;
  }
  outputs_.Stop();
  mixer_.Reset(rate);
  graveyard_.clear();  // no render runs: what the mixer had is forgotten
  if (const Error e = outputs_.Start(choice, &source_, rate); e != Error::Ok) return e;
  TakeOutputFiguresLocked();
  rate_ = rate;
  running_ = true;
  return Error::Ok;
}

Error Engine::Free() {
  std::unique_lock lock(mutex_);
  if (!running_) return Error::Init;
  outputs_.Suspend();
  for (auto& s : handles_.Clear()) {
    s->voice.transport.Set(Run::Stopped);
    s->source.released.store(true, std::memory_order_release);
    if (!s->options.decodeOnly) {
      // The output may go on rendering: the stream leaves the mixer as any freed stream does.
      uint64_t seq;
      PostOrWait(false, &s->voice, &seq);
      graveyard_.push_back({seq, s});
    }
    draining_.push_back(std::move(s));
  }
  playable_.clear();
  codecs_ = {};
  running_ = false;
  // The output goes on: a render that began before the streams were stopped may still be mixing
  // them (and what they use, such as the shared filter bank, which a process exiting right after
  // this call destroys). Later renders leave them alone.
  mixer_.WaitForRenderInProgress();
  // Streams freed before, whose free is still waiting, count as well.
  const std::vector<std::shared_ptr<Stream>> ended = draining_;
  lock.unlock();
  // Once this returns, no stream of the session reads its file, memory or callback any more.
  for (auto& s : ended) ReleaseSource(*s);
  lock.lock();
  DropDrainedLocked();
  return Error::Ok;
}

void Engine::SetStreamName(std::string name) {
  std::lock_guard lock(mutex_);
  outputs_.SetStreamName(std::move(name));
}

Error Engine::TakeOutputFault(std::string* description) { return engine::TakeOutputFault(description); }

Error Engine::EnableCodec(Codec codec) {
  std::lock_guard lock(mutex_);
  bool* flag = codec == Codec::Flac ? &codecs_.flac : codec == Codec::Wma ? &codecs_.wma : nullptr;
  if (!flag) return Error::IllParam;
  if (*flag) return Error::Already;
  *flag = true;
  return Error::Ok;
}

}  // namespace engine
