// Which stream's source the calling thread is reading, so that a user callback that frees its own
// stream is not made to wait for itself.
#pragma once

#include "engine/core/stream.h"

namespace engine {

// [any thread] Whether this thread is inside a source call of `stream`.
bool InSourceCall(const Stream& stream);

// [the thread reading a source, with its lock held] Marks the thread as inside a source call of the
// stream while in scope.
class SourceCall {
 public:
  explicit SourceCall(const Stream& stream);
  ~SourceCall();
  SourceCall(const SourceCall&) = delete;
  SourceCall& operator=(const SourceCall&) = delete;
};

}  // namespace engine
