// The engine's outcome codes, in one table: each row gives the enumerator the engine uses, the published
// number and name that the C layer hands on, and English words for it. The enum and the table are both
// made from the rows, so no code can be in one and not the other; the C layer checks its public
// constants against the table at compile time.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// X(enumerator, number, published name, words)
#define ENGINE_OUTCOMES(X)                                                         \
  X(Ok, 0, "BASS_OK", "no error")                                                  \
  X(Mem, 1, "BASS_ERROR_MEM", "not enough memory")                                 \
  X(FileOpen, 2, "BASS_ERROR_FILEOPEN", "the file cannot be opened")               \
  X(Handle, 5, "BASS_ERROR_HANDLE", "the stream has ended or was freed")           \
  X(Format, 6, "BASS_ERROR_FORMAT", "its sample format is not supported")          \
  X(Position, 7, "BASS_ERROR_POSITION", "the position is outside the song")        \
  X(Init, 8, "BASS_ERROR_INIT", "the audio engine is not running")                 \
  X(Start, 9, "BASS_ERROR_START", "the audio output could not start")              \
  X(NoCd, 12, "BASS_ERROR_NOCD", "no disc is ready in the drive")                  \
  X(CdTrack, 13, "BASS_ERROR_CDTRACK", "the disc has no such track")               \
  X(Already, 14, "BASS_ERROR_ALREADY", "the audio engine is already running")      \
  X(NotAudio, 17, "BASS_ERROR_NOTAUDIO", "the track is not an audio track")        \
  X(IllType, 19, "BASS_ERROR_ILLTYPE", "an unknown kind of request")               \
  X(IllParam, 20, "BASS_ERROR_ILLPARAM", "a value out of range")                   \
  X(Device, 23, "BASS_ERROR_DEVICE", "the output device cannot be used")           \
  X(NoPlay, 24, "BASS_ERROR_NOPLAY", "nothing is playing")                         \
  X(NotFile, 27, "BASS_ERROR_NOTFILE", "the stream is not a file")                 \
  X(NotAvail, 37, "BASS_ERROR_NOTAVAIL", "not available")                          \
  X(Decode, 38, "BASS_ERROR_DECODE", "the stream only decodes")                    \
  X(FileForm, 41, "BASS_ERROR_FILEFORM", "its format is not one the engine plays") \
  X(Codec, 44, "BASS_ERROR_CODEC", "its codec is not available")                   \
  X(Ended, 45, "BASS_ERROR_ENDED", "the song has ended")                           \
  X(Unknown, -1, "BASS_ERROR_UNKNOWN", "an unknown problem")

enum class Error : int32_t {
#define ENGINE_OUTCOME_ENUMERATOR(id, number, name, words) id = number,
  ENGINE_OUTCOMES(ENGINE_OUTCOME_ENUMERATOR)
#undef ENGINE_OUTCOME_ENUMERATOR
};

struct Outcome {
  Error error;
  int32_t code;
  std::string_view name;
  const char* words;
};

inline constexpr Outcome kOutcomes[] = {
#define ENGINE_OUTCOME_ROW(id, number, name, words) {Error::id, number, name, words},
    ENGINE_OUTCOMES(ENGINE_OUTCOME_ROW)
#undef ENGINE_OUTCOME_ROW
};

// Words for a number that is in no row (a caller's mistake, or a code from a newer library).
inline constexpr const char* kUnlistedOutcomeWords = "an error code the audio engine does not know";

// [any thread] Pure function. The published number of `e`.
constexpr int32_t CodeOf(Error e) {
  switch (e) {
#define ENGINE_OUTCOME_CASE(id, number, name, words) \
  case Error::id:                                    \
    return number;
    ENGINE_OUTCOMES(ENGINE_OUTCOME_CASE)
#undef ENGINE_OUTCOME_CASE
  }
  return CodeOf(Error::Unknown);  // only a value cast from outside the table gets here
}

// [any thread] Pure function. The row of the published number `code`; null when there is none.
constexpr const Outcome* FindOutcome(int32_t code) {
  for (const Outcome& row : kOutcomes)
    if (row.code == code) return &row;
  return nullptr;
}

// [any thread] Pure function. Never null.
constexpr const char* OutcomeWords(int32_t code) {
  const Outcome* row = FindOutcome(code);
  return row != nullptr ? row->words : kUnlistedOutcomeWords;
}

}  // namespace engine
