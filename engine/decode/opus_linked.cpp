// In programs that link the core statically, the Opus decoder is linked in too and takes the place of its
// shared object before main runs.
#include "engine/decode/library_backends.h"

namespace {

constexpr engine::decode::LibraryBackend kBackend{engine::decode::kLibraryBackendVersion,
                                                  engine::decode::OpenOpusDecoder};

[[maybe_unused]] const bool linked =
    (engine::decode::LinkLibraryBackend(engine::decode::Library::Opus, &kBackend), true);

}  // namespace
