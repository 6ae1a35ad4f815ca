// APEv2 (and v1) tags: a list of key/value items closed by a 32-byte footer, kept at the end of a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tags/tag_set.h"

namespace engine {

inline constexpr size_t kApeFooterBytes = 32;

struct ApeFooter {
  uint32_t itemsBytes = 0;  // the items, which end where the footer starts
  uint32_t itemCount = 0;
  uint32_t headerBytes = 0;  // a copy of the footer before the items, when the tag has one
};

// [any thread] Pure function. False when `bytes` (kApeFooterBytes of them) is not an APE tag footer.
bool ParseApeFooter(const uint8_t* bytes, ApeFooter* footer);

// [any thread] Pure function. Fills the fields named by the text items among `bytes` (the footer's
// itemsBytes); keys are matched regardless of case and a value list gives its first value. Damaged items
// end the walk, keeping what was read before them.
void ParseApeItems(const uint8_t* bytes, size_t size, uint32_t itemCount, TagSet* tags);

}  // namespace engine
