// In programs that link the core statically, the CD part is linked in too and takes the place of its
// shared object before main runs.
#include "engine/cd/cd_part.h"

namespace {

constexpr engine::cd::CdPart kPart{engine::cd::kCdPartVersion, engine::cd::OpenCdioDrive,
                                   engine::cd::SystemDriveNames, engine::cd::ComputeDiscIds};

[[maybe_unused]] const bool linked = (engine::cd::LinkCdPart(&kPart), true);

}  // namespace
