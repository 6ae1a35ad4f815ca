// The real FFT behind spectra is FFTW's, in a part of its own (engine/base/addon.h) opened at the first
// spectrum: a process that never asks for one never maps the library.
#pragma once

#include <cstdint>

namespace engine {

// Raised whenever FftBackend changes shape, so that a part of another build is refused.
inline constexpr uint32_t kFftBackendVersion = 1;

struct FftBackend {
  uint32_t version;
  // [caller threads] A plan for the real-to-complex transform of `size` samples, made on `in` and `out`
  // (size/2+1 complex values, re and im interleaved). Later transforms may use other buffers aligned
  // like these (to kFftAlignment). Null when the library cannot make one.
  void* (*plan)(uint32_t size, float* in, float* out);
  // [caller threads] Never blocks. Transforms `in` into `out` with a plan made for buffers of their
  // alignment.
  void (*execute)(void* plan, float* in, float* out);
};

inline constexpr uint32_t kFftAlignment = 64;
inline constexpr char kFftObjectName[] = "libaudio_engine_fft.so";
inline constexpr char kFftEntryName[] = "audio_engine_fft_backend";

// [any thread] Blocks while the part loads, at the first call only. Null when it or FFTW is missing.
const FftBackend* LoadFftBackend();
// [start-up] For programs that link the part in.
void LinkFftBackend(const FftBackend* backend);

// The part's own entry points, inside its shared object (or linked in).
void* FftwPlan(uint32_t size, float* in, float* out);
void FftwExecute(void* plan, float* in, float* out);

}  // namespace engine
