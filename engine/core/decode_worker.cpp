// The decode workers: process-wide threads that sleep on the doorbell and, each time it rings, top up
// the ring of one stream that asked (or call its user callback), and clean up streams that have ended
// or been let go of. Nothing rings while nothing plays, so idle workers never wake.
#include <algorithm>
#include <chrono>

#include "engine/core/engine.h"
#include "engine/output/output_fault.h"

namespace engine {

// [under the engine lock] One worker per playable stream up to a few, started as streams are created
// and kept for the process: many streams decode in parallel, and a slow user callback holds up only the
// worker that calls it. Two at least wherever two streams play, so that one source that blocks (a
// callback waiting for its data) leaves a worker for the others.
void Engine::AddDecodeWorkerIfNeeded() {
  if (decodeWorkers_.size() >= std::min(maxDecodeWorkers_, playable_.size())) return;
  decodeWorkers_.emplace_back([this] { DecodeWorkerLoop(); });
}

void Engine::BuryLocked(uint64_t processed, std::vector<std::shared_ptr<Stream>>* dead) {
  for (Grave& g : graveyard_)
    if (g.seq <= processed) dead->push_back(std::move(g.stream));
  std::erase_if(graveyard_, [](const Grave& g) { return !g.stream; });
}

void Engine::CollectEndedLocked(std::vector<std::shared_ptr<Stream>>* dead) {
  // Read first: a stream the audio thread let go of up to here was put on the ended queue before, so
  // every stream popped below is still alive (in the graveyard) while it is looked at.
  const uint64_t processed = mixer_.ProcessedSeq();
  Voice* ended;
  while (mixer_.PopEnded(&ended)) {
    // Still registered under the same handle? (It may have been freed or restarted meanwhile.)
    std::shared_ptr<Stream> s = handles_.Find(ended->owner);
    if (s && &s->voice == ended && s->voice.status.Ended()) FreeLocked(ended->owner);
  }
  BuryLocked(processed, dead);
  DropDrainedLocked();
}

void Engine::ContinueSilentlyLocked() {
  // The session goes on on the silent clock: positions, slides and stream ends keep real time, and no
  // caller waits on a device that is gone. The next Init looks for the device again.
  RecordOutputFault(Error::Device,
                    "the sound device went away (its sound server stopped, or it was unplugged)");
  if (outputs_.ContinueSilently(&source_, rate_) == Error::Ok) TakeOutputFiguresLocked();
}

// [under the engine lock] The next stream whose request a worker may take: one no other thread is
// serving. Streams that play together ask in about the order the mixer consumes them, so the search
// starts after the stream answered last: a wake-up among hundreds of playing streams finds its request
// in a step or two instead of trying every stream before it.
std::shared_ptr<Stream> Engine::TakeRequestLocked() {
  const size_t count = playable_.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t at = (requestScan_ + i) % count;
    Stream& s = *playable_[at];
    if (s.source.serving) continue;
    if (s.voice.refill.Take()) {
      requestScan_ = at + 1;
      return playable_[at];
    }
  }
  // The ring that woke this worker was for a stream another thread is serving: that thread rings again
  // for it when it is done, since the request is still out.
  for (const auto& s : playable_)
    if (s->source.serving && s->voice.refill.Asked()) s->source.missedRing = true;
  return nullptr;
}

// [under the engine lock] The calling thread has stopped serving the stream.
void Engine::EndServingLocked(Stream& s) {
  s.source.serving = false;
  if (s.source.missedRing) {
    s.source.missedRing = false;
    doorbell_.Ring();
  }
}

// [under the engine lock] Whether a request is out that no thread is serving. Looks from where the
// next search starts, so that among many waiting requests the first step finds one.
bool Engine::RequestWaitingLocked() const {
  const size_t count = playable_.size();
  for (size_t i = 0; i < count; ++i) {
    const Stream& s = *playable_[(requestScan_ + i) % count];
    if (!s.source.serving && s.voice.refill.Asked()) return true;
  }
  return false;
}

// [decode worker] Never holds the engine lock while decoding, and never waits on a stream another
// thread is serving. One ring may stand for every request of a render, so a worker answers requests
// until none is left. It wakes another worker only where the one it is about to serve may keep it (a
// user callback, a file read) or its turn has already gone on for a while, and others still wait:
// many streams in memory asking together cost one wake-up, not one per stream or per worker.
void Engine::DecodeWorkerLoop() {
  constexpr auto kServeAlone = std::chrono::milliseconds(2);
  // Streams destroyed outside the lock: freeing a ring gives memory back to the system, which takes long
  // enough to hold up a caller (a song start) waiting for the lock.
  std::vector<std::shared_ptr<Stream>> dead;
  std::unique_lock lock(mutex_);
  // A caller holding the engine (a song start, most often) is not queued on: this thread comes back a
  // moment later instead, so that the caller's unlock does not have to wake it on the caller's way. The
  // ring it serves holds far more than the moment.
  auto relock = [&lock] {
    if (lock.try_lock()) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    lock.lock();
  };
  for (;;) {
    lock.unlock();
    dead.clear();
    doorbell_.Wait();
    relock();
    if (quit_) return;
    if (!running_) continue;
    if (outputs_.Lost()) ContinueSilentlyLocked();
    CollectEndedLocked(&dead);
    const auto began = std::chrono::steady_clock::now();
    bool helped = false;
    while (std::shared_ptr<Stream> stream = TakeRequestLocked()) {
      stream->source.serving = true;
      const bool mayKeep = stream->source.proc != nullptr || !stream->quickSource ||
                           std::chrono::steady_clock::now() - began >= kServeAlone;
      if (!helped && mayKeep && RequestWaitingLocked()) {
        helped = true;
        doorbell_.Ring();
      }
      lock.unlock();
      const SampleRing& ring = stream->voice.ring;
      // Starved, not merely empty: a long period of the silent output plays what a ring holds to its
      // last frame, and the next render is a period away; a kick for every ring it emptied would mix at
      // once, from rings the other workers have not reached yet.
      const bool dry = stream->voice.status.Starved();
      bool awaitsDrop = false, startsPlace = false;
      Pump(*stream, kFillRing, &awaitsDrop, &startsPlace);
      // An ended source has nothing more to give until a seek or a restart asks again.
      if (stream->voice.SourceDone()) stream->voice.refill.Hold();
      relock();
      // A seek's drop of the ring, its new place, and a stream that had nothing to play (a user stream
      // after its first callback, a ring run dry) are mixed at once rather than at the output's next
      // period.
      if (awaitsDrop || ((dry || startsPlace) && ring.Free() != ring.Capacity())) outputs_.Kick();
      EndServingLocked(*stream);
      lock.unlock();
      stream.reset();  // the stream may die here, outside the lock
      lock.lock();
      if (quit_ || !running_) break;
    }
  }
}

}  // namespace engine
