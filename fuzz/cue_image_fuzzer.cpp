// A CUE sheet's bytes, loaded beside a small BINARY file and a small WAVE file, then every audio track
// read from its start and after a seek: whatever the sheet says, loading fails with a reason or gives a
// layout whose reads stay inside the files.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/cd/disc_image.h"
#include "engine/cd/image_audio.h"
#include "engine/cd/track_decoder.h"

namespace {

constexpr uint32_t kBinSectors = 20;
constexpr uint32_t kWaveSectors = 10;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The folder the sheets' FILE names resolve against: a.bin (a byte ramp) and b.wav (44100 Hz stereo).
// Removed again when the process ends.
struct Scratch {
  std::string path;
  ~Scratch() {
    std::remove((path + "/a.bin").c_str());
    std::remove((path + "/b.wav").c_str());
    ::rmdir(path.c_str());
  }
};

const std::string& Folder() {
  static const Scratch scratch{[] {
    char pattern[] = "/tmp/cue-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    std::vector<uint8_t> bin(kBinSectors * engine::cd::kSectorBytes);
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<uint8_t>(i * 7);
    WriteFile(std::string(pattern) + "/a.bin", bin);
    const uint32_t data = kWaveSectors * engine::cd::kSectorBytes;
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    Put32(wav, 36 + data);
    for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
    Put32(wav, 16);
    Put32(wav, 1 | (2u << 16));  // PCM, two channels
    Put32(wav, 44100);
    Put32(wav, 44100 * 4);
    Put32(wav, 4 | (16u << 16));  // block align, bits
    for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
    Put32(wav, data);
    wav.insert(wav.end(), bin.begin(), bin.begin() + data);
    WriteFile(std::string(pattern) + "/b.wav", wav);
    return std::string(pattern);
  }()};
  return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto image = std::make_shared<engine::cd::DiscImage>();
  std::string problem;
  if (engine::cd::LoadCueText(text, Folder(), image.get(), &problem) != engine::Error::Ok) {
    if (problem.empty()) __builtin_trap();  // a sheet that is not used always says why
    return 0;
  }
  const engine::cd::Disc& disc = image->disc;
  // The extents tile the disc, and file extents lie inside their files.
  uint64_t at = 0;
  for (const engine::cd::ImageExtent& e : image->extents) {
    if (e.start != at || e.sectors == 0) __builtin_trap();
    if (e.file >= 0 && e.fileSector + e.sectors > image->files[e.file].sectors) __builtin_trap();
    at += e.sectors;
  }
  if (at != disc.leadout || disc.tracks.empty()) __builtin_trap();
  for (const engine::cd::DiscTrack& t : disc.tracks)
    if (t.sectors == 0 || uint64_t{t.start} + t.sectors > disc.leadout) __builtin_trap();

  std::vector<float> buffer(2 * 4096);
  std::vector<int16_t> words(2 * 20000);  // more than one block of sectors: read straight into it
  for (size_t i = 0; i < disc.tracks.size() && i < 4; ++i) {
    if (!disc.tracks[i].audio) continue;
    engine::cd::TrackDecoder track(std::make_unique<engine::cd::ImageAudio>(image), disc.tracks[i], {});
    const uint64_t frames = track.Format().frames;
    if (track.Read(buffer.data(), 4096) == 0) __builtin_trap();  // the files hold every sector
    if (!track.Seek(frames - 1) || track.Read(buffer.data(), 4096) != 1) __builtin_trap();
    if (!track.Seek(0) || track.ReadPcm16(words.data(), 20000) != std::min<uint64_t>(frames, 20000))
      __builtin_trap();
  }
  return 0;
}
