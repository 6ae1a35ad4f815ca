// A disc image as a drive that always holds its disc. The sheet is read once, when the drive is made; a
// sheet that cannot be used makes a drive that is never ready and says why.
#pragma once

#include "engine/cd/disc_image.h"
#include "engine/cd/drive.h"

namespace engine::cd {

class ImageDrive final : public Drive {
 public:
  // [any thread] Blocks on I/O while the sheet is loaded.
  explicit ImageDrive(const std::string& cuePath);

  const DriveInfo& Info() const override { return info_; }
  bool IsReady() override { return image_ != nullptr; }
  Error ReadDisc(std::shared_ptr<const Disc>* disc) override;
  std::unique_ptr<DiscAudio> OpenAudio() override;
  std::string Problem() const override { return problem_; }

 private:
  DriveInfo info_;
  std::shared_ptr<const DiscImage> image_;
  std::string problem_;
};

}  // namespace engine::cd
