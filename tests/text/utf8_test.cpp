/*
 * Runs one table of byte strings through two repair rules, then checks the Latin-1 conversion byte
 * by byte. Valid text passes both rules unchanged; in the damaged rows ValidUtf8 puts U+FFFD for
 * each bad sequence, while Utf8OrLatin1 reads the bytes as Latin-1.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, EachRuleOnValidLatin1AndDamagedBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string valid;         // ValidUtf8
    std::string utf8OrLatin1;  // Utf8OrLatin1
  };
  // The two rules part on the same input: a lone E9 becomes EF BF BD under the first and C3 A9
  // under the second.
  const Case cases[] = {
      {"ascii", "Song 1", "Song 1", "Song 1"},
      {"empty", "", "", ""},
      {"valid UTF-8 of two, three and four bytes", "\xc3\xa9\xe6\x9b\xb2\xf0\x9f\x8e\xb5",
       "\xc3\xa9\xe6\x9b\xb2\xf0\x9f\x8e\xb5", "\xc3\xa9\xe6\x9b\xb2\xf0\x9f\x8e\xb5"},
      {"a Latin-1 letter", "Caf\xe9", "Caf\xef\xbf\xbd", "Caf\xc3\xa9"},
      {"Latin-1 bytes that begin a sequence", "\xc3(\xff", "\xef\xbf\xbd(\xef\xbf\xbd", "\xc3\x83(\xc3\xbf"},
      {"a lone continuation byte", "a\x80z", "a\xef\xbf\xbdz", "a\xc2\x80z"},
      {"a sequence cut at the end", "ab\xe6\x9b", "ab\xef\xbf\xbd", "ab\xc3\xa6\xc2\x9b"},
      {"an overlong slash, one sequence", "\xc0\xaf", "\xef\xbf\xbd", "\xc3\x80\xc2\xaf"},
      {"an encoded surrogate, one sequence", "x\xed\xa0\x80y", "x\xef\xbf\xbdy",
       "x\xc3\xad\xc2\xa0\xc2\x80y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text::ValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(text::Utf8OrLatin1(c.bytes), c.utf8OrLatin1);
  }
  // Every Latin-1 byte is the code point of its number.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string utf8 = text::Latin1ToUtf8(std::string(1, static_cast<char>(byte)));
    // Decodes the result by hand; two bytes suffice up to U+07FF. For E9 the bytes C3 A9 give 3 <<
    // 6 | 0x29, which is E9 again.
    const char32_t point = utf8.size() == 1 ? static_cast<unsigned char>(utf8[0])
                                            : (static_cast<unsigned char>(utf8[0]) & 0x1F) << 6 |
                                                  (static_cast<unsigned char>(utf8[1]) & 0x3F);
    EXPECT_EQ(point, static_cast<char32_t>(byte));
  }
}

}  // namespace
