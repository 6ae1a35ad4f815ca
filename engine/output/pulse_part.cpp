// The entry point of the PulseAudio output part's shared object, its only exported symbol.
#include "engine/base/addon.h"
#include "engine/output/system_output_part.h"

namespace {

constexpr engine::SystemOutputPart kPart{engine::kSystemOutputPartVersion, engine::MakePulseOutput};

}  // namespace

ENGINE_ADDON_ENTRY(audio_engine_pulse_output, kPart)
