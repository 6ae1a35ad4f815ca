// The entry point of the FFT part's shared object, its only exported symbol.
#include "engine/analysis/fft_backend.h"
#include "engine/base/addon.h"

namespace {

constexpr engine::FftBackend kBackend{engine::kFftBackendVersion, engine::FftwPlan, engine::FftwExecute};

}  // namespace

ENGINE_ADDON_ENTRY(audio_engine_fft_backend, kBackend)
