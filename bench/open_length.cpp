// The exact length at open: OpenDecoder + Format().frames + closing, for a short (2 s) and a long (180 s
// lossy, 600 s lossless) song of each format, from memory and from a file. The length must come from the
// headers (and, for Vorbis, the last page), so the time is flat in the song's length. The MP3 without a
// length header has its frame headers scanned, which grows with the song; it is shown for reference.
// Anchor in the same run: libsndfile opening the same bytes (it reads the length from the same headers),
// and for WMA, which libsndfile does not read, libavformat opening the file.
extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

#include "bench/fixture_bytes.h"
#include "bench/ratio_reporter.h"
#include "bench/sndfile_song.h"
#include "bench/songs.h"

namespace {

void OpenLength(benchmark::State& state, const std::string& file, bool memory) {
  const engine::MediaSource source = bench::SongSource(file, memory);
  uint64_t frames = 0;
  for (auto _ : state) {
    const std::unique_ptr<engine::Decoder> decoder = bench::OpenSong(state, source);
    if (!decoder) return;
    frames = decoder->Format().frames;
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

void SndfileOpenLength(benchmark::State& state, const std::string& file, bool memory) {
  bench::SndfileSong song(file, memory);
  sf_count_t frames = 0;
  for (auto _ : state) {
    if (!song.Open()) {
      state.SkipWithError("libsndfile open failed");
      return;
    }
    frames = song.Info().frames;
    song.Close();
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

void AvformatOpenLength(benchmark::State& state, const std::string& file) {
  const std::string path = bench::FixturePath(file);
  int64_t duration = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("libavformat open failed");
      return;
    }
    duration = format->duration;
    benchmark::DoNotOptimize(duration);
    avformat_close_input(&format);
  }
}

}  // namespace

int main(int argc, char** argv) {
  struct Format {
    const char* ext;
    double limit_ms;
  };
  const Format formats[] = {{"mp3", 0.5}, {"flac", 0.5}, {"wav", 0.5}, {"wma", 0.5}, {"ogg", 1.5}};
  std::vector<bench::Comparison> comparisons;
  auto add = [](const std::string& name, auto function, auto... args) {
    bench::Setup(benchmark::RegisterBenchmark(name.c_str(), function, args...), benchmark::kMicrosecond, 5);
  };
  for (const Format& f : formats) {
    for (const char* where : {"memory", "file"}) {
      const bool memory = where[0] == 'm';
      const std::string short_name = std::string("OpenLength/") + f.ext + "/short/" + where;
      const std::string long_name = std::string("OpenLength/") + f.ext + "/long/" + where;
      for (const char* length : {"short", "long"}) {
        const std::string name = std::string("OpenLength/") + f.ext + "/" + length + "/" + where;
        const std::string file = std::string(length) + "." + f.ext;
        add(name, OpenLength, file, memory);
        comparisons.push_back({name, {}, f.limit_ms});
        const bool wma = f.ext == std::string("wma");
        if (wma && memory) continue;
        if (wma)
          add(name + "/libavformat", AvformatOpenLength, file);
        else
          add(name + "/libsndfile", SndfileOpenLength, file, memory);
        comparisons.push_back({name,
                               {name + (wma ? "/libavformat" : "/libsndfile")},
                               1.5,
                               name + (wma ? " vs libavformat" : " vs libsndfile")});
      }
      // Flat in length: the long song may take at most 1.5 times the short one.
      comparisons.push_back({long_name, {short_name}, 1.5, long_name + " vs short"});
    }
  }
  add("OpenLength/mp3_without_length_header/long/memory", OpenLength, "long_noxing.mp3", true);
  return bench::RunAndCompare(argc, argv, "bench_open_length", std::move(comparisons));
}
