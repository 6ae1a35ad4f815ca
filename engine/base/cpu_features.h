// What the processor offers the engine's vector kernels, asked of it with two CPUID instructions. The
// compiler's own feature query brings a constructor into every library of the engine that uses it, which
// runs about twenty CPUID instructions at load; under a hypervisor each of them traps (5-15 us here), so
// a process that only decodes a file paid a few tenths of a millisecond before its first call, once for
// the engine and once more for each decoding add-on.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace engine::base {

struct CpuFeatures {
  bool avx2 = false;     // with the operating system saving the 256-bit registers
  bool fma = false;      // likewise
  bool avx512f = false;  // with the operating system saving the 512-bit registers and mask registers
};

// [any thread] Never blocks. The first call in each library asks the processor; every later one reads
// what it said. Callers keep the answer in a constant initialised at load, so that the audio thread
// never reaches the initialisation guard.
inline const CpuFeatures& Cpu() {
  static const CpuFeatures features = [] {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid(1, a, b, c, d);
    const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0, fma = (c & bit_FMA) != 0;
    if (!osxsave || !avx) return f;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    const bool ymm = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm = (xcr0 & 0xE6) == 0xE6;  // and the mask and upper 512-bit state
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = ymm && (b & bit_AVX2) != 0;
    f.fma = ymm && fma;
    f.avx512f = zmm && (b & bit_AVX512F) != 0;
#endif
    return f;
  }();
  return features;
}

}  // namespace engine::base
