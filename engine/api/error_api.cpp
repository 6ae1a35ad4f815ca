// The published error codes against the engine's table, and their words for callers.
#include <iterator>
#include <string_view>

#include "audio_library.h"
#include "engine/error.h"

namespace {

// Whether the table has a row of `code` under the public constant's own name.
// By the rows themselves, not by a pointer to one: the undefined-behaviour sanitizer's checks make a
// comparison of such a pointer no constant expression.
constexpr bool Published(int32_t code, std::string_view name) {
  for (const engine::Outcome& row : engine::kOutcomes)
    if (row.code == code) return row.name == name;
  return false;
}

// Every error constant of the public header.
// clang-format off
#define PUBLIC_ERROR_CODES(X) \
  X(BASS_OK) \
  X(BASS_ERROR_MEM) \
  X(BASS_ERROR_FILEOPEN) \
  X(BASS_ERROR_HANDLE) \
  X(BASS_ERROR_FORMAT) \
  X(BASS_ERROR_POSITION) \
  X(BASS_ERROR_INIT) \
  X(BASS_ERROR_START) \
  X(BASS_ERROR_NOCD) \
  X(BASS_ERROR_CDTRACK) \
  X(BASS_ERROR_ALREADY) \
  X(BASS_ERROR_NOTAUDIO) \
  X(BASS_ERROR_ILLTYPE) \
  X(BASS_ERROR_ILLPARAM) \
  X(BASS_ERROR_DEVICE) \
  X(BASS_ERROR_NOPLAY) \
  X(BASS_ERROR_NOTFILE) \
  X(BASS_ERROR_NOTAVAIL) \
  X(BASS_ERROR_DECODE) \
  X(BASS_ERROR_FILEFORM) \
  X(BASS_ERROR_CODEC) \
  X(BASS_ERROR_ENDED) \
  X(BASS_ERROR_UNKNOWN)
// clang-format on

#define CHECK_PUBLISHED(constant) \
  static_assert(Published(constant, #constant), #constant " differs from the engine's table");
PUBLIC_ERROR_CODES(CHECK_PUBLISHED)
#undef CHECK_PUBLISHED

// And nothing else is in the table: a row the header does not publish would be a code callers cannot name.
#define LIST_PUBLISHED(constant) constant,
constexpr int32_t kPublished[] = {PUBLIC_ERROR_CODES(LIST_PUBLISHED)};
#undef LIST_PUBLISHED
static_assert(std::size(kPublished) == std::size(engine::kOutcomes),
              "a row of the engine's table is not published");

}  // namespace

// [any thread] Never blocks. Reads only the constant table, so it leaves the thread's error code alone:
// a caller can ask for the words of BASS_ErrorGetCode() and still read the code after.
const char* BASS_ErrorGetText(int32_t code) noexcept { return engine::OutcomeWords(code); }
