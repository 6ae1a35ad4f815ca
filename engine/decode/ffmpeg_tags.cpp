#include "engine/decode/ffmpeg_tags.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <initializer_list>

namespace engine::decode {
namespace {

std::string FindTag(const AVDictionary* first, const AVDictionary* second,
                    std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    for (const AVDictionary* dict : {first, second}) {
      const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
      if (entry != nullptr && entry->value != nullptr && entry->value[0] != '\0') return entry->value;
    }
  }
  return {};
}

}  // namespace

TagSet ReadFfmpegTags(const AVFormatContext& container, const AVStream& audio) {
  const AVDictionary* a = container.metadata;
  const AVDictionary* b = audio.metadata;
  TagSet tags;
  tags.artist = FindTag(a, b, {"artist", "author", "album_artist"});
  tags.title = FindTag(a, b, {"title"});
  tags.album = FindTag(a, b, {"album"});
  tags.year = FindTag(a, b, {"date", "year", "creation_time"});
  tags.comment = FindTag(a, b, {"comment", "description"});
  tags.genre = FindTag(a, b, {"genre"});
  tags.track = FindTag(a, b, {"track", "tracknumber"});
  tags.composer = FindTag(a, b, {"composer"});
  tags.copyright = FindTag(a, b, {"copyright"});
  tags.subtitle = FindTag(a, b, {"subtitle", "TIT3", "WM/SubTitle"});
  tags.albumArtist = FindTag(a, b, {"album_artist", "albumartist", "album artist", "WM/AlbumArtist"});
  tags.disc = FindTag(a, b, {"disc", "discnumber", "WM/PartOfSet"});
  tags.publisher = FindTag(a, b, {"publisher", "organization", "label", "WM/Publisher"});
  return tags;
}

}  // namespace engine::decode
