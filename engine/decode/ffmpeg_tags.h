// Text tags from libavformat's metadata of the container and of the audio stream.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/decode/decoder.h"

namespace engine::decode {

// [any thread] Reads only the already parsed metadata. Each field takes the first non-empty value over
// its keys in order, the container's before the stream's for each key.
TagSet ReadFfmpegTags(const AVFormatContext& container, const AVStream& audio);

}  // namespace engine::decode
