// Magnitude spectra: Hann window, a single-precision real FFT (FFTW's, fft_backend.h), magnitudes scaled by 1
// / sum(window), so that no input within +-1 gives a value above 1 (a full-scale sine reads about 0.5 in its
// bin, a full-scale DC 1.0).
#pragma once

#include <cstdint>

namespace engine {

// [any thread, never the audio thread] Loads the FFT part at the first call (blocking meanwhile). False
// when it or FFTW is missing; every other call here needs it to have been true.
bool SpectrumAvailable();

// [any thread] True for the sizes offered: 256 to 8192, powers of two.
bool SpectrumSizeSupported(uint32_t size);

// [any thread, never the audio thread] Writes size/2 magnitudes (bins 0 to size/2-1) of `mono[0..size)`.
// Plans are made once per process with FFTW_ESTIMATE on first use of a size; per-thread buffers are
// allocated on a thread's first call.
void MagnitudeSpectrum(const float* mono, uint32_t size, float* out);

// [any thread, never the audio thread] The calling thread's FFT input, room for the largest size (to be
// filled with windowed samples), the Hann window of a size, and the transform of the input's first
// `size` samples into size/2 scaled magnitudes.
float* SpectrumInput();
const float* HannWindow(uint32_t size);
const float* HalfHannWindow(uint32_t size);  // the window halved
void SpectrumOfInput(uint32_t size, float* out);

}  // namespace engine
