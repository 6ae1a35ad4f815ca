// What the general entry points tell the CD add-on: the engine starts (the drive setting is read again)
// and the CD options change.
#pragma once

#include <cstdint>

namespace api {

// [any thread] Never blocks: the drives are looked for and the disc images loaded at the next CD call.
void ReloadCdDrives() noexcept;
// [any thread] Never blocks. BASS_CONFIG_CD_FREEOLD.
void SetCdFreeOld(bool on) noexcept;

}  // namespace api
