/*
 * Holds per-drive state in a map under one mutex, where the first Keep or StreamMade creates a
 * drive's record and StreamToFree only looks one up.
 */
#include "engine/cd/drive_records.h"

namespace engine::cd {

DriveRecords& DriveRecords::Instance() {
  static DriveRecords records;
  return records;
}

char* DriveRecords::Keep(uint32_t drive, HandedText kind, std::string text) {
  std::lock_guard lock(mutex_);
  std::string& slot = records_[drive].texts[static_cast<size_t>(kind)];
  slot = std::move(text);
  // Map nodes do not move, so the pointer survives records being added for other drives.
  return slot.data();
}

uint32_t DriveRecords::StreamToFree(uint32_t drive) {
  if (!freeOld_.load(std::memory_order_relaxed)) return 0;
  std::lock_guard lock(mutex_);
  const auto it = records_.find(drive);
  return it == records_.end() ? 0 : it->second.newestStream;
}

void DriveRecords::StreamMade(uint32_t drive, uint32_t handle) {
  std::lock_guard lock(mutex_);
  records_[drive].newestStream = handle;
}

}  // namespace engine::cd
