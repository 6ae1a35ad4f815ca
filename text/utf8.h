// The one rule for text the engine hands out: always valid UTF-8. Formats that allow Latin-1 (RIFF INFO,
// ID3v1, ID3v2's first encoding, CUE sheets) are converted from it; bytes that are neither valid UTF-8 nor
// text of an encoding the format allows become U+FFFD, so a damaged tag still shows what it can.
#pragma once

#include <utf8cpp/utf8.h>

#include <iterator>
#include <string>
#include <string_view>

namespace text {

// [any thread] Pure function. Every byte is the code point of the same number (ISO 8859-1).
inline std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// [any thread] Pure function. Valid UTF-8 as it is; each invalid sequence (a stray continuation byte, a
// sequence cut short, an overlong form, an encoded surrogate, a code point above U+10FFFF) becomes U+FFFD.
inline std::string ValidUtf8(std::string_view text) {
  if (utf8::is_valid(text.begin(), text.end())) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(out), 0xFFFDu);
  return out;
}

// [any thread] Pure function. For formats whose text may be either: valid UTF-8 is kept, anything else is
// read as Latin-1 (plain ASCII is both and comes out the same).
inline std::string Utf8OrLatin1(std::string_view text) {
  if (utf8::is_valid(text.begin(), text.end())) return std::string(text);
  return Latin1ToUtf8(text);
}

}  // namespace text
