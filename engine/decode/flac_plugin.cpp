// The entry point of the FLAC decoder's shared object, its only exported symbol.
#include "engine/base/addon.h"
#include "engine/decode/library_backends.h"

namespace {

constexpr engine::decode::LibraryBackend kBackend{engine::decode::kLibraryBackendVersion,
                                                  engine::decode::OpenLibflacDecoder};

}  // namespace

ENGINE_ADDON_ENTRY(audio_engine_flac_backend, kBackend)
