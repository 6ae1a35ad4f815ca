// The exact length at open: OpenDecoder + Format().frames + closing, for a short (2 s) and a long (180 s
// lossy, 600 s lossless) song of each format, from memory and from a file. The length must come from the
// headers (and, for Vorbis, the last page), so the time is flat in the song's length. The MP3 without a
// length header has its frame headers scanned, which grows with the song; it is shown for reference.
#include "bench/decode_bench_util.h"
#include "engine/decode/decoder.h"

namespace {

void OpenLength(benchmark::State& state, const std::string& file, bool memory) {
  const std::vector<uint8_t>& bytes = decode_bench::Bytes(file);
  engine::MediaSource source;
  if (memory) {
    source.memory = bytes.data();
    source.size = bytes.size();
  } else {
    source.path = std::string(FIXTURE_DIR) + "/" + file;
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    engine::OpenResult opened = engine::OpenDecoder(source, engine::CodecSet{true, true});
    if (!opened.decoder) {
      state.SkipWithError("open failed");
      return;
    }
    frames = opened.decoder->Format().frames;
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv) {
  struct Format {
    const char* ext;
    double limit_ms;
  };
  const Format formats[] = {{"mp3", 0.5}, {"flac", 0.5}, {"wav", 0.5}, {"wma", 0.5}, {"ogg", 1.5}};
  std::vector<decode_bench::Comparison> comparisons;
  auto add = [](const std::string& name, const std::string& file, bool memory) {
    decode_bench::Setup(benchmark::RegisterBenchmark(name.c_str(), OpenLength, file, memory),
                        benchmark::kMicrosecond, 5);
  };
  for (const Format& f : formats) {
    for (const char* where : {"memory", "file"}) {
      const bool memory = where[0] == 'm';
      const std::string short_name = std::string("OpenLength/") + f.ext + "/short/" + where;
      const std::string long_name = std::string("OpenLength/") + f.ext + "/long/" + where;
      add(short_name, std::string("short.") + f.ext, memory);
      add(long_name, std::string("long.") + f.ext, memory);
      comparisons.push_back({short_name, {}, f.limit_ms, true, ""});
      comparisons.push_back({long_name, {}, f.limit_ms, true, ""});
      // Flat in length: the long song may take at most 1.5 times the short one.
      comparisons.push_back({long_name, {short_name}, 1.5, false, long_name + " vs short"});
    }
  }
  add("OpenLength/mp3_without_length_header/long/memory", "long_noxing.mp3", true);
  decode_bench::Initialize(argc, argv);
  decode_bench::RatioReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
