// A seek as a player makes it: move to a position anywhere in the song and decode the 4096 frames that
// follow, the engine's decoder against libsndfile on the same song, from memory and from its file, both
// to interleaved float. Positions follow one pseudo-random sequence on both sides; opening is outside the
// timing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/sndfile_song.h"
#include "bench/songs.h"

namespace {

constexpr size_t kFrames = 4096;

void EngineSeek(benchmark::State& state, const char* file, bool memory) {
  const std::unique_ptr<engine::Decoder> decoder = bench::OpenSong(state, bench::SongSource(file, memory));
  if (!decoder) return;
  bench::SeekPositions positions(decoder->Format().frames, kFrames);
  std::vector<float> buffer(kFrames * decoder->Format().channels);
  for (auto _ : state) {
    if (!decoder->Seek(positions.Next())) {
      state.SkipWithError("seek failed");
      return;
    }
    size_t got = 0;
    while (got < kFrames) {
      const size_t n = decoder->Read(buffer.data(), kFrames - got);
      if (n == 0) break;
      got += n;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  struct Format {
    const char* name;
    const char* file;
    double limit;
  };
  const Format formats[] = {{"wav", "demo.wav", 1.5}, {"flac", "demo.flac", 1.2}, {"mp3", "demo.mp3", 1.1}};
  std::vector<bench::Comparison> comparisons;
  for (const Format& f : formats) {
    for (const char* where : {"memory", "file"}) {
      const bool memory = where[0] == 'm';
      const std::string base = std::string("Seek/") + f.name + "/" + where;
      bench::Setup(benchmark::RegisterBenchmark((base + "/engine").c_str(), EngineSeek, f.file, memory),
                   benchmark::kMicrosecond, 10);
      bench::Setup(benchmark::RegisterBenchmark((base + "/libsndfile").c_str(), bench::SndfileSeek<float>,
                                                f.file, memory, kFrames),
                   benchmark::kMicrosecond, 10);
      comparisons.push_back({base + "/engine", {base + "/libsndfile"}, f.limit});
    }
  }
  return bench::RunAndCompare(argc, argv, "bench_seek", std::move(comparisons));
}
