// The current song's artist and title, as one line of text from its tags.
#include "channel/Zop_BASS.h"
#include "tags_library.h"

namespace {

// Artist, separator, title; "unknown" stands in for a missing artist or title.
constexpr char kArtistTitleFormat[] = "%IFV2(%ARTI,%ARTI,unknown)  -- -  %IFV2(%TITL,%TITL,unknown)";

}  // namespace

const char* Zop_BASS::GetTags() {
  StatusLog()("tag fetch requested.");
  // The text belongs to the tag reader; it is handed on as it is.
  if (const char* text = TAGS_Read(currentStream, kArtistTitleFormat)) {
    StatusLog()("tag fetch successfully complete.");
    ErrorLog()(TAGS_GetLastErrorDesc());
    return text;
  }
  ErrorLog()("tag error, data not found:");
  StatusLog()("tag fetch unsuccessfully complete.");
  ErrorLog()(TAGS_GetLastErrorDesc());
  return "error";
}
