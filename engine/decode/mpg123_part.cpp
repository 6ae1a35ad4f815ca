// The entry point of the libmpg123 part's shared object, its only exported symbol.
#include "engine/base/addon.h"
#include "engine/decode/mpg123_backend.h"

namespace {

constexpr engine::decode::Mpg123Backend kBackend{engine::decode::kMpg123BackendVersion,
                                                 engine::decode::OpenMpg123Decoder};

}  // namespace

ENGINE_ADDON_ENTRY(audio_engine_mpg123_backend, kBackend)
