/*
 * Walks a UTF-16 name unit by unit up to its zero terminator, joins surrogate pairs into single
 * code points and appends each code point as one to four UTF-8 bytes. No length is passed, so the
 * caller must supply the terminator.
 */
#include "channel/playback/utf16_name.h"

#include <cstdint>
#include <cstring>

namespace zop {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Callers hand us an untyped pointer, so a name need not sit on a 2-byte boundary.
char16_t UnitAt(const unsigned char* bytes, size_t index) {
  char16_t unit;
  std::memcpy(&unit, bytes + index * sizeof unit, sizeof unit);
  return unit;
}

// For example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string Utf16NameToUtf8(const void* name) {
  std::string out;
  if (name == nullptr) return out;
  const auto* bytes = static_cast<const unsigned char*>(name);
  for (size_t i = 0;; ++i) {
    const char16_t unit = UnitAt(bytes, i);
    if (unit == 0) break;
    if (IsHighSurrogate(unit)) {
      // The current unit is not zero, so the one after it still belongs to the text, at worst as
      // its terminator.
      const char16_t next = UnitAt(bytes, i + 1);
      if (IsLowSurrogate(next)) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{next} - 0xDC00));
        // The low half is used up as well.
        ++i;
      } else {
        // Leave `next` for the following round: it may be the terminator or a character of its own.
        AppendUtf8(out, kReplacement);
      }
    } else if (IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace zop
