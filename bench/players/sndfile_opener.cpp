// libsndfile holding N files open, the peer for the memory of open, not playing, file streams.
#include <sndfile.h>

#include <vector>

#include "bench/players/player_report.h"

int main(int argc, char** argv) {
  player::Request r;
  if (!player::Parse(argc, argv, &r) || r.mode != player::Mode::kOpen) return player::Usage(argv[0]);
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
