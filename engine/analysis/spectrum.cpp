#include "engine/analysis/spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
namespace {

constexpr int kMinLog = 8, kMaxLog = 13;

struct Plan {
  fftwf_plan plan = nullptr;
  std::vector<float> window;
  float scale = 0;
};

struct Plans {
  std::once_flag once;
  Plan bySize[kMaxLog + 1];
};

Plans& AllPlans() {
  static Plans plans;
  return plans;
}

int Log2(uint32_t size) {
  int l = 0;
  while ((1u << l) < size) ++l;
  return l;
}

void MakePlans() {
  Plans& p = AllPlans();
  std::call_once(p.once, [&p] {
    for (int l = kMinLog; l <= kMaxLog; ++l) {
      const uint32_t n = 1u << l;
      float* in = fftwf_alloc_real(n);
      fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
      Plan& plan = p.bySize[l];
      // The plan is executed later on other buffers of the same alignment (fftwf_alloc_*).
      plan.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
      fftwf_free(in);
      fftwf_free(out);
      plan.window.resize(n);
      double sum = 0;
      for (uint32_t i = 0; i < n; ++i) {
        plan.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
        sum += plan.window[i];
      }
      plan.scale = static_cast<float>(1.0 / sum);
    }
  });
}

struct ThreadBuffers {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  ThreadBuffers() {
    in = fftwf_alloc_real(1u << kMaxLog);
    out = fftwf_alloc_complex((1u << kMaxLog) / 2 + 1);
  }
  ~ThreadBuffers() {
    fftwf_free(in);
    fftwf_free(out);
  }
};

}  // namespace

bool SpectrumSizeSupported(uint32_t size) {
  return size >= (1u << kMinLog) && size <= (1u << kMaxLog) && (size & (size - 1)) == 0;
}

void PrepareSpectrumPlans() { MakePlans(); }

void MagnitudeSpectrum(const float* mono, uint32_t size, float* out) {
  MakePlans();
  const Plan& plan = AllPlans().bySize[Log2(size)];
  thread_local ThreadBuffers buffers;
  for (uint32_t i = 0; i < size; ++i) buffers.in[i] = mono[i] * plan.window[i];
  fftwf_execute_dft_r2c(plan.plan, buffers.in, buffers.out);
  for (uint32_t k = 0; k < size / 2; ++k) {
    const float re = buffers.out[k][0], im = buffers.out[k][1];
    out[k] = std::sqrt(re * re + im * im) * plan.scale;
  }
}

}  // namespace engine
