// The system's default output device through SDL2. The device is opened once per process and paused
// between engine sessions, so a restart costs an unpause instead of a reconnect to the sound server.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "engine/output/output.h"

namespace engine {
namespace {

// Without a sound server socket and without ALSA devices there is nothing to open; skipping the probe
// saves ~100 ms at the first start and ALSA's complaints on stderr.
bool MayHaveDevice() {
  if (std::getenv("PULSE_SERVER") || std::getenv("PIPEWIRE_REMOTE") || std::getenv("SDL_AUDIODRIVER"))
    return true;
  if (access("/dev/snd", F_OK) == 0) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    for (const char* socket : {"/pulse/native", "/pipewire-0"})
      if (access((std::string(runtime) + socket).c_str(), F_OK) == 0) return true;
  }
  return false;
}

class SdlOutput final : public Output {
 public:
  ~SdlOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  Error Start(Mixer* mixer, uint32_t rate) override {
    if (!subsystem_) {
      if (!MayHaveDevice()) return Error::Device;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error::Device;
      subsystem_ = true;
    }
    if (device_ && rate != rate_) {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
    if (!device_) {
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(rate);
      want.format = AUDIO_F32SYS;
      want.channels = 2;
      want.samples = 512;
      want.callback = &SdlOutput::Callback;
      want.userdata = this;
      SDL_AudioSpec have{};
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (!device_) return Error::Device;
      rate_ = rate;
      // SDL's buffer plus about as much again in the sound server.
      latency_ = static_cast<uint32_t>(have.samples) * 2;
    }
    mixer_.store(mixer, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
    return Error::Ok;
  }

  uint32_t LatencyFrames() const override { return latency_; }

  void Stop() override {
    if (!device_) return;
    SDL_PauseAudioDevice(device_, 1);
    // Taking and dropping the device lock waits out a callback in progress.
    SDL_LockAudioDevice(device_);
    mixer_.store(nullptr, std::memory_order_release);
    SDL_UnlockAudioDevice(device_);
  }

 private:
  // [SDL's audio thread]
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlOutput*>(self);
    Mixer* mixer = out->mixer_.load(std::memory_order_acquire);
    const uint32_t frames = static_cast<uint32_t>(bytes) / (2 * sizeof(float));
    if (mixer)
      mixer->Render(reinterpret_cast<float*>(stream), frames);
    else
      SDL_memset(stream, 0, static_cast<size_t>(bytes));
  }

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  uint32_t rate_ = 0;
  uint32_t latency_ = 0;
  std::atomic<Mixer*> mixer_{nullptr};
};

}  // namespace

std::unique_ptr<Output> MakeSystemOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace engine
