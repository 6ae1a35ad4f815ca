// A disc image as a CUE sheet describes it: the disc, and where each of its sectors comes from (a span of
// one of the sheet's files, or generated silence for PREGAP and POSTGAP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cd/disc.h"
#include "engine/error.h"

namespace engine::cd {

struct ImageFile {
  enum class Kind : uint8_t { Binary, Motorola, Wave } kind = Kind::Binary;
  std::string path;      // as opened: relative names resolved against the sheet's folder
  uint64_t sectors = 0;  // whole sectors the file holds; a partial last sector is never read
};

// `sectors` disc sectors from `start` on; `file` < 0 is silence, else they are the file's sectors from
// `fileSector` on.
struct ImageExtent {
  uint32_t start = 0;
  uint32_t sectors = 0;
  int32_t file = -1;
  uint64_t fileSector = 0;
};

struct DiscImage {
  Disc disc;
  std::vector<ImageFile> files;
  std::vector<ImageExtent> extents;  // in disc order, without gaps, covering [0, disc.leadout)
};

// [any thread] Blocks on I/O (the sheet, the sizes of its files, the headers of WAVE files). On failure
// returns NoCd (or Mem) and says in `problem` what is wrong and where, for a person to read.
Error LoadCueImage(const std::string& cuePath, DiscImage* image, std::string* problem);
// [any thread] As LoadCueImage, on a sheet's text; relative FILE names are resolved against `folder`.
Error LoadCueText(const std::string& text, const std::string& folder, DiscImage* image, std::string* problem);

}  // namespace engine::cd
