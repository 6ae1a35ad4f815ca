#include "engine/analysis/spectrum.h"

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  std::vector<float> halfWindow;  // window / 2: downmix of two channels and window in one multiply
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
      plan.halfWindow.resize(n);
      for (uint32_t i = 0; i < n; ++i) plan.halfWindow[i] = 0.5f * plan.window[i];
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

ThreadBuffers& Buffers() {
  thread_local ThreadBuffers buffers;
  return buffers;
}

}  // namespace

bool SpectrumSizeSupported(uint32_t size) {
  return size >= (1u << kMinLog) && size <= (1u << kMaxLog) && (size & (size - 1)) == 0;
}

float* SpectrumInput() {
  MakePlans();
  return Buffers().in;
}

const float* HannWindow(uint32_t size) {
  MakePlans();
  return AllPlans().bySize[Log2(size)].window.data();
}

const float* HalfHannWindow(uint32_t size) {
  MakePlans();
  return AllPlans().bySize[Log2(size)].halfWindow.data();
}

void SpectrumOfInput(uint32_t size, float* out) {
  MakePlans();
  const Plan& plan = AllPlans().bySize[Log2(size)];
  ThreadBuffers& buffers = Buffers();
  fftwf_execute_dft_r2c(plan.plan, buffers.in, buffers.out);
  const float* bins = reinterpret_cast<const float*>(buffers.out);  // re, im pairs
  const float scale = plan.scale;
  uint32_t k = 0;
#if defined(__SSE2__)
  const __m128 s4 = _mm_set1_ps(scale);
  for (; k + 4 <= size / 2; k += 4) {
    const __m128 a = _mm_loadu_ps(bins + 2 * k), b = _mm_loadu_ps(bins + 2 * k + 4);
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out + k, _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))), s4));
  }
#endif
  for (; k < size / 2; ++k)
    out[k] = std::sqrt(bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]) * scale;
}

void MagnitudeSpectrum(const float* mono, uint32_t size, float* out) {
  float* in = SpectrumInput();
  const float* window = HannWindow(size);
  for (uint32_t i = 0; i < size; ++i) in[i] = mono[i] * window[i];
  SpectrumOfInput(size, out);
}

}  // namespace engine
