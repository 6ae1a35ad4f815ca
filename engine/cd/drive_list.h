// The drives the CD calls number from 0, chosen by AUDIO_ENGINE_CD_DRIVES: unset or "system", the
// machine's drives; "images:A.cue:B.toc:C.nrg", only these disc images (CUE sheets, cdrdao TOC files,
// Nero images), one drive each, in that order; "all:A.cue", the machine's drives, then the images. A
// setting that cannot be parsed gives no drives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cd/drive.h"

namespace engine::cd {

struct DriveChoice {
  bool system = true;
  std::vector<std::string> images;
  // False for text that is none of the forms above.
  static bool Parse(std::string_view text, DriveChoice* out);
};

class DriveList {
 public:
  static DriveList& Instance();

  // [any thread] Never blocks: takes the setting again; the drives are made from it at the next Get. The
  // engine starts at every song, and looking for the machine's drives takes a third of a millisecond even
  // on a machine without any, so only callers of the CD calls pay for it. Streams open on the old drives
  // play on.
  void Reload();
  // [any thread] Null for an index past the last drive. Blocks on I/O when the list is to be made (the
  // machine's drives looked for, every sheet loaded): at the first call after a Reload, or ever.
  std::shared_ptr<Drive> Get(uint32_t index);

 private:
  DriveList() = default;
  std::mutex mutex_;      // held while the list is made, too
  bool current_ = false;  // drives_ made from setting_
  bool taken_ = false;    // setting_ taken by a Reload
  std::string setting_;
  std::vector<std::shared_ptr<Drive>> drives_;
};

}  // namespace engine::cd
