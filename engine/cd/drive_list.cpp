#include "engine/cd/drive_list.h"

#include <cstdlib>

#include "engine/cd/cd_part.h"
#include "engine/cd/image_drive.h"

namespace engine::cd {

bool DriveChoice::Parse(std::string_view text, DriveChoice* out) {
  *out = DriveChoice{};
  if (text.empty() || text == "system") return true;
  const size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  if (kind != "images" && kind != "all") return false;
  out->system = kind == "all";
  std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(':');
    const std::string_view path = rest.substr(0, next);
    if (!path.empty()) out->images.emplace_back(path);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
  }
  return true;
}

namespace {

bool EndsWith(std::string_view path, std::string_view lowerSuffix) {
  if (path.size() < lowerSuffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - lowerSuffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != lowerSuffix[i]) return false;
  }
  return true;
}

// An image of a kind libcdio reads, where the CD part cannot be loaded: a drive that is never ready.
class PartMissing final : public Drive {
 public:
  explicit PartMissing(const std::string& path) {
    const size_t slash = path.rfind('/');
    info_.vendor = "image";
    info_.product = slash == std::string::npos ? path : path.substr(slash + 1);
    problem_ = info_.product + ": the engine's CD part (" + kCdObjectName +
               ") or one of its libraries (libcdio, libcdio-paranoia, libdiscid) is missing";
  }
  const DriveInfo& Info() const override { return info_; }
  bool IsReady() override { return false; }
  Error ReadDisc(std::shared_ptr<const Disc>*) override { return Error::NoCd; }
  std::unique_ptr<DiscAudio> OpenAudio() override { return nullptr; }
  std::string Problem() const override { return problem_; }

 private:
  DriveInfo info_;
  std::string problem_;
};

// A CUE sheet is read by the engine itself; the images libcdio has drivers for go the way a drive does.
std::shared_ptr<Drive> ImageDriveFor(const std::string& path) {
  const bool toc = EndsWith(path, ".toc");
  if (!toc && !EndsWith(path, ".nrg")) return std::make_shared<ImageDrive>(path);
  const CdPart* part = LoadCdPart();
  if (!part) return std::make_shared<PartMissing>(path);
  return part->openDrive(path, toc ? CdioSource::TocFile : CdioSource::NeroImage);
}

}  // namespace

DriveList& DriveList::Instance() {
  static DriveList list;
  return list;
}

void DriveList::Reload() {
  const char* setting = std::getenv("AUDIO_ENGINE_CD_DRIVES");
  std::lock_guard lock(mutex_);
  setting_ = setting ? setting : "";
  taken_ = true;
  current_ = false;
}

std::shared_ptr<Drive> DriveList::Get(uint32_t index) {
  std::lock_guard lock(mutex_);
  if (!current_) {
    if (!taken_) {  // no engine start yet: the setting as it is now
      const char* setting = std::getenv("AUDIO_ENGINE_CD_DRIVES");
      setting_ = setting ? setting : "";
    }
    DriveChoice choice;
    std::vector<std::shared_ptr<Drive>> drives;
    if (DriveChoice::Parse(setting_, &choice)) {
      // Without the CD part the machine's drives cannot be looked for: there are none to list.
      if (const CdPart* part = choice.system ? LoadCdPart() : nullptr)
        for (const std::string& name : part->driveNames())
          drives.push_back(part->openDrive(name, CdioSource::Device));
      for (const std::string& path : choice.images) drives.push_back(ImageDriveFor(path));
    }
    drives_ = std::move(drives);
    current_ = true;
  }
  return index < drives_.size() ? drives_[index] : nullptr;
}

}  // namespace engine::cd
