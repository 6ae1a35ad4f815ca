// Audio bytes of a disc image, read from its files with positioned reads (WAVE files through the engine's
// own decoders), silence for generated gaps. Reads never go past a file's last whole sector.
#pragma once

#include <memory>
#include <vector>

#include "engine/cd/disc_audio.h"
#include "engine/cd/disc_image.h"
#include "engine/decode/decoder.h"

namespace engine::cd {

class ImageAudio final : public DiscAudio {
 public:
  // [any thread] Opens nothing yet; files are opened at their first read.
  explicit ImageAudio(std::shared_ptr<const DiscImage> image);
  ~ImageAudio() override;
  bool Read(uint64_t offset, size_t bytes, uint8_t* out) override;

 private:
  bool ReadFile(int32_t file, uint64_t fileByte, size_t bytes, uint8_t* out);
  bool ReadWave(int32_t file, uint64_t fileByte, size_t bytes, uint8_t* out);

  std::shared_ptr<const DiscImage> image_;
  struct OpenFile {
    int fd = -1;
    std::unique_ptr<Decoder> wave;
    uint64_t waveFrame = 0;  // where the decoder reads next
  };
  std::vector<OpenFile> open_;
};

}  // namespace engine::cd
