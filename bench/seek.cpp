// A seek as a player makes it: move to a position anywhere in the song and decode the 4096 frames that
// follow, the engine's decoder against libsndfile on the same song, from memory and from its file, both
// to interleaved float. Positions follow one pseudo-random sequence on both sides; opening is outside the
// timing.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/fixture_bytes.h"
#include "bench/ratio_reporter.h"
#include "bench/sndfile_memory.h"
#include "engine/decode/decoder.h"

namespace {

constexpr size_t kFrames = 4096;

// Positions spread over the whole song, the same sequence for every side.
class Positions {
 public:
  explicit Positions(uint64_t frames) : range_(frames > kFrames ? frames - kFrames : 1) {}
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state_ >> 20) % range_;
  }

 private:
  uint64_t range_;
  uint64_t state_ = 12345;
};

void EngineSeek(benchmark::State& state, const char* file, bool memory) {
  const std::vector<uint8_t>& bytes = bench::Bytes(file);
  engine::MediaSource source;
  if (memory) {
    source.memory = bytes.data();
    source.size = bytes.size();
  } else {
    source.path = bench::FixturePath(file);
  }
  engine::OpenResult opened = engine::OpenDecoder(source, engine::CodecSet{true, true});
  if (!opened.decoder) {
    state.SkipWithError("open failed");
    return;
  }
  Positions positions(opened.decoder->Format().frames);
  std::vector<float> buffer(kFrames * opened.decoder->Format().channels);
  for (auto _ : state) {
    if (!opened.decoder->Seek(positions.Next())) {
      state.SkipWithError("seek failed");
      return;
    }
    size_t got = 0;
    while (got < kFrames) {
      const size_t n = opened.decoder->Read(buffer.data(), kFrames - got);
      if (n == 0) break;
      got += n;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

void SndfileSeek(benchmark::State& state, const char* file, bool memory) {
  bench::SndfileMemory song(bench::Bytes(file));
  SF_INFO info{};
  SNDFILE* f = memory ? (song.Open() ? song.File() : nullptr)
                      : sf_open(bench::FixturePath(file).c_str(), SFM_READ, &info);
  if (!f) {
    state.SkipWithError("libsndfile open failed");
    return;
  }
  if (memory) info = song.Info();
  Positions positions(static_cast<uint64_t>(info.frames));
  std::vector<float> buffer(kFrames * static_cast<size_t>(info.channels));
  for (auto _ : state) {
    if (sf_seek(f, static_cast<sf_count_t>(positions.Next()), SEEK_SET) < 0) {
      state.SkipWithError("libsndfile seek failed");
      return;
    }
    sf_readf_float(f, buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (!memory) sf_close(f);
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
      bench::Setup(benchmark::RegisterBenchmark((base + "/libsndfile").c_str(), SndfileSeek, f.file, memory),
                   benchmark::kMicrosecond, 10);
      comparisons.push_back({base + "/engine", {base + "/libsndfile"}, f.limit});
    }
  }
  return bench::RunAndCompare(argc, argv, "bench_seek", std::move(comparisons));
}
