/*
 * Wraps FFTW's single-precision real-to-complex transform; estimated planning leaves the buffers
 * untouched, and execution takes the arrays passed to each call.
 */
#include <fftw3.h>

#include "engine/analysis/fft_backend.h"

namespace engine {

void* FftwPlan(uint32_t size, float* in, float* out) {
  return fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, reinterpret_cast<fftwf_complex*>(out),
                               FFTW_ESTIMATE);
}

void FftwExecute(void* plan, float* in, float* out) {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan), in, reinterpret_cast<fftwf_complex*>(out));
}

}  // namespace engine
