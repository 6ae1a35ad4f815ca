// Transport: play, pause and the activity a caller reads back.
#include "engine/core/engine.h"
#include "engine/output/output_fault.h"

namespace engine {
namespace {

constexpr uint32_t kPrimeFrames = 4096;  // decoded on the caller's thread by Play

}  // namespace

Error Engine::Play(uint32_t handle, bool restart) {
  std::shared_ptr<Stream> s;
  bool prime = false;
  bool untouched = false;
  {
    std::lock_guard lock(mutex_);
    s = handles_.Find(handle);
    if (!s) return Error::Handle;
    if (s->options.decodeOnly) return Error::Decode;
    // A capture that stopped on a write error is reported here, where sound would start, until the
    // engine restarts (and tries the file again).
    if (const Error e = outputs_.Failure(); e != Error::Ok) return e;
    untouched = !s->voice.seek.EverRequested() && s->voice.mixedFrames.load() == 0;
    if ((restart && !untouched) || s->voice.status.Ended()) RequestSeek(*s, 0);
    s->voice.status.Clear();
    // Decode the first buffer before the stream counts as playing, so that the audio thread never finds
    // it empty (and stalled) at its start. User callbacks run on engine threads only. A stream a decode
    // worker is filling needs no priming, and the caller does not wait for the worker.
    prime = !s->source.proc && !s->source.serving;
    s->source.serving |= prime;
  }
  if (prime) {
    Pump(*s, kPrimeFrames);
    // A ring less than twice the first part (one in memory) is still above its half after it, and would
    // not ask before a period of the silent output as long as the first part had drained it: its first
    // render asks for the rest, whatever it finds.
    if (untouched && !s->voice.SourceDone()) s->voice.refill.AskAtNextLook();
    std::lock_guard lock(mutex_);
    EndServingLocked(*s);
  }
  {
    std::lock_guard lock(mutex_);
    if (handles_.Find(handle) != s) return Error::Handle;  // freed meanwhile
    s->voice.status.Clear();
    outputs_.CatchUp();  // what is due plays without it: it starts now
    const Run before = s->voice.transport.Current();
    s->voice.transport.Set(Run::Playing);
    // A device opened at the first sound opens here, with the stream already playing in the mixer, so
    // that its first period carries it. Until it is open nothing renders: a device that does not open
    // leaves the stream as it was.
    bool silently = false;
    if (const Error e = outputs_.Open(&source_, rate_, &silently); e != Error::Ok) {
      s->voice.transport.Set(before);
      return e;
    }
    if (silently) RecordOutputFault(Error::Device, "the sound device did not open: playing on without sound");
    TakeOutputFiguresLocked();  // the device's own figures, known once it is open
    outputs_.Kick();            // mixed now, not at the output's next period
  }
  // The rest of the ring, a user stream's first callback, and a lift of the hold of a source that ended.
  // A first play that primed the ring leaves the asking to the audio thread, which asks at its first
  // render and rings once the render is done: the caller then wakes no decode worker, and the worker's
  // wake-up does not compete with the first block.
  if (!(untouched && prime)) s->voice.refill.Ask();
  return Error::Ok;
}

Error Engine::Pause(uint32_t handle) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Stream> s = handles_.Find(handle);
  if (!s) return Error::Handle;
  if (s->options.decodeOnly) return Error::Decode;
  const Run run = s->voice.transport.Current();
  if (run == Run::Paused) return Error::Already;
  if (run != Run::Playing) return Error::NoPlay;
  outputs_.CatchUp();  // what is due plays on: it stops where it is heard now
  s->voice.transport.Set(Run::Paused);
  return Error::Ok;
}

Error Engine::State(uint32_t handle, Activity* state) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (s->options.decodeOnly) {
    *state = s->voice.status.Ended() ? Activity::Stopped : Activity::Playing;
    return Error::Ok;
  }
  switch (s->voice.transport.Current()) {
    case Run::Playing:
      *state = s->voice.status.Starved() ? Activity::Stalled : Activity::Playing;
      break;
    case Run::Paused:
      *state = Activity::Paused;
      break;
    default:
      *state = Activity::Stopped;
      break;
  }
  return Error::Ok;
}

}  // namespace engine
