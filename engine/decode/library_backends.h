// The decoders built on the formats' reference libraries (libFLAC, libvorbisfile, libopusfile) each live in
// a shared object of their own beside the engine's library, loaded at the first song of their format, so
// that a process maps only the libraries of what it plays. Programs that link the engine's core statically
// link them in and hand them over at start-up instead (engine/base/addon.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/decode/backends.h"

namespace engine::decode {

// Raised whenever LibraryBackend or the types it passes change shape, so that an object of another build
// is refused rather than called.
inline constexpr uint32_t kLibraryBackendVersion = 1;

struct LibraryBackend {
  uint32_t version;
  // [any thread] Blocks on I/O. Takes over the input; `container` tells native FLAC from FLAC in Ogg.
  OpenResult (*open)(std::unique_ptr<ByteInput> input, Container container, const TagSet& fallback);
};

enum class Library : uint8_t { Flac, Vorbis, Opus };

// [any thread] Blocks while the library loads, at its first call only. Null with NotAvail when its shared
// object or the library itself is missing, or the object is of another build; the next call tries again.
const LibraryBackend* LoadLibraryBackend(Library library, Error* error);

// [start-up] For programs that link the decoders in: makes `backend` the one LoadLibraryBackend gives.
void LinkLibraryBackend(Library library, const LibraryBackend* backend);

// [any thread] Loads the library at its first call (NotAvail when it cannot be loaded) and opens the song.
OpenResult OpenWithLibrary(Library library, std::unique_ptr<ByteInput> input, Container container,
                           const TagSet& fallback);

// [any thread] Blocks on I/O. Opens one logical Ogg stream of `codec` (Vorbis, Opus or FLAC) on its
// library, loading the library at its first song.
OpenResult OpenOggStream(std::unique_ptr<ByteInput> input, Codec codec, const TagSet& fallback);

// The decoders' own openers, inside their shared objects (or linked in).
OpenResult OpenLibflacDecoder(std::unique_ptr<ByteInput> input, Container container, const TagSet& fallback);
OpenResult OpenVorbisDecoder(std::unique_ptr<ByteInput> input, Container container, const TagSet& fallback);
OpenResult OpenOpusDecoder(std::unique_ptr<ByteInput> input, Container container, const TagSet& fallback);

}  // namespace engine::decode
