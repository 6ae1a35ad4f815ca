// libsndfile holding N files open, the peer for the memory of open, not playing, file streams; and
// decoding a whole file to 16-bit samples.
#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "bench/players/player_report.h"

namespace {

int Decode(const std::string& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return player::Fail("file not opened");
  std::vector<int16_t> pcm(4096 * size_t(info.channels));
  uint64_t frames = 0;
  for (sf_count_t got; (got = sf_readf_short(f, pcm.data(), 4096)) > 0;) frames += static_cast<uint64_t>(got);
  sf_close(f);
  player::PrintDecoded(static_cast<double>(frames) * 1e3 / info.samplerate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  player::Request r;
  if (!player::Parse(argc, argv, &r)) return player::Usage(argv[0]);
  if (r.mode == player::Mode::kDecode) return Decode(r.file);
  if (r.mode != player::Mode::kOpen) return player::Usage(argv[0]);
  std::vector<SNDFILE*> files;
  for (int i = 0; i < r.streams; ++i) {
    SF_INFO info{};
    SNDFILE* f = sf_open(r.file.c_str(), SFM_READ, &info);
    if (!f) return player::Fail("file not opened");
    files.push_back(f);
  }
  player::PrintOpenCost();
  for (SNDFILE* f : files) sf_close(f);
  return 0;
}
