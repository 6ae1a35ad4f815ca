// Optional parts of the engine live in shared objects of their own beside the engine's library and are
// opened at their first use, so that a process maps only the libraries of what it actually plays: the
// dynamic linking of a decoder or output library costs start-up time and base memory whether or not the
// process ever calls it. Programs that link the engine's core statically link a part in and hand its
// table over before main runs instead (`Link`).
//
// A part's shared object exports one symbol: a C function without arguments that returns a pointer to
// the part's table of entry points, whose first member is a `uint32_t version`. A table of another build
// (another version) is refused rather than called.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace engine::base {

// [any thread] Blocks while the object and its libraries load. Opens `objectName` from the folder of the
// shared object (or program) that holds this code, with its symbols kept local to it (they cannot bind a
// caller's own references to another version of the same libraries), and returns the table that
// `entryName` gives when its version is `version`. Null, with the object closed again, when the object or
// one of its libraries is missing, the entry is missing, or the table is of another version.
const void* OpenAddonTable(const char* objectName, const char* entryName, uint32_t version);

template <class Table>
class Addon {
 public:
  constexpr Addon(const char* objectName, const char* entryName, uint32_t version)
      : objectName_(objectName), entryName_(entryName), version_(version) {}
  Addon(const Addon&) = delete;
  Addon& operator=(const Addon&) = delete;

  // [any thread] Never blocks once the part is loaded; blocks while it loads at the first call (later
  // calls wait for a load in progress). Null when it cannot be loaded; the next call tries again, so a
  // part installed meanwhile is found.
  const Table* Get() {
    if (const Table* table = table_.load(std::memory_order_acquire)) return table;
    std::lock_guard lock(loadMutex_);
    if (const Table* table = table_.load(std::memory_order_relaxed)) return table;
    const auto* table = static_cast<const Table*>(OpenAddonTable(objectName_, entryName_, version_));
    // Never unloaded: objects made by the part (decoders, devices) may outlive any caller.
    if (table != nullptr) table_.store(table, std::memory_order_release);
    return table;
  }

  // [start-up] For programs that link the part in: makes `table` the one Get gives, without loading.
  void Link(const Table* table) { table_.store(table, std::memory_order_release); }

  const char* ObjectName() const { return objectName_; }

 private:
  const char* objectName_;
  const char* entryName_;
  uint32_t version_;
  std::atomic<const Table*> table_{nullptr};
  std::mutex loadMutex_;
};

}  // namespace engine::base

// Defines a part's one exported symbol, `entryName`, returning `table` (an object of static storage).
#define ENGINE_ADDON_ENTRY(entryName, table) \
  extern "C" __attribute__((visibility("default"))) const void* entryName() { return &(table); }
