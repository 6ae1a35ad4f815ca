// In programs that link the core statically, the system output part is linked in and takes the place of
// its shared object before main runs.
#include "engine/output/system_output_part.h"

namespace {

constexpr engine::SystemOutputPart kPart{engine::kSystemOutputPartVersion, engine::MakeSdlOutput};

[[maybe_unused]] const bool linked = (engine::LinkSystemOutputPart(&kPart), true);

}  // namespace
