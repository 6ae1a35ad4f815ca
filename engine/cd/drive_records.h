// What the CD calls keep for each drive from one call to the next: the texts they hand out, which stay
// valid until the next call for that drive hands out a text of the same kind, and the drive's newest
// track stream, which the free-old option frees when the next one is made.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace engine::cd {

enum class HandedText : uint8_t { Vendor, Product, Revision, Id, Problem, kCount };

class DriveRecords {
 public:
  static DriveRecords& Instance();

  // [any thread] Locks briefly. Keeps `text` as the drive's text of that kind, in place of the one kept
  // before, and returns it; valid until the next Keep of the same drive and kind.
  char* Keep(uint32_t drive, HandedText kind, std::string text);

  // [any thread] Never blocks. Whether a drive's older track stream is freed when it makes a new one.
  void SetFreeOld(bool on) { freeOld_.store(on, std::memory_order_relaxed); }
  // [any thread] Locks briefly. The stream to free before `drive` makes a new track stream: its newest,
  // while freeing old streams is on (a real drive reads one place at a time); 0 otherwise.
  uint32_t StreamToFree(uint32_t drive);
  // [any thread] Locks briefly. `handle` is the drive's newest track stream.
  void StreamMade(uint32_t drive, uint32_t handle);

 private:
  struct Record {
    std::array<std::string, static_cast<size_t>(HandedText::kCount)> texts;
    uint32_t newestStream = 0;
  };
  std::atomic<bool> freeOld_{false};
  std::mutex mutex_;
  std::map<uint32_t, Record> records_;
};

}  // namespace engine::cd
