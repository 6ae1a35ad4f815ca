// The entry point of the FFmpeg decoders' shared object, its only exported symbol.
#include "engine/decode/ffmpeg_backend.h"

namespace {

constexpr engine::decode::FfmpegBackend kBackend{engine::decode::kFfmpegBackendVersion,
                                                 engine::decode::OpenFfmpegDecoder};

}  // namespace

extern "C" __attribute__((visibility("default"))) const engine::decode::FfmpegBackend*
audio_engine_ffmpeg_backend() {
  return &kBackend;
}
