#include "host/program/drive_listing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/program/engine_calls.h"
#include "host/program/error_text.h"
#include "host/program/status_line.h"
#include "host/program/terminal.h"
#include "host/program/text_width.h"

namespace player {
namespace {

// Disc identifiers and CD-TEXT come from the disc, which may hold anything.
std::string TextOrNone(const char* text) {
  return text == nullptr || *text == '\0' ? "(none)" : Printable(text);
}

}  // namespace

// The channel has no operation for it, so it is asked of the engine. The text names the sheet's files,
// which may hold anything.
std::string DriveProblem(uint32_t drive) { return Printable(engine::CdProblem(drive)); }

bool IsDataTrack(ChannelModule& module, uint32_t drive, uint32_t track) {
  // Neither the channel nor the engine has a call that tells a track's kind: only opening a stream of it
  // does. Decoding only, the stream neither plays nor reads; the channel's complaint about the refusal is
  // the answer sought, not news.
  module.MuteMessages(true);
  const float result = module.Audio()->PlayCD(static_cast<int32_t>(drive), static_cast<int32_t>(track), true);
  module.MuteMessages(false);
  return ErrorCodeOfResult(result) == BASS_ERROR_NOTAUDIO;
}

int ListDrives(ChannelModule& module) {
  Zop_BASS& audio = *module.Audio();
  const int32_t drives = audio.GetCDDRiveCount();
  if (drives <= 0) {
    std::printf("no CD drives found\n");
    return 0;
  }
  for (int32_t d = 0; d < drives; ++d) {
    // A real drive takes its time over each disc: Ctrl-C or SIGTERM ends the listing between drives.
    if (const int signal = StopSignal(); signal != 0) {
      std::fflush(stdout);
      return 128 + signal;
    }
    const auto drive = static_cast<uint32_t>(d);
    const auto letter = static_cast<int32_t>(audio.GetDriveLetter(drive));
    std::string name = "drive " + std::to_string(d);
    if (letter >= 0 && letter < 26) name += std::string(" (") + static_cast<char>('A' + letter) + ":)";
    if (!audio.GetIsCDReady(drive)) {
      const std::string problem = DriveProblem(drive);
      std::printf("%s: no disc ready%s%s\n", name.c_str(), problem.empty() ? "" : ": ", problem.c_str());
      continue;
    }
    const uint32_t tracks = audio.GetCD_TrackCount(drive);
    if (tracks == UINT32_MAX) {
      std::printf("%s: disc ready, its tracks cannot be read\n", name.c_str());
      continue;
    }
    std::vector<bool> data(tracks + 1, false);
    uint32_t dataTracks = 0;
    for (uint32_t t = 1; t <= tracks; ++t) {
      data[t] = IsDataTrack(module, drive, t);
      if (data[t]) ++dataTracks;
    }
    std::string count = std::to_string(tracks) + (tracks == 1 ? " track" : " tracks");
    if (dataTracks > 0) count += ", " + std::to_string(tracks - dataTracks) + " of them audio";
    std::printf("%s: disc ready, %s\n", name.c_str(), count.c_str());
    // A data track has no sound to play: its length in audio time would say nothing.
    for (uint32_t t = 1; t <= tracks; ++t)
      std::printf("  track %2u  %s\n", t,
                  data[t] ? "data, not audio" : Clock(audio.GetCD_TrackLength(drive, t)).c_str());
    std::printf("  CDDB:        %s\n", TextOrNone(audio.GetCD_CDDB(drive)).c_str());
    std::printf("  MusicBrainz: %s\n", TextOrNone(audio.GetCD_CDID(drive)).c_str());
    // CD-TEXT comes as "FIELDn=value" texts one after another, each NUL-terminated, ended by an empty one.
    const char* text = audio.GetCD_CDTEXT(drive);
    if (text == nullptr || *text == '\0') {
      std::printf("  CD-TEXT:     (none)\n");
      continue;
    }
    std::printf("  CD-TEXT:\n");
    for (; *text != '\0'; text += std::strlen(text) + 1) std::printf("    %s\n", Printable(text).c_str());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace player
