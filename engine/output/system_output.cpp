// The system output as the engine makes it: through the PulseAudio part where SDL2 would play through a
// PulseAudio server, else (and when that fails) through the SDL2 part, each loaded at its first use.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/addon.h"
#include "engine/output/output_fault.h"
#include "engine/output/server_socket.h"
#include "engine/output/system_output_part.h"

namespace engine {
namespace {

constinit base::Addon<SystemOutputPart> sdlAddon{kSystemOutputObjectName, kSystemOutputEntryName,
                                                 kSystemOutputPartVersion};
constinit base::Addon<SystemOutputPart> pulseAddon{kPulseOutputObjectName, kPulseOutputEntryName,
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

// [engine, under its lock] What SDL2 would play through: a PulseAudio server (PipeWire's answers at the
// same socket) unless another of its drivers is asked for.
bool PulseServerExpected() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver != nullptr && *driver != '\0' && std::strcmp(driver, "pulseaudio") != 0 &&
      std::strcmp(driver, "pulse") != 0)
    return false;
  return PulseSocketPresent();
}

std::unique_ptr<Output> MakeSdl(const std::string& name) {
  if (const SystemOutputPart* part = LoadSystemOutputPart())
    return std::unique_ptr<Output>(part->make(name.c_str()));
  return std::make_unique<MissingSystemOutput>();
}

// The server's own output first; SDL2's when it does not start (a server that does not answer, a device
// name only SDL2 knows).
class ServerFirstOutput final : public Output {
 public:
  ServerFirstOutput(std::unique_ptr<Output> server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}

  Error Start(RenderSource* source, uint32_t rate) override {
    const Error e = server_->Start(source, rate);
    if (e == Error::Ok) {
      active_ = server_.get();
      return e;
    }
    // SDL2 would reach the same server through its own client and wait on it for good.
    if (server_->Unanswered()) {
      RecordOutputFault(Error::Device, "the sound server took the connection but did not answer within " +
                                           std::to_string(kServerAnswerSeconds) + " s");
      return e;
    }
    if (!sdl_) {
      sdl_ = MakeSdl(name_);
      sdl_->SetStreamName(streamName_);
    }
    const Error fallback = sdl_->Start(source, rate);
    if (fallback == Error::Ok) active_ = sdl_.get();
    // Without SDL2 the server's answer is the one to give.
    return fallback == Error::NotAvail ? e : fallback;
  }
  Error Open() override { return active_->Open(); }
  bool Renders() const override { return active_->Renders(); }
  void Stop() override { active_->Stop(); }
  void Suspend() override { active_->Suspend(); }
  bool Resume(uint32_t rate) override { return active_->Resume(rate); }
  uint32_t LatencyFrames() const override { return active_->LatencyFrames(); }
  Error Failure() const override { return active_->Failure(); }
  bool Lost() const override { return active_->Lost(); }
  void Kick() override { active_->Kick(); }
  void SetStreamName(const std::string& name) override {
    streamName_ = name;
    server_->SetStreamName(name);
    if (sdl_) sdl_->SetStreamName(name);
  }

 private:
  std::unique_ptr<Output> server_;
  std::unique_ptr<Output> sdl_;  // made at the first start the server's output could not make
  Output* active_ = server_.get();
  const std::string name_;
  std::string streamName_;
};

}  // namespace

const SystemOutputPart* LoadSystemOutputPart() { return sdlAddon.Get(); }

void LinkSystemOutputPart(const SystemOutputPart* part) { sdlAddon.Link(part); }

const SystemOutputPart* LoadPulseOutputPart() { return pulseAddon.Get(); }

void LinkPulseOutputPart(const SystemOutputPart* part) { pulseAddon.Link(part); }

std::unique_ptr<Output> MakeSystemOutput(const std::string& name) {
  if (PulseServerExpected()) {
    if (const SystemOutputPart* part = LoadPulseOutputPart())
      return std::make_unique<ServerFirstOutput>(std::unique_ptr<Output>(part->make(name.c_str())), name);
  }
  return MakeSdl(name);
}

}  // namespace engine
