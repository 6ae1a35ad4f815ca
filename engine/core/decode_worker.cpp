// The decode workers: a few process-wide threads, each topping up the rings of its share of the streams
// and calling their user callbacks; the first also cleans up streams that have ended or been let go of.
#include <algorithm>

#include "engine/core/engine.h"

namespace engine {
namespace {

constexpr uint32_t kPumpMinFree = 2048;  // a decode worker tops up rings with at least this room
constexpr auto kDecodeWorkerPeriod = std::chrono::milliseconds(4);

}  // namespace

// [under the engine lock] Started once for the whole process: many streams decode in parallel, and a
// slow user callback holds up only the streams that share its worker.
void Engine::StartDecodeWorkers() {
  if (!decodeWorkers_.empty()) return;
  const uint32_t workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  for (uint32_t w = 0; w < workers; ++w)
    decodeWorkers_.emplace_back([this, w, workers] { DecodeWorkerLoop(w, workers); });
}

// [decode worker 0, under the engine lock] Frees ended auto-free streams and destroys streams the audio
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

// [decode worker `worker` of `workers`] Never holds the engine lock while decoding.
void Engine::DecodeWorkerLoop(uint32_t worker, uint32_t workers) {
  std::vector<std::shared_ptr<Stream>> work;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (running_) {
      if (worker == 0) {
        if (outputs_.Lost()) ContinueSilentlyLocked();
        CollectEndedLocked();
      }
      work.clear();
      for (size_t i = worker; i < playable_.size(); i += workers) {
        const std::shared_ptr<Stream>& s = playable_[i];
        const bool playing = s->transport.Current() == Run::Playing;
        const bool seeking =
            s->seekSerial.load(std::memory_order_relaxed) != s->flushAck.load(std::memory_order_relaxed);
        if ((playing || seeking) && (seeking || s->ring.Free() >= kPumpMinFree)) work.push_back(s);
      }
    }
    lock.unlock();
    for (auto& s : work) Pump(*s, s->ring.Capacity());
    work.clear();  // streams may die here, outside the lock
    lock.lock();
    wake_.wait_for(lock, kDecodeWorkerPeriod);
  }
}

}  // namespace engine
