// A spectrum query of a playing stream (BASS_DATA_FFT512/1024/2048) against the bare pipeline it is
// built on, in the same run: downmix of left and right, Hann window, FFTW r2c, magnitudes.
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/analysis/spectrum.h"
#include "engine/core/engine.h"

namespace {

void BM_EngineSpectrum(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  // The engine is a single shared instance, so it is freed and initialised again for every run,
  // with the silent output chosen first.
  engine::Engine& e = engine::Engine::Instance();
  e.SetOutputChoice("silent");
  e.Free();
  e.Init(1, 44100);
  engine::MediaSource source;
  source.path = std::string(FIXTURE_DIR) + "/long.wav";
  uint32_t h = 0;
  if (e.CreateFileStream(source, {}, &h) != engine::Error::Ok || e.Play(h, false) != engine::Error::Ok) {
    state.SkipWithError("no stream");
    return;
  }
  std::vector<float> out(size / 2);
  e.Spectrum(h, size, out.data());  // starts the analysis tap
  // Gives the playing stream time to feed the analysis before the timing starts, so the loop
  // measures queries on running audio and not the start-up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (auto _ : state) {
    e.Spectrum(h, size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  e.Free();
}

void BM_BareSpectrum(benchmark::State& state) {
  // Everything that does not change between queries (the signal, the window and the FFTW plan) is
  // prepared before the loop. The timed part is downmix, windowing, transform and magnitudes.
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<float> left(n), right(n), window(n), out(n / 2);
  for (uint32_t i = 0; i < n; ++i) {
    left[i] = 0.125f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 44100));
    right[i] = 0.125f * static_cast<float>(std::sin(2 * M_PI * 660 * i / 44100));
    // The Hann window is divided by n and not n - 1, the periodic form: it is 0 at i = 0 and
    // reaches 1 at i = n / 2.
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
  }
  float* in = fftwf_alloc_real(n);
  // A real transform of n samples gives n / 2 + 1 bins. For 512 that is 257, of which the loop
  // below writes 256 magnitudes and leaves out the last, at half the sample rate.
  fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, spectrum, FFTW_ESTIMATE);
  // Scales by 2 / n, since a real tone's energy is split between a positive and a negative
  // frequency and only the positive half is kept.
  const float scale = 2.0f / static_cast<float>(n);
  for (auto _ : state) {
    // The input is built again in each pass because the downmix and the window belong to the work
    // being compared.
    for (uint32_t i = 0; i < n; ++i) in[i] = 0.5f * (left[i] + right[i]) * window[i];
    fftwf_execute(plan);
    for (uint32_t k = 0; k < n / 2; ++k)
      out[k] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]) * scale;
    benchmark::DoNotOptimize(out.data());
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(spectrum);
}

}  // namespace

int main(int argc, char** argv) {
  struct Named {
    const char* name;
    void (*function)(benchmark::State&);
  };
  std::vector<bench::Comparison> comparisons;
  for (const int size : {512, 1024, 2048}) {
    for (const auto& [name, function] :
         {Named{"BM_BareSpectrum", BM_BareSpectrum}, {"BM_EngineSpectrum", BM_EngineSpectrum}})
      bench::Setup(benchmark::RegisterBenchmark(name, function)->Arg(size), benchmark::kMicrosecond, 5);
    const std::string n = std::to_string(size);
    // Arg(size) appends the size to the registered name, as in BM_BareSpectrum/512, so the
    // comparison has to use the name with that suffix. The engine may take up to one and a half
    // times the bare pipeline.
    comparisons.push_back({"BM_EngineSpectrum/" + n, {"BM_BareSpectrum/" + n}, 1.5});
  }
  return bench::RunAndCompare(argc, argv, "bench_fft", std::move(comparisons));
}
