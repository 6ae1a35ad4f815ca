// In programs that link the core statically, the FFT part is linked in and takes the place of its shared
// object before main runs.
#include "engine/analysis/fft_backend.h"

namespace {

constexpr engine::FftBackend kBackend{engine::kFftBackendVersion, engine::FftwPlan, engine::FftwExecute};

[[maybe_unused]] const bool linked = (engine::LinkFftBackend(&kBackend), true);

}  // namespace
