// In programs that link the core statically, the PulseAudio output part is linked in and takes the place
// of its shared object before main runs.
#include "engine/output/system_output_part.h"

namespace {

constexpr engine::SystemOutputPart kPart{engine::kSystemOutputPartVersion, engine::MakePulseOutput};

[[maybe_unused]] const bool linked = (engine::LinkPulseOutputPart(&kPart), true);

}  // namespace
