/*
 * Checks FormatTags, which expands a template of %-fields and nested functions against a TagSet
 * and returns the text together with an error message, empty when nothing is wrong. One table
 * covers fields, conditionals, case and trim functions, escapes and malformed templates, each run
 * against either a full TagSet or one with only a title. A second test approaches the nesting
 * limit from both sides.
 */
#include <gtest/gtest.h>

#include "engine/tags/tag_format.h"

namespace engine {
namespace {

// Each value differs from the others, so a field code wired to the wrong member changes the
// expected text.
TagSet Full() {
  return TagSet{.artist = "Artist",
                .title = "Title",
                .album = "Album",
                .year = "1999",
                .comment = "Note",
                .genre = "Rock",
                .track = "7",
                .composer = "Composer",
                .copyright = "(c) Someone",
                .subtitle = "Sub",
                .albumArtist = "Various",
                .disc = "2/3",
                .publisher = "Label"};
}

TEST(TagFormat, TemplatesAndTheirMistakes) {
  const TagSet full = Full();
  TagSet titleOnly;
  // The outer spaces and mixed case show what each function touches: a bare %TITL keeps both,
  // %ICAP changes only the letters and %ITRM only the ends.
  titleOnly.title = "  mIxed cASE words ";
  const char* kModule = "%IFV2(%ARTI,%ARTI,unknown)  -- -  %IFV2(%TITL,%TITL,unknown)";
  struct Case {
    const char* format;
    const TagSet* tags;
    const char* text;
    const char* error;  // empty: none
  } cases[] = {
      {kModule, &full, "Artist  -- -  Title", ""},
      {kModule, &titleOnly, "unknown  -- -    mIxed cASE words ", ""},
      {"%TITL|%ARTI|%ALBM|%GNRE|%YEAR|%CMNT|%TRCK|%COMP|%COPY|%SUBT|%AART|%DISC|%PUBL", &full,
       "Title|Artist|Album|Rock|1999|Note|7|Composer|(c) Someone|Sub|Various|2/3|Label", ""},
      {"%IFV1(%ALBM,[%ALBM])", &full, "[Album]", ""},
      {"%IFV1(%ALBM,[%ALBM])x", &titleOnly, "x", ""},
      {"%IFV2(%YEAR,(%YEAR),no year)", &titleOnly, "no year", ""},
      {"%IFV2(%ARTI,%IFV2(%TITL,both,artist),none)", &full, "both", ""},
      {"%IUPC(%ARTI é)|%ILWC(%ARTI)", &full, "ARTIST é|artist", ""},
      {"[%ICAP(%TITL)]", &titleOnly, "[  Mixed Case Words ]", ""},
      {"[%ITRM(%TITL)]", &titleOnly, "[mIxed cASE words]", ""},
      {"%ITRM(%IUPC(%TITL))", &titleOnly, "MIXED CASE WORDS", ""},
      {"100%% sure%, %(really%) (yes, truly)", &full, "100% sure, (really) (yes, truly)", ""},
      {"%IFV1(%ARTI,a%,b)", &full, "a,b", ""},
      {"%IFV1(%ARTI,f(x, y))", &full, "f(x, y)", ""},  // balanced parentheses belong to the argument
      {"", &full, "", ""},
      // Mistakes are copied as they stand and described with their byte offset.
      {"a %XYZW b", &full, "a %XYZW b", "unknown field or function '%XYZW' at byte 2"},
      {"%ARTI %", &full, "Artist %", "a '%' that starts no field, function or escape at byte 6"},
      {"%IFV3(a)", &full, "%IFV3(a)", "unknown field or function '%IFV' at byte 0"},
      {"%TITL - %IFV1(%ARTI,x", &full, "Title - %IFV1(%ARTI,x", "'%IFV1(' is never closed at byte 8"},
      {"%IFV2(%ARTI,x)!", &full, "%IFV2(%ARTI,x)!", "'%IFV2' takes 3 arguments, not 2 at byte 0"},
      {"%IUPC(a,b)", &full, "%IUPC(a,b)", "'%IUPC' takes 1 argument, not 2 at byte 0"},
      {"x) %ARTI", &full, "x) Artist", "unbalanced ')' at byte 1"},
      {"(x %ARTI", &full, "(x Artist", "unbalanced '(' at byte 0"},
      {"%IFV1(%ARTI,(x)", &full, "%IFV1(%ARTI,(x)", "'%IFV1(' is never closed at byte 0"},
  };
  // Offsets count bytes of the template, not of the output: in "%ARTI %" the stray sign is at byte
  // 6, though it lands at byte 7 of "Artist %".
  for (const Case& c : cases) {
    const FormattedTags got = FormatTags(c.format, *c.tags);
    EXPECT_EQ(got.text, c.text) << c.format;
    EXPECT_EQ(got.error, c.error) << c.format;
  }
}

TEST(TagFormat, DeepNestingIsAMistakeNotAStackOverflow) {
  std::string deep;
  for (int i = 0; i < 40000; ++i) deep += "%IFV1(";
  deep += "x";
  const FormattedTags got = FormatTags("a" + deep, Full());
  EXPECT_EQ(got.text, "a" + deep);
  // The leading "a" takes one byte and each "%IFV1(" six, so the 33rd opening, the first past the
  // limit, starts at 1 + 32 * 6 = 193.
  EXPECT_EQ(got.error, "functions nested more than 32 deep at byte 193");

  std::string closed;  // nesting within the bound is fine
  // Exactly at the limit: 32 openings matched by 32 closings must still expand, and upper-casing
  // the result again leaves ARTIST as it is.
  for (int i = 0; i < 32; ++i) closed += "%IUPC(";
  closed += "%ARTI" + std::string(32, ')');
  EXPECT_EQ(FormatTags(closed, Full()).text, "ARTIST");
  EXPECT_EQ(FormatTags(closed, Full()).error, "");
}

}  // namespace
}  // namespace engine
