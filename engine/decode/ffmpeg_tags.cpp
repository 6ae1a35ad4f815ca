#include "engine/decode/ffmpeg_tags.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/tags/vorbis_comment.h"
#include "text/utf8.h"

namespace engine::decode {
namespace {

// The names that only ASF (and ID3 read by libavformat) give a field, as the Vorbis comment key that
// names the same field; every other name is one of those keys already.
std::string_view CommentKey(const char* name) {
  static constexpr struct {
    const char* name;
    std::string_view key;
  } kRenamed[] = {{"WM/SubTitle", "SUBTITLE"},
                  {"TIT3", "SUBTITLE"},
                  {"WM/AlbumArtist", "ALBUMARTIST"},
                  {"WM/PartOfSet", "DISCNUMBER"},
                  {"WM/Publisher", "PUBLISHER"}};
  for (const auto& renamed : kRenamed) {
    if (strcasecmp(name, renamed.name) == 0) return renamed.key;
  }
  return name;
}

void ReadDictionary(const AVDictionary* dict, TagSet& tags) {
  std::string comment;
  for (const AVDictionaryEntry* entry = av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
       entry != nullptr; entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)) {
    if (entry->key == nullptr || entry->value == nullptr) continue;
    comment.assign(CommentKey(entry->key));
    comment += '=';
    comment += entry->value;
    ReadVorbisComment(comment, tags);
  }
}

}  // namespace

TagSet ReadFfmpegTags(const AVFormatContext& container, const AVStream& audio) {
  TagSet tags;
  ReadDictionary(container.metadata, tags);
  ReadDictionary(audio.metadata, tags);
  // A file's creation time stands in for a year only where no tag gives one.
  for (const AVDictionary* dict : {container.metadata, audio.metadata}) {
    const AVDictionaryEntry* created = av_dict_get(dict, "creation_time", nullptr, 0);
    if (tags.year.empty() && created != nullptr && created->value != nullptr)
      tags.year = text::ValidUtf8(created->value);
  }
  return tags;
}

}  // namespace engine::decode
