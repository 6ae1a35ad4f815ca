// A drive of the machine, through libcdio; its audio through libcdio-paranoia, which corrects jitter and
// read errors.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/cd/drive.h"

namespace engine::cd {

class SystemDrive final : public Drive {
 public:
  // [any thread] Blocks briefly on the drive's inquiry and capability commands.
  explicit SystemDrive(std::string device);

  const DriveInfo& Info() const override { return info_; }
  bool IsReady() override;
  // Reads the table of contents once per disc: again only after the kernel reports a media change.
  Error ReadDisc(std::shared_ptr<const Disc>* disc) override;
  std::unique_ptr<DiscAudio> OpenAudio() override;
  std::string Problem() const override;

 private:
  Error ReadToc(std::shared_ptr<const Disc>* disc);

  std::string device_;
  DriveInfo info_;
  std::mutex mutex_;
  std::shared_ptr<const Disc> disc_;  // the disc last read; null after the drive held none
};

// [any thread] The machine's CD drives by device name, sorted; empty on a machine without any.
std::vector<std::string> SystemDriveNames();

}  // namespace engine::cd
