// The drive list made again (as at every engine start) while other threads read discs, identifiers and
// track audio from the drives they hold, and sheets load on several threads at once: run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/cd/disc_ids.h"
#include "engine/cd/drive_list.h"
#include "engine/cd/image_drive.h"
#include "engine/cd/track_decoder.h"

namespace engine::cd {
namespace {

TEST(ThreadedCd, DrivesReloadWhileCallersReadThem) {
  const std::string cd = FIXTURE_DIR "/cd/";
  const std::string setting = "images:" + cd + "single.cue:" + cd + "split.cue:" + cd + "broken_order.cue";
  setenv("AUDIO_ENGINE_CD_DRIVES", setting.c_str(), 1);
  DriveList::Instance().Reload();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (uint32_t drive = 0; drive < 3; ++drive) {
    readers.emplace_back([&, drive] {
      std::vector<float> samples(2 * 4096);
      while (!stop.load()) {
        std::shared_ptr<Drive> d = DriveList::Instance().Get(drive);
        if (!d) {
          ++failures;
          return;
        }
        std::shared_ptr<const Disc> disc;
        if (d->ReadDisc(&disc) != Error::Ok) {
          if (drive != 2 || d->Problem().empty()) ++failures;  // only the broken sheet has no disc
          continue;
        }
        DiscIds ids;
        if (ComputeDiscIds(*disc, &ids) != Error::Ok || CdTextListing(*disc).empty()) ++failures;
        TrackDecoder track(d->OpenAudio(), disc->tracks.back(), {});
        if (track.Read(samples.data(), 4096) != 4096) ++failures;
      }
    });
  }
  // Sheets loaded on this thread too, beside the reloads.
  for (int i = 0; i < 200; ++i) {
    DriveList::Instance().Reload();
    ImageDrive extra(cd + "mixed.cue");
    if (!extra.IsReady()) ++failures;
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  unsetenv("AUDIO_ENGINE_CD_DRIVES");
}

}  // namespace
}  // namespace engine::cd
