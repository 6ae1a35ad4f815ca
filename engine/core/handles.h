// Stream handles: slot + generation in 32 bits, never reused within a process. A slot whose generation
// runs out is retired for good, so a stale handle can never name a later stream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace engine {

struct Stream;

class HandleTable {
 public:
  // 16 slot bits: 65536 slots of 65535 generations, about 4.3e9 handles per process. Smaller layouts
  // and a slot limit exist for tests of retirement.
  explicit HandleTable(uint32_t slotBits = 16, uint32_t slotLimit = 0)
      : slotBits_(slotBits),
        slots_limit_(slotLimit ? slotLimit : 1u << slotBits),
        maxGeneration_(slotBits >= 32 ? 0 : (uint32_t{0xFFFFFFFFu} >> slotBits)) {}

  // [under the engine lock] Returns the new handle, or 0 once every handle of the process is spent.
  // Freed slots are recycled oldest-first once kRecycleAfter of them wait, fresh ones used before that:
  // the table grows with the streams alive at once, not with every stream ever made (a library scan
  // makes one per song), and a slot's next handle still differs from its last by the generation.
  uint32_t Insert(std::shared_ptr<Stream> stream);
  // [under the engine lock] Null for 0, stale or malformed handles.
  std::shared_ptr<Stream> Find(uint32_t handle) const;
  // [under the engine lock] Removes and returns the stream; null if the handle is not live.
  std::shared_ptr<Stream> Remove(uint32_t handle);
  // [under the engine lock] Invalidates every live handle; returns the streams they named.
  std::vector<std::shared_ptr<Stream>> Clear();

 private:
  static constexpr size_t kRecycleAfter = 1024;
  struct Slot {
    uint32_t generation = 0;  // of the live or last handle; 0: never used
    std::shared_ptr<Stream> stream;
  };
  void Release(uint32_t slot);

  uint32_t slotBits_;
  uint32_t slots_limit_;
  uint32_t maxGeneration_;
  std::vector<Slot> slots_;
  std::deque<uint32_t> free_;
};

}  // namespace engine
