// A drive of the machine, through libcdio; its audio through libcdio-paranoia, which corrects jitter and
// read errors. The same code reads the disc images that libcdio's own image drivers open as drives
// (cdrdao TOC files and Nero images), so that the path a pressed disc takes is the path a test image takes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cd/drive.h"

namespace engine::cd {

// What libcdio reads a drive's disc from.
enum class CdioSource : uint8_t {
  Device,     // a drive of the machine, by its device name
  TocFile,    // a cdrdao TOC file and the files it names
  NeroImage,  // a Nero image (.nrg)
};

class SystemDrive final : public Drive {
 public:
  // [any thread] Blocks briefly on the drive's inquiry and capability commands; an image's table of
  // contents is read here, once: an image is a drive that always holds its disc.
  explicit SystemDrive(std::string path, CdioSource source = CdioSource::Device);

  const DriveInfo& Info() const override { return info_; }
  bool IsReady() override;
  // Reads the table of contents once per disc: again only after the kernel reports a media change.
  Error ReadDisc(std::shared_ptr<const Disc>* disc) override;
  std::unique_ptr<DiscAudio> OpenAudio() override;
  std::string Problem() const override;

 private:
  Error ReadToc(std::shared_ptr<const Disc>* disc);
  void ReadDeviceInfo();

  std::string path_;
  CdioSource source_;
  DriveInfo info_;
  std::mutex mutex_;
  std::shared_ptr<const Disc> disc_;  // the disc last read; null after the drive held none
  std::string problem_;               // why an image cannot be read
  std::string toc_;                   // a TOC file's text, its files' names made absolute
};

// [any thread] The machine's CD drives by device name, sorted; empty on a machine without any.
std::vector<std::string> SystemDriveNames();

}  // namespace engine::cd
