// In programs that link the core statically, the FFmpeg decoders are linked in too and take the place of
// the shared object before main runs.
#include "engine/decode/ffmpeg_backend.h"

namespace {

constexpr engine::decode::FfmpegBackend kBackend{engine::decode::kFfmpegBackendVersion,
                                                 engine::decode::OpenFfmpegDecoder};

[[maybe_unused]] const bool linked = (engine::decode::LinkFfmpegBackend(&kBackend), true);

}  // namespace
