/*
 * Computes magnitude spectra of Hann-windowed real input. The first successful call makes the
 * plans, windows and scales for the power-of-two sizes 256 to 8192; these are shared by all
 * threads, while the FFT buffers belong to each thread. A caller fills SpectrumInput with windowed
 * samples and then calls SpectrumOfInput on the same thread, or hands plain samples to
 * MagnitudeSpectrum, which does both. Before that, SpectrumAvailable must have returned true, and
 * the size must be one SpectrumSizeSupported accepts, because it selects a table entry.
 */
#include "engine/analysis/spectrum.h"

#include "engine/analysis/fft_backend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
namespace {

constexpr int kMinLog = 8, kMaxLog = 13;

struct Plan {
  void* plan = nullptr;
  std::vector<float> window;
  std::vector<float> halfWindow;  // window / 2: downmix of two channels and window in one multiply
  float scale = 0;
};

struct Plans {
  std::mutex making;
  std::atomic<const FftBackend*> backend{nullptr};  // set once every plan is made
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

// Buffers of the alignment every plan is made and executed with.
float* AlignedFloats(size_t count) {
  // The byte count is rounded up to a multiple of the alignment, as aligned_alloc expects: 258
  // floats are 1032 bytes and take 1088.
  const size_t bytes = (count * sizeof(float) + kFftAlignment - 1) / kFftAlignment * kFftAlignment;
  return static_cast<float*>(std::aligned_alloc(kFftAlignment, bytes));
}

// The FFT part loaded and every size's plan made, or null when the part cannot be loaded (tried again at
// the next call).
const FftBackend* MakePlans() {
  Plans& p = AllPlans();
  if (const FftBackend* ready = p.backend.load(std::memory_order_acquire)) return ready;
  std::lock_guard lock(p.making);
  // Another thread may have finished the plans while this one waited; the mutex already orders its
  // writes, so a relaxed load is enough.
  if (const FftBackend* ready = p.backend.load(std::memory_order_relaxed)) return ready;
  const FftBackend* backend = LoadFftBackend();
  if (backend == nullptr) return nullptr;
  {
    for (int l = kMinLog; l <= kMaxLog; ++l) {
      const uint32_t n = 1u << l;
      float* in = AlignedFloats(n);
      float* out = AlignedFloats(n + 2);
      Plan& plan = p.bySize[l];
      // The plan is executed later on other buffers of the same alignment.
      plan.plan = backend->plan(n, in, out);
      std::free(in);
      std::free(out);
      plan.window.resize(n);
      double sum = 0;
      for (uint32_t i = 0; i < n; ++i) {
        plan.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
        sum += plan.window[i];
      }
      // This window sums to n / 2, so for n = 1024 the scale is about 1/512. A constant input of 1
      // then reads 1 in bin 0, and a sine of amplitude 1 centred on an inner bin reads 0.5.
      plan.scale = static_cast<float>(1.0 / sum);
      plan.halfWindow.resize(n);
      for (uint32_t i = 0; i < n; ++i) plan.halfWindow[i] = 0.5f * plan.window[i];
    }
  }
  // Stored last, so a thread that sees the pointer without locking also sees the finished tables.
  p.backend.store(backend, std::memory_order_release);
  return backend;
}

struct ThreadBuffers {
  float* in = AlignedFloats(1u << kMaxLog);
  float* out = AlignedFloats((1u << kMaxLog) + 2);  // re, im pairs
  ThreadBuffers() = default;
  ThreadBuffers(const ThreadBuffers&) = delete;
  ThreadBuffers& operator=(const ThreadBuffers&) = delete;
  ~ThreadBuffers() {
    std::free(in);
    std::free(out);
  }
};

ThreadBuffers& Buffers() {
  thread_local ThreadBuffers buffers;
  return buffers;
}

}  // namespace

bool SpectrumAvailable() { return MakePlans() != nullptr; }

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
  const FftBackend* backend = MakePlans();
  const Plan& plan = AllPlans().bySize[Log2(size)];
  ThreadBuffers& buffers = Buffers();
  backend->execute(plan.plan, buffers.in, buffers.out);
  const float* bins = buffers.out;  // re, im pairs
  const float scale = plan.scale;
  uint32_t k = 0;
#if defined(__SSE2__)
  const __m128 s4 = _mm_set1_ps(scale);
  // Each round turns four re, im pairs into four magnitudes. Only bins 0 to size / 2 - 1 are
  // delivered; the transform's last bin, at size / 2, is left out.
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
