// Seek latency: the time from BASS_ChannelSetPosition to the first new block of samples (256 frames, a
// mixing block) read from a decode-only stream, against a bare library seek plus decode of the same
// block (libsndfile, from memory on both sides), for every format both can read. Positions follow one
// pseudo-random sequence on both sides; opening is outside the timing. Decode-only streams take the
// output's pacing out of the measure, which would otherwise be the mixer's block period, not the seek.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_library.h"
#include "bench/fixture_bytes.h"
#include "bench/ratio_reporter.h"
#include "bench/sndfile_song.h"
#include "bench/songs.h"

namespace {

constexpr uint32_t kBlockFrames = 256;

void EngineSeek(benchmark::State& state, const char* file) {
  const std::vector<uint8_t>& bytes = bench::Bytes(file);
  bench::SndfileSong layout(file, true);  // the channel count, which both sides decode to
  const uint32_t stream = BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE);
  if (stream == 0 || !layout.Open()) {
    state.SkipWithError("open failed");
    return;
  }
  const auto channels = static_cast<uint32_t>(layout.Info().channels);
  const uint64_t frameBytes = uint64_t{channels} * 2;
  bench::SeekPositions positions(BASS_ChannelGetLength(stream, BASS_POS_BYTE) / frameBytes, kBlockFrames);
  std::vector<int16_t> block(kBlockFrames * channels);
  for (auto _ : state) {
    if (!BASS_ChannelSetPosition(stream, positions.Next() * frameBytes, BASS_POS_BYTE)) {
      state.SkipWithError("seek failed");
      break;
    }
    BASS_ChannelGetData(stream, block.data(), static_cast<uint32_t>(block.size() * sizeof(int16_t)));
    benchmark::DoNotOptimize(block.data());
  }
  BASS_StreamFree(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr) || !BASS_PluginLoad("bassflac.dll", 0)) return 1;
  struct Format {
    const char* name;
    const char* file;
    double limit;
  };
  // The limits hold today's cost with room for noise; what sets it apart from the anchor:
  // - PCM: a fixed cost per call (the C layer, the stream's seek and its conversion to 16 bits) of a
  //   few microseconds, against a bare memcpy;
  // - MP3: exactness. libmpg123 is opened afresh and decodes 12 to 19 frames before the target, where
  //   the anchor decodes from one frame back and differs from a straight decode;
  // - Vorbis: the demuxer's page search and the decode up to a page whose timestamps agree;
  // - Opus: half a second decoded before the target, where the anchor decodes 80 ms.
  const Format formats[] = {
      {"wav", "demo.wav", 400.0},   {"aiff", "seek44.aiff", 100.0},         {"flac", "demo.flac", 3.0},
      {"mp3", "demo.mp3", 6.0},     {"mp3-noxing", "long_noxing.mp3", 6.0}, {"vorbis", "demo.ogg", 11.0},
      {"opus", "seek48.opus", 2.5},
  };
  std::vector<bench::Comparison> comparisons;
  for (const Format& f : formats) {
    const std::string base = std::string("SeekLatency/") + f.name;
    bench::Setup(benchmark::RegisterBenchmark((base + "/engine").c_str(), EngineSeek, f.file),
                 benchmark::kMicrosecond, 10);
    bench::Setup(benchmark::RegisterBenchmark((base + "/libsndfile").c_str(), bench::SndfileSeek<int16_t>,
                                              f.file, true, kBlockFrames),
                 benchmark::kMicrosecond, 10);
    comparisons.push_back({base + "/engine", {base + "/libsndfile"}, f.limit});
  }
  const int status = bench::RunAndCompare(argc, argv, "bench_seek_latency", std::move(comparisons));
  BASS_Free();
  return status;
}
