// The tag template language: %ARTI %TITL %ALBM %GNRE %YEAR %CMNT %TRCK expand to the stream's tags,
// %IFV1(x,a) gives a when x is non-empty, %IFV2(x,a,b) a when x is non-empty and b otherwise, %% is a
// percent sign; every other character is copied. Arguments are templates themselves; balanced literal
// parentheses inside an argument are copied with it.
#pragma once

#include <string>
#include <string_view>

#include "engine/decode/decoder.h"

namespace engine {

// [any thread] Pure function.
std::string FormatTags(std::string_view format, const TagSet& tags);

}  // namespace engine
