// In programs that link the core statically, the libmpg123 part is linked in and takes the place of its
// shared object before main runs.
#include "engine/decode/mpg123_backend.h"

namespace {

constexpr engine::decode::Mpg123Backend kBackend{engine::decode::kMpg123BackendVersion,
                                                 engine::decode::OpenMpg123Decoder};

[[maybe_unused]] const bool linked = (engine::decode::LinkMpg123Backend(&kBackend), true);

}  // namespace
