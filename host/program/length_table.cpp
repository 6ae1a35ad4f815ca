/*
 * Finds each listed song's length through the channel's PreCalcSong and prints a row for it, with
 * dashes and a reason where that fails. A song goes in by name or is read into memory first; the
 * float that comes back is either seconds or a negated error code. Trouble with one song sets the
 * exit status and the list goes on, while a stop signal or a failed engine start ends it.
 */
#include "host/program/length_table.h"

#include <cstdio>
#include <vector>

#include "audio_library.h"
#include "host/program/engine_start.h"
#include "host/program/error_text.h"
#include "host/program/file_reading.h"
#include "host/program/song_list.h"
#include "host/program/status_line.h"
#include "host/program/terminal.h"
#include "host/program/text_width.h"
#include "text/utf16.h"

namespace player {
namespace {

// The source kinds PreCalcSong tells apart.
constexpr int32_t kFileSource = 0;
constexpr int32_t kMemorySource = 2;

}  // namespace

int PrintLengthTable(ChannelModule& module, const Options& options) {
  // Audio() must not be null here: main checks that before calling.
  Zop_BASS& audio = *module.Audio();
  int status = 0;
  std::printf("%-10s  %12s  %s\n", "LENGTH", "SECONDS", "SONG");
  std::fflush(stdout);
  const std::vector<PlaylistSong> songs = ListSongs(options.songs, [&](const std::string& why) {
    std::fprintf(stderr, "quillfern-host: %s\n", Printable(why).c_str());
    status = 1;
  });
  for (const PlaylistSong& listed : songs) {
    const std::string& song = listed.path;
    // A long list takes a while: Ctrl-C or SIGTERM ends it between songs, as it ends a song played.
    if (const int signal = StopSignal(); signal != 0) {
      std::fflush(stdout);
      return 128 + signal;
    }
    const uint32_t failedStarts = module.FailedStarts();
    float result = 0.0f;
    std::string problem;
    // Standard input has no name to open: it is read into memory.
    const bool fromMemory = options.memory || IsStandardInput(song);
    if (fromMemory) {
      std::vector<uint8_t> data;
      // ReadWholeFile refuses empty input and anything above 1 GiB, so the length passed below is
      // never 0 and fits in 32 bits. When it fails, result stays 0 and problem holds the reason.
      if (ReadWholeFile(song, &data, &problem)) {
        result = audio.PreCalcSong(kMemorySource, 0, 0, data.data(), 0, static_cast<uint32_t>(data.size()));
        audio.Stop();  // the decoding stream reads `data`, which ends here
      }
    } else {
      std::u16string name = utf16::FromUtf8(song);
      result = audio.PreCalcSong(kFileSource, 0, 0, name.data(), 0, 0);
    }
    // A count that moved during this call means the engine failed to start, so the table ends
    // instead of blaming the song.
    if (problem.empty() && module.FailedStarts() != failedStarts) {
      std::fprintf(stderr, "quillfern-host: %s\n",
                   Printable(EngineStartFailure(module.LastStartError())).c_str());
      return 1;
    }
    if (const int32_t code = ErrorCodeOfResult(result); problem.empty() && code != 0) {
      problem = code == BASS_ERROR_FILEFORM && !fromMemory && IsEmptyFile(song) ? "it is empty"
                                                                                : SongErrorText(code);
      // FileNameProblem explains names, so its reason is added just where opening by name failed.
      if (std::string reason = FileNameProblem(song);
          code == BASS_ERROR_FILEOPEN && !fromMemory && !reason.empty())
        problem += ": " + reason;
    }
    const std::string name = Printable(song);
    if (!problem.empty()) {
      std::printf("%-10s  %12s  %s: %s\n", "-", "-", name.c_str(), problem.c_str());
      status = 1;
    } else {
      std::printf("%-10s  %12.3f  %s\n", Clock(result).c_str(), static_cast<double>(result), name.c_str());
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace player
