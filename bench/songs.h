// A fixture song as the engine's benchmarks reach it: its source and its decoder, and the positions that
// both sides of a seek comparison visit.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/fixture_bytes.h"
#include "engine/decode/decoder.h"

namespace bench {

// The song read in place from the bytes held in memory (no file reading timed), or from its file.
inline engine::MediaSource SongSource(const std::string& file, bool memory) {
  engine::MediaSource source;
  if (memory) {
    const std::vector<uint8_t>& bytes = Bytes(file);
    source.memory = bytes.data();
    source.size = bytes.size();
  } else {
    source.path = FixturePath(file);
  }
  return source;
}

// The song's decoder with every codec available, as a stream opens it; null once the run is marked failed.
inline std::unique_ptr<engine::Decoder> OpenSong(benchmark::State& state, const engine::MediaSource& source) {
  engine::OpenResult opened = engine::OpenDecoder(source, engine::CodecSet{true, true});
  if (!opened.decoder) state.SkipWithError("open failed");
  return std::move(opened.decoder);
}

// Positions spread over a song of `frames` frames, each leaving room for the `span` frames read after it:
// one pseudo-random sequence, the same for every side of a comparison.
class SeekPositions {
 public:
  SeekPositions(uint64_t frames, uint64_t span) : range_(frames > span ? frames - span : 1) {}
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state_ >> 20) % range_;
  }

 private:
  uint64_t range_;
  uint64_t state_ = 12345;
};

}  // namespace bench
