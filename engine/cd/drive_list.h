// The drives the CD calls number from 0, chosen by AUDIO_ENGINE_CD_DRIVES: unset or "system", the
// machine's drives; "images:A.cue:B.cue", only these sheets, one drive each, in that order;
// "all:A.cue:B.cue", the machine's drives, then the sheets.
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

  // [any thread] Blocks on I/O: reads the setting again, looks for the machine's drives and loads every
  // sheet. A setting that cannot be parsed gives no drives. Streams open on the old drives play on.
  void Reload();
  // [any thread] Null for an index past the last drive. The first call loads the list when no Reload came
  // before.
  std::shared_ptr<Drive> Get(uint32_t index);

 private:
  DriveList() = default;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<std::shared_ptr<Drive>> drives_;
};

}  // namespace engine::cd
