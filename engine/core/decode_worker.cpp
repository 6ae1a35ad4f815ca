// The decode workers: process-wide threads that sleep on the doorbell and, each time it rings, top up
// the ring of one stream that asked (or call its user callback), and clean up streams that have ended
// or been let go of. Nothing rings while nothing plays, so idle workers never wake.
#include <algorithm>

#include "engine/core/engine.h"

namespace engine {
namespace {

constexpr size_t kMaxDecodeWorkers = 4;

}  // namespace

// [under the engine lock] One worker per playable stream up to a few, started as streams are created
// and kept for the process: many streams decode in parallel, and a slow user callback holds up only the
// worker that calls it.
void Engine::AddDecodeWorkerIfNeeded() {
  const size_t cap = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxDecodeWorkers);
  if (decodeWorkers_.size() >= std::min(cap, playable_.size())) return;
  decodeWorkers_.emplace_back([this] { DecodeWorkerLoop(); });
}

// [decode worker, under the engine lock] Frees ended auto-free streams and destroys streams the audio
// thread has let go of.
void Engine::CollectEndedLocked() {
  Stream* ended;
  while (mixer_.PopEnded(&ended)) {
    // Still registered under the same handle? (It may have been freed or restarted meanwhile.)
    std::shared_ptr<Stream> s = handles_.Find(ended->handle);
    if (s && s.get() == ended && s->ended.load()) FreeLocked(ended->handle);
  }
  const uint64_t processed = mixer_.ProcessedSeq();
  std::erase_if(graveyard_, [processed](const Grave& g) { return g.seq <= processed; });
  DropDrainedLocked();
}

void Engine::ContinueSilentlyLocked() {
  // The session goes on on the silent clock: positions, slides and stream ends keep real time, and no
  // caller waits on a device that is gone. The next Init looks for the device again.
  if (outputs_.ContinueSilently(&mixer_, rate_) == Error::Ok) latency_ = outputs_.LatencyFrames();
}

// [decode worker] Never holds the engine lock while decoding. Each ring of the doorbell stands for one
// request (or one piece of housekeeping), so a worker answers one stream per ring and leaves the other
// requests to the other workers.
void Engine::DecodeWorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    lock.unlock();
    doorbell_.Wait();
    lock.lock();
    if (quit_) return;
    if (!running_) continue;
    if (outputs_.Lost()) ContinueSilentlyLocked();
    CollectEndedLocked();
    // Streams that play together ask in about the order the mixer consumes them: the search starts
    // after the stream answered last, so a wake-up among hundreds of playing streams finds its request
    // in a step or two instead of trying every stream before it.
    std::shared_ptr<Stream> stream;
    const size_t count = playable_.size();
    for (size_t i = 0; i < count; ++i) {
      const size_t at = (requestScan_ + i) % count;
      if (playable_[at]->refill.Take()) {
        stream = playable_[at];
        requestScan_ = at + 1;
        break;
      }
    }
    if (!stream) continue;
    lock.unlock();
    Pump(*stream, kFillRing);
    // An ended source has nothing more to give until a seek or a restart asks again.
    if (stream->eof.load(std::memory_order_acquire)) stream->refill.Hold();
    stream.reset();  // the stream may die here, outside the lock
    lock.lock();
  }
}

}  // namespace engine
