/*
 * Decodes UTF-8 one code point at a time and sums column counts looked up in two range tables.
 * Measuring and cutting share the same decoder and tables, so a cut piece measures no wider than
 * its limit. Cleaning text for output goes through the utf8cpp library instead.
 */
#include "host/program/text_width.h"

#include <utf8cpp/utf8.h>

#include <iterator>

namespace player {
namespace {

// Both ends are inclusive.
struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
                                {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
constexpr Range kDoubleWidth[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                                  {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},  {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                                  {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
                                  {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};

template <size_t N>
bool In(const Range (&ranges)[N], char32_t point) {
  for (const Range& r : ranges)
    if (point >= r.first && point <= r.last) return true;
  return false;
}

size_t Width(char32_t point) {
  if (In(kZeroWidth, point)) return 0;
  return In(kDoubleWidth, point) ? 2 : 1;
}

// The code point starting at `at` and its length in bytes; an invalid byte stands alone.
char32_t Next(std::string_view text, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  *length = 1;
  if (lead < 0x80) return lead;
  const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // Checked before any continuation byte is read, so a character truncated by the end of the text
  // counts as a lone byte.
  if (size == 0 || at + size > text.size()) return lead;
  // Keeps the lead byte's payload bits: for E4 B8 AD the mask is 0x0F, and 4, 0x38, 0x2D combine
  // to U+4E2D, two columns wide.
  char32_t point = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return lead;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  *length = size;
  return point;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t at = 0, length = 0; at < text.size(); at += length) width += Width(Next(text, at, &length));
  return width;
}

std::string CutToWidth(std::string_view text, size_t columns) {
  size_t width = 0;
  size_t at = 0;
  for (size_t length = 0; at < text.size(); at += length) {
    const size_t w = Width(Next(text, at, &length));
    // With 3 columns, a second double-width character stops the loop at 2; zero-width marks still
    // pass once the width is full.
    if (width + w > columns) break;
    width += w;
  }
  return std::string(text.substr(0, at));
}

std::string Printable(std::string_view text) {
  std::string valid;
  // Must come first, because utf8::next throws on invalid input.
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), 0xFFFD);
  std::string out;
  out.reserve(valid.size());
  for (auto it = valid.begin(); it != valid.end();) {
    const char32_t point = utf8::next(it, valid.end());
    // Tests code points, not bytes: 0x80 to 0x9F also occur as continuation bytes of ordinary
    // characters.
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) {
      out += ' ';
    } else {
      utf8::append(point, std::back_inserter(out));
    }
  }
  return out;
}

}  // namespace player
