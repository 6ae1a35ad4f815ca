// Text tags from libavformat's metadata of the container and of the audio stream.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/decode/decoder.h"

namespace engine::decode {

// [any thread] Reads only the already parsed metadata, by the Vorbis comment key table: each field takes
// the first non-empty value among its keys, the container's entries before the stream's.
TagSet ReadFfmpegTags(const AVFormatContext& container, const AVStream& audio);

}  // namespace engine::decode
