/*
 * Opens songs through the FFmpeg back-end, whose function table one shared Addon supplies, either
 * linked in or fetched on demand. Opening asks for the table first and hands the input over only
 * once it has one.
 */
#include "engine/base/addon.h"
#include "engine/decode/ffmpeg_backend.h"

namespace engine::decode {
namespace {

constinit base::Addon<FfmpegBackend> ffmpegAddon{kFfmpegObjectName, kFfmpegEntryName, kFfmpegBackendVersion};

}  // namespace

void LinkFfmpegBackend(const FfmpegBackend* backend) { ffmpegAddon.Link(backend); }

const FfmpegBackend* LoadFfmpegBackend(Error* error) {
  const FfmpegBackend* backend = ffmpegAddon.Get();
  if (backend == nullptr) *error = Error::NotAvail;
  return backend;
}

OpenResult OpenFfmpeg(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                      const TagSet& fallback) {
  OpenResult result;
  // A failed load writes NotAvail into the result returned below; the input, still owned here, is
  // then destroyed unopened.
  const FfmpegBackend* backend = LoadFfmpegBackend(&result.error);
  if (backend == nullptr) return result;
  return backend->open(std::move(input), container, codec, fallback);
}

}  // namespace engine::decode
