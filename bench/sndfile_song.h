// libsndfile opening a fixture song from its file, or from the bytes held in memory through its virtual
// I/O as the engine's memory sources are read: the anchor for decoding, seeking and opening, with or
// without file system costs as on the engine's side.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fixture_bytes.h"

namespace bench {

class SndfileSong {
 public:
  SndfileSong(const std::string& file, bool memory)
      : bytes_(Bytes(file)), path_(FixturePath(file)), memory_(memory) {}
  SndfileSong(const SndfileSong&) = delete;
  SndfileSong& operator=(const SndfileSong&) = delete;
  ~SndfileSong() { Close(); }

  bool Open() {
    Close();
    position_ = 0;
    info_ = {};
    file_ =
        memory_ ? sf_open_virtual(&io_, SFM_READ, &info_, this) : sf_open(path_.c_str(), SFM_READ, &info_);
    return file_ != nullptr;
  }
  void Close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
  }
  SNDFILE* File() const { return file_; }
  const SF_INFO& Info() const { return info_; }

 private:
  static SndfileSong& Self(void* user) { return *static_cast<SndfileSong*>(user); }
  static sf_count_t Size(void* user) { return static_cast<sf_count_t>(Self(user).bytes_.size()); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    SndfileSong& m = Self(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position_ : Size(user);
    m.position_ = std::clamp<sf_count_t>(base + offset, 0, Size(user));
    return m.position_;
  }
  static sf_count_t Read(void* out, sf_count_t count, void* user) {
    SndfileSong& m = Self(user);
    count = std::min(count, Size(user) - m.position_);
    std::memcpy(out, m.bytes_.data() + m.position_, static_cast<size_t>(count));
    m.position_ += count;
    return count;
  }
  static sf_count_t Tell(void* user) { return Self(user).position_; }

  const std::vector<uint8_t>& bytes_;
  const std::string path_;
  const bool memory_;
  SF_VIRTUAL_IO io_{Size, Seek, Read, nullptr, Tell};
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  sf_count_t position_ = 0;
};

}  // namespace bench
