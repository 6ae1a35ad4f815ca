// A tag template's bytes, formatted over tags that themselves hold the language's special characters:
// whatever the template, formatting ends with a text, uses bounded stack, and a template without '%'
// comes out as it went in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/tags/tag_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const engine::TagSet tags = [] {
    engine::TagSet t;
    for (std::string engine::TagSet::*field : engine::TagSet::kFields) t.*field = " %ARTI(x, y) ";
    t.title.clear();
    return t;
  }();
  const std::string_view format(reinterpret_cast<const char*>(data), size);
  const engine::FormattedTags formatted = engine::FormatTags(format, tags);
  if (format.find('%') == std::string_view::npos && formatted.text != format) __builtin_trap();
  return 0;
}
