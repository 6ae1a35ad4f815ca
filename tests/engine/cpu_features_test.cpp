#include "engine/base/cpu_features.h"

#include <gtest/gtest.h>

namespace {

// The engine's own query picks the vector kernels; it must say what the compiler's query says, or the
// engine would run AVX code on a processor (or an operating system) without it, or leave it unused.
TEST(CpuFeatures, AgreeWithTheCompilersQuery) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const engine::base::CpuFeatures& cpu = engine::base::Cpu();
  EXPECT_EQ(cpu.avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(cpu.fma, __builtin_cpu_supports("fma") != 0);
  EXPECT_EQ(cpu.avx512f, __builtin_cpu_supports("avx512f") != 0);
#else
  GTEST_SKIP() << "no x86 vector kernels on this processor";
#endif
}

}  // namespace
