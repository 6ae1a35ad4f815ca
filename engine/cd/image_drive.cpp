/*
 * Loads the sheet once in the constructor and from then on only hands out shared references to the
 * finished image, with a null `image_` marking a sheet that failed to load.
 */
#include "engine/cd/image_drive.h"

#include "engine/cd/image_audio.h"

namespace engine::cd {

ImageDrive::ImageDrive(const std::string& cuePath) {
  info_.vendor = "image";
  const size_t slash = cuePath.rfind('/');
  info_.product = slash == std::string::npos ? cuePath : cuePath.substr(slash + 1);
  info_.cdText = true;
  auto image = std::make_shared<DiscImage>();
  if (LoadCueImage(cuePath, image.get(), &problem_) == Error::Ok) {
    image_ = std::move(image);
  } else {
    problem_ = info_.product + ": " + problem_;
  }
}

Error ImageDrive::ReadDisc(std::shared_ptr<const Disc>* disc) {
  if (!image_) return Error::NoCd;
  // The disc lives as long as the image that holds it.
  *disc = std::shared_ptr<const Disc>(image_, &image_->disc);
  return Error::Ok;
}

std::unique_ptr<DiscAudio> ImageDrive::OpenAudio() {
  if (!image_) return nullptr;
  // Each stream gets its own ImageAudio, so open files and decoder positions are not shared
  // between streams.
  return std::make_unique<ImageAudio>(image_);
}

}  // namespace engine::cd
