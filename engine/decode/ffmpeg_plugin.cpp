// The entry point of the FFmpeg decoders' shared object, its only exported symbol.
#include "engine/base/addon.h"
#include "engine/decode/ffmpeg_backend.h"

namespace {

constexpr engine::decode::FfmpegBackend kBackend{engine::decode::kFfmpegBackendVersion,
                                                 engine::decode::OpenFfmpegDecoder};

}  // namespace

ENGINE_ADDON_ENTRY(audio_engine_ffmpeg_backend, kBackend)
