/*
 * Routes each open to one of three library back-ends, each held by its own Addon. An Ogg stream's
 * codec picks the library, the library picks the Addon, and the Addon's table supplies the open
 * function that takes over the input.
 */
#include "engine/base/addon.h"
#include "engine/decode/library_backends.h"

namespace engine::decode {
namespace {

using LibraryAddon = base::Addon<LibraryBackend>;

// Constant initialisation puts the three in place before any dynamic initialiser runs, so linking
// a back-end does not depend on initialisation order.
constinit LibraryAddon flacAddon{"libaudio_engine_flac.so", "audio_engine_flac_backend",
                                 kLibraryBackendVersion};
constinit LibraryAddon vorbisAddon{"libaudio_engine_vorbis.so", "audio_engine_vorbis_backend",
                                   kLibraryBackendVersion};
constinit LibraryAddon opusAddon{"libaudio_engine_opus.so", "audio_engine_opus_backend",
                                 kLibraryBackendVersion};

LibraryAddon& AddonOf(Library library) {
  switch (library) {
    case Library::Flac:
      return flacAddon;
    case Library::Vorbis:
      return vorbisAddon;
    // Leaves the switch for the final return, which gives every path a value.
    case Library::Opus:
      break;
  }
  return opusAddon;
}

}  // namespace

void LinkLibraryBackend(Library library, const LibraryBackend* backend) { AddonOf(library).Link(backend); }

const LibraryBackend* LoadLibraryBackend(Library library, Error* error) {
  const LibraryBackend* backend = AddonOf(library).Get();
  // Written on failure only: a caller must test the pointer, since *error keeps its old value on
  // success.
  if (backend == nullptr) *error = Error::NotAvail;
  return backend;
}

OpenResult OpenWithLibrary(Library library, std::unique_ptr<ByteInput> input, Container container,
                           const TagSet& fallback) {
  OpenResult result;
  const LibraryBackend* backend = LoadLibraryBackend(library, &result.error);
  if (backend == nullptr) return result;
  return backend->open(std::move(input), container, fallback);
}

OpenResult OpenOggStream(std::unique_ptr<ByteInput> input, Codec codec, const TagSet& fallback) {
  if (codec == Codec::Opus) return OpenWithLibrary(Library::Opus, std::move(input), Container::Ogg, fallback);
  if (codec == Codec::Flac) return OpenWithLibrary(Library::Flac, std::move(input), Container::Ogg, fallback);
  // Every codec but Opus and FLAC lands here unchecked.
  return OpenWithLibrary(Library::Vorbis, std::move(input), Container::Ogg, fallback);
}

}  // namespace engine::decode
