// A chained Ogg file as one song: its links play one after the other, gaplessly, in the first link's
// rate and channel count, and the length is the sum of theirs. Tags are the first link's.
#pragma once

#include <memory>
#include <vector>

#include "engine/decode/backends.h"
#include "engine/decode/ogg_links.h"

namespace engine::decode {

// [decode thread] Opens every link as a song of its own (reading its headers). A link after the first
// that does not open ends the song there: the links before it still play. Fails as the first link does.
OpenResult OpenChainedOgg(std::unique_ptr<ByteInput> input, const std::vector<OggLink>& links,
                          const CodecSet& enabled, const TagSet& fallback);

}  // namespace engine::decode
