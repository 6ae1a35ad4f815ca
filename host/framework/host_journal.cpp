/*
 * Records framework calls between Start and Stop and passes each to an optional observer. The
 * atomic flag lets Journal return early without locking when inactive; the mutex guards the list
 * and the observer pair.
 */
#include "host/framework/host_journal.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> active{false};
std::mutex mutex;
std::vector<Zel_HostCall> calls;
Zel_HostJournal::Observer observer = nullptr;
void* observerContext = nullptr;

}  // namespace

namespace quillfern {

bool JournalActive() { return active.load(std::memory_order_relaxed); }

void Journal(Zel_HostCall::Operation operation, const Zel_Channel* channel, const char* text, int32_t integer,
             const ChildCreation* record) {
  if (!JournalActive()) return;
  Zel_HostCall call{};
  call.operation = operation;
  call.channel = channel;
  if (text != nullptr) std::strncpy(call.text, text, sizeof call.text - 1);
  call.integer = integer;
  if (record != nullptr) call.record = *record;
  Zel_HostJournal::Observer notify = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    notify = observer;
    context = observerContext;
  }
  // Called after the lock is released, so the observer may itself use Count or At without
  // deadlock.
  if (notify != nullptr) notify(context, call);
}

}  // namespace quillfern

void Zel_HostJournal::Start(Observer newObserver, void* context) {
  std::lock_guard lock(mutex);
  calls.clear();
  observer = newObserver;
  observerContext = context;
  active = true;
}

void Zel_HostJournal::Stop() {
  // The recorded calls stay readable until the next Start clears them.
  active = false;
  std::lock_guard lock(mutex);
  observer = nullptr;
  observerContext = nullptr;
}

size_t Zel_HostJournal::Count() {
  std::lock_guard lock(mutex);
  return calls.size();
}

Zel_HostCall Zel_HostJournal::At(size_t index) {
  std::lock_guard lock(mutex);
  // An index past the end gives a zeroed call.
  return index < calls.size() ? calls[index] : Zel_HostCall{};
}
