#include "engine/output/output_fault.h"

#include <mutex>

namespace engine {
namespace {

struct Fault {
  std::mutex mutex;
  Error error = Error::Ok;  // these two: under mutex
  std::string text;
};

// Never destroyed: the WAV writer may record a failure while the process exits.
Fault& TheFault() {
  static Fault* fault = new Fault;
  return *fault;
}

}  // namespace

void RecordOutputFault(Error error, std::string description) {
  Fault& f = TheFault();
  std::lock_guard lock(f.mutex);
  f.error = error;
  f.text = std::move(description);
}

Error TakeOutputFault(std::string* description) {
  Fault& f = TheFault();
  std::lock_guard lock(f.mutex);
  const Error e = f.error;
  *description = std::move(f.text);
  f.error = Error::Ok;
  f.text.clear();
  return e;
}

}  // namespace engine
