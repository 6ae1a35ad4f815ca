// The CD part: what needs libcdio, libcdio-paranoia and libdiscid (the machine's drives, the TOC files and
// Nero images libcdio reads as drives, the disc identifiers) lives in a shared object of its own beside
// the engine's library, loaded at the first CD call that needs it: a process that never asks for a CD
// never maps those libraries. CUE sheets and their audio are read without it. Programs that link the
// engine's core statically link the part in and hand it over at start-up instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cd/disc.h"
#include "engine/cd/disc_ids.h"
#include "engine/cd/drive.h"
#include "engine/cd/system_drive.h"
#include "engine/error.h"

namespace engine::cd {

// Raised whenever CdPart or the types it passes change shape, so that an object of another build is
// refused rather than called.
inline constexpr uint32_t kCdPartVersion = 1;

struct CdPart {
  uint32_t version;
  std::shared_ptr<Drive> (*openDrive)(const std::string& path, CdioSource source);
  std::vector<std::string> (*driveNames)();
  Error (*discIds)(const Disc& disc, DiscIds* ids);
};

inline constexpr char kCdObjectName[] = "libaudio_engine_cd.so";
// The shared object's one exported symbol (engine/base/addon.h).
inline constexpr char kCdEntryName[] = "audio_engine_cd_part";

// [any thread] Blocks while the libraries load, at the first call only (later calls take a lock that a
// load may hold). Null when the shared object or one of its libraries is missing, or the object is of
// another build; the next call tries again.
const CdPart* LoadCdPart();

// [start-up] For programs that link the part in: makes `part` the one LoadCdPart gives.
void LinkCdPart(const CdPart* part);

// [any thread] Pure computation once the part is loaded (blocks while it loads, at the first call). The
// identifiers of `disc`, through the part; NotAvail without it.
Error DiscIdsOf(const Disc& disc, DiscIds* ids);

// [any thread] Blocks on I/O, as SystemDrive's constructor. Inside the part (or linked in): a drive of the
// machine or an image libcdio reads.
std::shared_ptr<Drive> OpenCdioDrive(const std::string& path, CdioSource source);

}  // namespace engine::cd
