// A song start as the module makes it: BASS_Free + BASS_Init + two add-ons + StreamCreateFile +
// ChannelPlay, timed until the mixer has mixed the stream's first frame, on the silent output.
// Anchor in the same run: opening the same file with the decoder and decoding the first buffer, which
// is the part of a song start that the engine cannot avoid.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/core/engine.h"
#include "engine/decode/decoder.h"

namespace {

const char* const kFiles[] = {"demo.mp3", "demo.ogg", "short.flac", "short.wav"};

std::string Path(int64_t index) { return std::string(FIXTURE_DIR) + "/" + kFiles[index]; }

void BM_SongStart(benchmark::State& state) {
  engine::Engine& e = engine::Engine::Instance();
  e.SetOutputChoice("silent");
  engine::MediaSource source;
  source.path = Path(state.range(0));
  e.Init(1, 44100);
  // The engine has been running for a while when a song starts (the last one has played): what the
  // set-up's own start sets going in the engine is over before the timed start begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    e.Free();
    e.Init(1, 44100);
    uint32_t h = 0;
    e.EnableCodec(engine::Codec::Flac);
    e.EnableCodec(engine::Codec::Wma);
    if (e.CreateFileStream(source, {}, &h) != engine::Error::Ok || e.Play(h, false) != engine::Error::Ok) {
      state.SkipWithError("song did not start");
      break;
    }
    uint64_t mixed = 0;
    while (e.MixedFrames(h, &mixed) == engine::Error::Ok && mixed == 0) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  e.Free();
  state.SetLabel(kFiles[state.range(0)]);
}

void BM_DecoderOpenAnchor(benchmark::State& state) {
  engine::MediaSource source;
  source.path = Path(state.range(0));
  std::vector<float> buffer(4096 * 8);
  engine::CodecSet codecs{true, true};
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    engine::OpenResult r = engine::OpenDecoder(source, codecs);
    if (!r.decoder) {
      state.SkipWithError("open failed");
      break;
    }
    size_t got = 0;
    while (got < 4096) {
      const size_t n = r.decoder->Read(buffer.data(), 4096 - got);
      if (n == 0) break;
      got += n;
    }
    benchmark::DoNotOptimize(buffer.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(kFiles[state.range(0)]);
}

}  // namespace

int main(int argc, char** argv) {
  struct Named {
    const char* name;
    void (*function)(benchmark::State&);
  };
  std::vector<bench::Comparison> comparisons;
  for (int file = 0; file < static_cast<int>(std::size(kFiles)); ++file) {
    for (const auto& [name, function] :
         {Named{"BM_DecoderOpenAnchor", BM_DecoderOpenAnchor}, {"BM_SongStart", BM_SongStart}}) {
      // One start a repetition: the median and the 90th percentile are those of single song starts, so
      // that a start that waits for a thread or a tick shows, instead of being averaged into others.
      auto* b = benchmark::RegisterBenchmark(name, function)->Arg(file)->UseManualTime()->Iterations(1);
      bench::Setup(b, benchmark::kMicrosecond, 41);
    }
    const std::string n = std::to_string(file);
    // The engine's own part of a song start (engine start, add-ons, stream set-up, first mix) may cost
    // at most the decoder's unavoidable part again, plus the output's first tick.
    comparisons.push_back({"BM_SongStart/" + n,
                           {"BM_DecoderOpenAnchor/" + n},
                           2.0,
                           std::string("BM_SongStart/") + kFiles[file],
                           bench::Measure::kRealTime,
                           {},
                           true});
  }
  return bench::RunAndCompare(argc, argv, "bench_song_start", std::move(comparisons));
}
