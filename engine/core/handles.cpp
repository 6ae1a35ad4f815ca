/*
 * Maps 32-bit handles to streams through a table of slots, each counting the handles it has given
 * out. Insert raises the count and packs it above the slot index, and Find yields a stream only if
 * the counts match and the slot still holds one.
 */
#include "engine/core/handles.h"

namespace engine {

uint32_t HandleTable::Insert(std::shared_ptr<Stream> stream) {
  uint32_t slot;
  if (free_.size() >= kRecycleAfter || (slots_.size() >= slots_limit_ && !free_.empty())) {
    slot = free_.front();
    free_.pop_front();
  } else if (slots_.size() < slots_limit_) {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    return 0;
  }
  Slot& s = slots_[slot];
  // Counting before use keeps the generation at 1 or more, so no handle is 0: with 16 slot bits,
  // slot 5 first gives 0x00010005.
  ++s.generation;
  s.stream = std::move(stream);
  return (s.generation << slotBits_) | slot;
}

std::shared_ptr<Stream> HandleTable::Find(uint32_t handle) const {
  const uint32_t slot = handle & ((1u << slotBits_) - 1);
  const uint32_t generation = handle >> slotBits_;
  if (generation == 0 || slot >= slots_.size()) return nullptr;
  const Slot& s = slots_[slot];
  return s.generation == generation ? s.stream : nullptr;
}

void HandleTable::Release(uint32_t slot) {
  slots_[slot].stream.reset();
  if (slots_[slot].generation < maxGeneration_) free_.push_back(slot);  // else retired
}

std::shared_ptr<Stream> HandleTable::Remove(uint32_t handle) {
  std::shared_ptr<Stream> found = Find(handle);
  if (found) Release(handle & ((1u << slotBits_) - 1));
  return found;
}

std::vector<std::shared_ptr<Stream>> HandleTable::Clear() {
  std::vector<std::shared_ptr<Stream>> streams;
  for (uint32_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].stream) {
      streams.push_back(slots_[i].stream);
      Release(i);
    }
  return streams;
}

}  // namespace engine
