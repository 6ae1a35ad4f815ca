// How far behind a ring's read index the kept frames belong to the consumer's current run: a filter
// that reaches back reads these and takes the rest as silence (after a start or a discard they hold
// frames of another run, or nothing).
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

class LookBack {
 public:
  // [consumer] Never blocks. `frames` consumed; at most `kept` of them stay behind the read index.
  void Advance(uint32_t frames, uint32_t kept) { valid_ = std::min(kept, valid_ + frames); }
  // [consumer] Never blocks. A new run starts at the read index.
  void Reset() { valid_ = 0; }
  // [consumer] Never blocks. Frames behind the read index that belong to the run.
  uint32_t Valid() const { return valid_; }

 private:
  uint32_t valid_ = 0;
};

}  // namespace engine
