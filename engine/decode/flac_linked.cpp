// In programs that link the core statically, the FLAC decoder is linked in too and takes the place of its
// shared object before main runs.
#include "engine/decode/library_backends.h"

namespace {

constexpr engine::decode::LibraryBackend kBackend{engine::decode::kLibraryBackendVersion,
                                                  engine::decode::OpenLibflacDecoder};

[[maybe_unused]] const bool linked =
    (engine::decode::LinkLibraryBackend(engine::decode::Library::Flac, &kBackend), true);

}  // namespace
