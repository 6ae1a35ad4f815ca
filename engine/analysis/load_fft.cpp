/*
 * Holds the FFT part in a constant-initialized object, so that a static initializer elsewhere can
 * link one in before main.
 */
#include "engine/analysis/fft_backend.h"
#include "engine/base/addon.h"

namespace engine {
namespace {

constinit base::Addon<FftBackend> fftAddon{kFftObjectName, kFftEntryName, kFftBackendVersion};

}  // namespace

const FftBackend* LoadFftBackend() { return fftAddon.Get(); }

void LinkFftBackend(const FftBackend* backend) { fftAddon.Link(backend); }

}  // namespace engine
