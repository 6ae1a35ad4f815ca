#include "host/program/drive_listing.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/program/status_line.h"
#include "host/program/text_width.h"

namespace player {
namespace {

std::string TextOrNone(const char* text) { return text == nullptr || *text == '\0' ? "(none)" : text; }

}  // namespace

// The channel has no operation for it, so it is asked of the engine library the module loaded. The text
// names the sheet's files, which may hold anything.
std::string DriveProblem(uint32_t drive) {
  using GetProblem = const char* (*)(uint32_t);
  static const GetProblem get = [] {
    void* engine = dlopen("libaudio_engine.so", RTLD_NOW | RTLD_NOLOAD);
    return engine ? reinterpret_cast<GetProblem>(dlsym(engine, "BASS_CD_GetProblem")) : nullptr;
  }();
  const char* problem = get ? get(drive) : nullptr;
  return problem ? Printable(problem) : "";
}

int ListDrives(Zop_BASS& audio) {
  const int32_t drives = audio.GetCDDRiveCount();
  if (drives <= 0) {
    std::printf("no CD drives found\n");
    return 0;
  }
  for (int32_t d = 0; d < drives; ++d) {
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
    std::printf("%s: disc ready, %u %s\n", name.c_str(), tracks, tracks == 1 ? "track" : "tracks");
    for (uint32_t t = 1; t <= tracks; ++t)
      std::printf("  track %2u  %s\n", t, Clock(audio.GetCD_TrackLength(drive, t)).c_str());
    std::printf("  CDDB:        %s\n", TextOrNone(audio.GetCD_CDDB(drive)).c_str());
    std::printf("  MusicBrainz: %s\n", TextOrNone(audio.GetCD_CDID(drive)).c_str());
    // CD-TEXT comes as "FIELDn=value" texts one after another, each NUL-terminated, ended by an empty one.
    const char* text = audio.GetCD_CDTEXT(drive);
    if (text == nullptr || *text == '\0') {
      std::printf("  CD-TEXT:     (none)\n");
      continue;
    }
    std::printf("  CD-TEXT:\n");
    for (; *text != '\0'; text += std::strlen(text) + 1) std::printf("    %s\n", text);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace player
