// The entry point of the CD part's shared object, its only exported symbol.
#include "engine/cd/cd_part.h"

#include "engine/base/addon.h"

namespace {

constexpr engine::cd::CdPart kPart{engine::cd::kCdPartVersion, engine::cd::OpenCdioDrive,
                                   engine::cd::SystemDriveNames, engine::cd::ComputeDiscIds};

}  // namespace

ENGINE_ADDON_ENTRY(audio_engine_cd_part, kPart)
