/*
 * Checks the conversions between UTF-8 and UTF-16 on valid and damaged text; damage must not stop
 * a conversion but leave U+FFFD in its place.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16Text, FromUtf8KeepsValidTextAndReplacesEachDamagedSequence) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string units;
  };
  // One replacement stands for a whole bad sequence: the three bytes ED A0 80 give a single
  // U+FFFD.
  const Case cases[] = {
      {"ascii", "song.mp3", u"song.mp3"},
      {"empty", "", u""},
      {"two, three and four bytes", "\xc3\xbc\xe6\x9b\xb2\xf0\x9f\x8e\xb5", u"\u00fc\u66f2\U0001F3B5"},
      {"lone continuation byte", "a\x80z", u"a\ufffdz"},
      {"sequence cut at the end", "ab\xe6\x9b", u"ab\ufffd"},
      {"overlong slash", "\xc0\xaf", u"\ufffd"},
      {"encoded surrogate", "x\xed\xa0\x80y", u"x\ufffdy"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf16::FromUtf8(c.utf8), c.units);
  }
}

TEST(Utf16Text, RoundTripsEveryPlaneAndReplacesUnpairedSurrogates) {
  const std::u16string text = u"a\u00e9\u0800\uffff\U00010000\U0010FFFF";
  EXPECT_EQ(utf16::FromUtf8(utf16::ToUtf8(std::u16string_view(text))), text);
  // Low before high, so the two surrogates do not form a pair and each becomes its own EF BF BD.
  const std::u16string damaged = std::u16string(u"a") + char16_t(0xDC00) + char16_t(0xD800);
  EXPECT_EQ(utf16::ToUtf8(std::u16string_view(damaged)), "a\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
