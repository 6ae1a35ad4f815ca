// libsndfile opening a fixture song from its file, or from the bytes held in memory through its virtual
// I/O as the engine's memory sources are read: the anchor for decoding, seeking and opening, with or
// without file system costs as on the engine's side.
#pragma once

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fixture_bytes.h"
#include "bench/songs.h"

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

// libsndfile's read to interleaved float or to 16 bits, as the engine's side of a comparison reads.
inline sf_count_t SndfileRead(SNDFILE* file, float* out, sf_count_t frames) {
  return sf_readf_float(file, out, frames);
}
inline sf_count_t SndfileRead(SNDFILE* file, int16_t* out, sf_count_t frames) {
  return sf_readf_short(file, out, frames);
}

// libsndfile's side of a seek comparison: each iteration a seek to the next of the shared positions and a
// read of the `span` frames after it; opening is outside the timing.
template <typename Sample>
void SndfileSeek(benchmark::State& state, const char* file, bool memory, size_t span) {
  SndfileSong song(file, memory);
  if (!song.Open()) {
    state.SkipWithError("libsndfile open failed");
    return;
  }
  SeekPositions positions(static_cast<uint64_t>(song.Info().frames), span);
  std::vector<Sample> buffer(span * static_cast<size_t>(song.Info().channels));
  for (auto _ : state) {
    if (sf_seek(song.File(), static_cast<sf_count_t>(positions.Next()), SEEK_SET) < 0) {
      state.SkipWithError("libsndfile seek failed");
      return;
    }
    SndfileRead(song.File(), buffer.data(), static_cast<sf_count_t>(span));
    benchmark::DoNotOptimize(buffer.data());
  }
}

}  // namespace bench
