#include "engine/output/output_fault.h"

#include <mutex>

namespace engine {
namespace {

std::mutex faultMutex;
Error fault = Error::Ok;  // these two: under faultMutex
std::string faultText;

}  // namespace

void RecordOutputFault(Error error, std::string description) {
  std::lock_guard lock(faultMutex);
  fault = error;
  faultText = std::move(description);
}

Error TakeOutputFault(std::string* description) {
  std::lock_guard lock(faultMutex);
  const Error e = fault;
  *description = std::move(faultText);
  fault = Error::Ok;
  faultText.clear();
  return e;
}

}  // namespace engine
