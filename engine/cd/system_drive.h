// A drive of the machine, through libcdio; its audio through libcdio-paranoia, which corrects jitter and
// read errors.
#pragma once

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
  Error ReadDisc(std::shared_ptr<const Disc>* disc) override;
  std::unique_ptr<DiscAudio> OpenAudio() override;
  std::string Problem() const override;

 private:
  std::string device_;
  DriveInfo info_;
};

// [any thread] The machine's CD drives by device name, sorted; empty on a machine without any.
std::vector<std::string> SystemDriveNames();

}  // namespace engine::cd
