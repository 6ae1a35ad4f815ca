// UTF-16 text, as the channel framework and the audio library's Unicode calls pass names, to and from the
// UTF-8 that file systems and logs take. Damaged text converts as far as it can: every unpaired surrogate
// and every invalid UTF-8 sequence becomes U+FFFD, so a name still shows what it can.
#pragma once

#include <utf8cpp/utf8.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace utf16 {

inline constexpr char16_t kReplacement = 0xFFFD;

// [any thread] Pure function.
inline std::string ToUtf8(std::u16string_view units) {
  // utfcpp rejects unpaired surrogates outright; replace them first so the rest still converts.
  std::u16string paired;
  paired.reserve(units.size());
  const auto high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  for (size_t i = 0; i < units.size(); ++i) {
    if (high(units[i]) && i + 1 < units.size() && low(units[i + 1])) {
      paired += units[i];
      paired += units[++i];
    } else {
      paired += high(units[i]) || low(units[i]) ? kReplacement : units[i];
    }
  }
  std::string out;
  out.reserve(paired.size());
  utf8::utf16to8(paired.begin(), paired.end(), std::back_inserter(out));
  return out;
}

// [any thread] Pure function. The NUL-terminated text at `units` in host byte order; callers hand it
// over untyped, so it need not sit on a 2-byte boundary. Null gives "".
inline std::string ToUtf8(const void* units) {
  std::u16string text;
  if (units == nullptr) return {};
  for (const auto* at = static_cast<const unsigned char*>(units);; at += sizeof(char16_t)) {
    char16_t unit;
    std::memcpy(&unit, at, sizeof unit);
    if (unit == 0) break;
    text += unit;
  }
  return ToUtf8(std::u16string_view(text));
}

// [any thread] Pure function.
inline std::u16string FromUtf8(std::string_view utf8) {
  std::string valid;
  utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid), kReplacement);
  std::u16string out;
  out.reserve(valid.size());
  utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
  return out;
}

}  // namespace utf16
