/*
 * Opens songs through the mpg123 back-end, passing the input and the frame-count flag on to the
 * open function in the Addon's table.
 */
#include "engine/base/addon.h"
#include "engine/decode/mpg123_backend.h"

namespace engine::decode {
namespace {

constinit base::Addon<Mpg123Backend> mpg123Addon{kMpg123ObjectName, kMpg123EntryName, kMpg123BackendVersion};

}  // namespace

void LinkMpg123Backend(const Mpg123Backend* backend) { mpg123Addon.Link(backend); }

OpenResult OpenMpg123(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback) {
  const Mpg123Backend* backend = mpg123Addon.Get();
  // Without a table the input is never moved on, and is destroyed on return.
  if (backend == nullptr) {
    OpenResult result;
    result.error = Error::NotAvail;
    return result;
  }
  return backend->open(std::move(input), hasFrameCount, fallback);
}

}  // namespace engine::decode
