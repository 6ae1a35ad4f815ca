// The tag template language. Fields: %TITL %ARTI %ALBM %GNRE %YEAR %CMNT %TRCK %COMP %COPY %SUBT %AART
// %DISC %PUBL expand to the stream's tags (empty when absent). Functions, whose arguments are templates
// themselves: %IFV1(x,a) gives a when x is not empty; %IFV2(x,a,b) a when x is not empty, else b;
// %IUPC(x) and %ILWC(x) x in upper or lower case; %ICAP(x) x with each word capitalised; %ITRM(x) x
// without leading and trailing white space. Escapes: %% %( %, %) give the character itself. Every other
// character is copied; so are parentheses outside function arguments, and balanced ones inside them.
// A mistake (an unknown field or function, a wrong number of arguments, an unbalanced parenthesis,
// functions nested too deep) is copied as it stands, and described with its position.
#pragma once

#include <string>
#include <string_view>

#include "engine/tags/tag_set.h"

namespace engine {

struct FormattedTags {
  std::string text;
  std::string error;  // the first mistake and its byte offset in the template; empty when there is none
};

// [any thread] Pure function. Stack use is bounded, whatever the template.
FormattedTags FormatTags(std::string_view format, const TagSet& tags);

}  // namespace engine
