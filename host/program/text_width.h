// Text as a terminal shows it: columns taken, cut to a width, and made safe to print.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace player {

// [any thread] Pure function. Columns that UTF-8 `text` takes: two for East Asian wide characters, none for
// combining marks, one for the rest (an invalid byte counts as one).
size_t DisplayWidth(std::string_view text);

// [any thread] Pure function. The longest start of `text` that takes at most `columns`, never ending
// inside a character.
std::string CutToWidth(std::string_view text, size_t columns);

// [any thread] Pure function. `text` from a song's tags or a file name, safe to print on a terminal: invalid
// UTF-8 becomes U+FFFD and control characters (escape sequences, line ends) become blanks, so that a tag can
// neither break the status line onto a new line nor send the terminal commands.
std::string Printable(std::string_view text);

}  // namespace player
