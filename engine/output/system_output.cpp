// The system output as the engine makes it: through the SDL2 part, loaded at the first system output.
#include "engine/base/addon.h"
#include "engine/output/system_output_part.h"

namespace engine {
namespace {

constinit base::Addon<SystemOutputPart> sdlAddon{kSystemOutputObjectName, kSystemOutputEntryName,
                                                 kSystemOutputPartVersion};

// Stands for the system output when its part (or SDL2 under it) is missing: every start says so.
class MissingSystemOutput final : public Output {
 public:
  Error Start(RenderSource*, uint32_t) override { return Error::NotAvail; }
  void Stop() override {}
  void Suspend() override {}
  bool Resume(uint32_t) override { return false; }
  uint32_t LatencyFrames() const override { return 0; }
};

}  // namespace

const SystemOutputPart* LoadSystemOutputPart() { return sdlAddon.Get(); }

void LinkSystemOutputPart(const SystemOutputPart* part) { sdlAddon.Link(part); }

std::unique_ptr<Output> MakeSystemOutput(const std::string& name) {
  if (const SystemOutputPart* part = LoadSystemOutputPart())
    return std::unique_ptr<Output>(part->make(name.c_str()));
  return std::make_unique<MissingSystemOutput>();
}

}  // namespace engine
