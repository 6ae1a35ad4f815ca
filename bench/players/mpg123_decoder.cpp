// libmpg123 decoding a whole file to 16-bit samples, the peer for MP3 decoding.
#include <mpg123.h>

#include <cstdint>
#include <vector>

#include "bench/players/player_report.h"

int main(int argc, char** argv) {
  player::Request r;
  if (!player::Parse(argc, argv, &r) || r.mode != player::Mode::kDecode) return player::Usage(argv[0]);
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (h == nullptr || mpg123_open(h, r.file.c_str()) != MPG123_OK) return player::Fail("file not opened");
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return player::Fail("no format");
  // Clearing the accepted formats first leaves 16-bit at the file's own rate and channel count as
  // the only output.
  mpg123_format_none(h);
  mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
  std::vector<unsigned char> pcm(16384);
  uint64_t bytes = 0;
  for (;;) {
    size_t done = 0;
    const int status = mpg123_read(h, pcm.data(), pcm.size(), &done);
    // Added before the status is tested, so bytes that arrive with the final status still count.
    bytes += done;
    if (status != MPG123_OK && status != MPG123_NEW_FORMAT) break;
  }
  mpg123_close(h);
  mpg123_delete(h);
  // Two bytes per sample, then per channel: 176400 bytes of stereo at 44100 Hz are 44100 frames,
  // printed as 1000 ms.
  player::PrintDecoded(static_cast<double>(bytes / 2 / static_cast<uint64_t>(channels)) * 1e3 / rate);
  return 0;
}
