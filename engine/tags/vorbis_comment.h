// Vorbis comments, the KEY=value text tags of Ogg Vorbis, Opus and FLAC (native or in Ogg): the one table
// of the keys that name each field, shared by every reader of such tags whatever library parsed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/tags/tag_set.h"

namespace engine {

// [any thread] Pure function. Reads one comment ("KEY=value"; keys in any case) into the field its key
// names, when that field is still empty: the first non-empty value read for a field wins. A key that only
// stands in for a field (ALBUMARTIST for the artist) fills it when nothing else has, and gives way to the
// field's own key read later. Comments without '=', empty values and unknown keys change nothing. The
// value is made valid UTF-8 (the format allows nothing else).
void ReadVorbisComment(std::string_view keyEqualsValue, TagSet& tags);

// [any thread] Pure function. Reads `count` comments as the Ogg libraries hand them out already parsed:
// parallel arrays of texts and their lengths (null or empty entries are passed over).
void ReadVorbisComments(const char* const* comments, const int* lengths, int count, TagSet& tags);

// [any thread] Pure function. Reads each comment of a comment block as FLAC stores it (and Vorbis and
// Opus after their packet's magic): the vendor string, the count, then each comment, lengths 32-bit
// little-endian. A length that runs past the block ends the comments there.
void ReadVorbisCommentBlock(const uint8_t* block, size_t size, TagSet& tags);

}  // namespace engine
