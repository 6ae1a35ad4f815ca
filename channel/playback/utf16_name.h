// File names arrive as UTF-16 text, but the logs take 8-bit lines.
#pragma once

#include <string>

namespace zop {

// The NUL-terminated UTF-16 text at `name` (native byte order, any alignment) as UTF-8. A surrogate
// without its partner becomes U+FFFD so that a damaged name still shows what it can. Null gives "".
std::string Utf16NameToUtf8(const void* name);

}  // namespace zop
