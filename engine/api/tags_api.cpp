// The tag reader's entry points: a stream's tags formatted by the template language, and a description of
// the calling thread's last outcome.
#include <string>

#include "engine/api/entry_guard.h"
#include "engine/core/engine.h"
#include "engine/tags/tag_format.h"
#include "tags_library.h"
#include "text/utf8.h"

namespace {

thread_local std::string tagText;
thread_local std::string tagError = "no tag read yet";

const char* Failed(const char* why) noexcept {
  try {
    tagError = why;
  } catch (...) {
    // Short texts fit in the string's own buffer; nothing is lost.
  }
  return nullptr;
}

}  // namespace

// [any thread] The text stays valid until this thread's next TAGS_Read. A mistake in the template is
// copied into the text as it stands and described by TAGS_GetLastErrorDesc.
const char* TAGS_Read(uint32_t handle, const char* format) noexcept {
  if (!format) return Failed("no format given");
  return api::GuardedWith(
      [&]() -> const char* {
        engine::TagSet tags;
        const engine::Error e = engine::Engine::Instance().Tags(handle, &tags);
        if (e == engine::Error::Handle) return Failed("invalid handle");
        if (e != engine::Error::Ok) return Failed("no tags found");
        engine::FormattedTags formatted = engine::FormatTags(format, tags);
        // The tags are valid UTF-8 already; the caller's template may not be.
        tagText = text::ValidUtf8(formatted.text);
        tagError = formatted.error.empty() ? "ok" : "format error: " + formatted.error;
        return tagText.c_str();
      },
      [](int32_t) { return Failed("out of memory"); });
}

const char* TAGS_GetLastErrorDesc() noexcept { return tagError.c_str(); }
