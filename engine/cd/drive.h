// One CD drive as the engine sees it: a real drive or a disc image standing in for one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/cd/disc.h"
#include "engine/cd/disc_audio.h"
#include "engine/error.h"

namespace engine::cd {

// Read and write abilities, in the bit values the C interface publishes (the C layer checks its constants
// against these when it is compiled).
enum ReadWriteFlag : uint32_t {
  kReadCdR = 0x1,
  kReadCdRw = 0x2,
  kReadDvd = 0x8,
  kReadDvdR = 0x10,
  kReadDvdRam = 0x20,
  kWriteCdR = 0x100,
  kWriteCdRw = 0x200,
  kWriteDvdR = 0x1000,
  kWriteDvdRam = 0x2000,
  kReadM2F1 = 0x100000,
  kReadM2F2 = 0x200000,
  kReadCdDa = 0x1000000,
  kReadC2 = 0x10000000,
  kReadIsrc = 0x20000000,
  kReadUpc = 0x40000000,
};

// What a drive tells about itself; empty texts and 0 for what it does not tell.
struct DriveInfo {
  std::string vendor;
  std::string product;
  std::string revision;
  uint32_t readWriteFlags = 0;  // ReadWriteFlag bits
  bool canOpen = false;
  bool canLock = false;
  uint32_t maxSpeed = 0;  // KB/s
  uint32_t cache = 0;     // KB
  bool cdText = false;
};

class Drive {
 public:
  virtual ~Drive() = default;
  // [any thread] Never blocks.
  virtual const DriveInfo& Info() const = 0;
  // [any thread] Never blocks for more than about 100 ms: a tray closing or a disc spinning up is not
  // ready yet.
  virtual bool IsReady() = 0;
  // [any thread] Blocks on I/O. NoCd when there is no usable disc.
  virtual Error ReadDisc(std::shared_ptr<const Disc>* disc) = 0;
  // [any thread] The disc's audio for one track stream; null with NoCd when it cannot be read.
  virtual std::unique_ptr<DiscAudio> OpenAudio() = 0;
  // [any thread] Why the drive is not ready, for a person; empty when nothing is known to be wrong.
  virtual std::string Problem() const = 0;
};

}  // namespace engine::cd
