// The system's default output device through SDL2. The device is opened once per process and paused
// between engine sessions, so a restart costs an unpause instead of a reconnect to the sound server.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "engine/output/server_sink.h"
#include "engine/output/server_socket.h"
#include "engine/output/system_output_part.h"

namespace engine {
namespace {

// Without a sound server socket and without ALSA devices there is nothing to open; skipping the probe
// saves ~100 ms at the first start and ALSA's complaints on stderr.
bool MayHaveDevice() {
  if (std::getenv("PULSE_SERVER") || std::getenv("PIPEWIRE_REMOTE") || std::getenv("SDL_AUDIODRIVER"))
    return true;
  if (access("/dev/snd", F_OK) == 0 || PulseSocketPresent()) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && access((std::string(runtime) + "/pipewire-0").c_str(), F_OK) == 0;
}

// [caller threads, under the engine lock] Whether the driver listed `device` when it started.
bool Listed(const std::string& device) {
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* listed = SDL_GetAudioDeviceName(i, 0);
    if (listed != nullptr && device == listed) return true;
  }
  return false;
}

// [caller threads, under the engine lock] SDL opens a device by the description it lists; a name it does
// not list may be the sound server's sink name, whose description SDL does list. Anything else is left as
// it is, for SDL to refuse.
std::string SdlDeviceName(const std::string& name) {
  if (name.empty() || Listed(name)) return name;
  std::string description = ServerSinkDescription(name);
  return description.empty() ? name : description;
}

class SdlOutput final : public Output {
 public:
  explicit SdlOutput(std::string name) : name_(std::move(name)) {}
  ~SdlOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Checks what can be checked without opening the device; the device opens at the first sound (Open).
  Error Start(RenderSource* source, uint32_t rate) override {
    if (Lost()) {
      // SDL's driver keeps one connection to the sound server for the whole subsystem, and it died
      // with the server: only a fresh subsystem finds a server that has come back.
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      subsystem_ = false;
    }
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
      // The driver's list is what it found at its start; SDL's open would refuse a device it does not
      // list, and a default device where it lists none (-1: a driver that cannot tell).
      deviceName_ = SdlDeviceName(name_);
      if (!deviceName_.empty() ? !Listed(deviceName_) : SDL_GetNumAudioDevices(0) == 0) return Error::Device;
      // What the device will give is known at its open; until then, what it is asked for.
      latency_ = LatencyOf(kDeviceBufferFrames);
    }
    rate_ = rate;
    lossReported_.store(false, std::memory_order_relaxed);
    // The callback reads it only while the device is unpaused, under SDL's lock that the unpause takes.
    source_.store(source, std::memory_order_release);
    if (device_) SDL_PauseAudioDevice(device_, 0);
    return Error::Ok;
  }

  // [engine, under its lock] Opens the device at the first sound rather than at Start, with the stream
  // to play already in the mixer: SDL's audio thread starts at the open and its first call carries the
  // song, where a device opened earlier would call back with silence until then and have the song wait
  // for its next period (23 ms). A process that never plays runs no audio thread at all.
  Error Open() override {
    if (device_ || !source_.load(std::memory_order_relaxed)) return Error::Ok;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate_);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // 23 ms: with a server that holds about one buffer more, playback survives a loaded machine
    // (at 512 frames, one song in ten had a gap while other builds ran).
    want.samples = kDeviceBufferFrames;
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL names the server's stream from the hint at the open.
    if (streamName_.empty())
      SDL_ResetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME);
    else
      SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName_.c_str());
    // SDL opens it paused: its thread renders nothing until the unpause below.
    device_ = SDL_OpenAudioDevice(deviceName_.empty() ? nullptr : deviceName_.c_str(), 0, &want, &have, 0);
    if (!device_) return Error::Start;
    latency_ = LatencyOf(static_cast<uint32_t>(have.samples));
    // The song's first buffer is the stream's first data: the server starts the stream on it at once
    // (it asks for one buffer before it plays) and a sink that has rendered ahead rewinds to play it
    // without delay. Silence written ahead of it would only be heard as a later start.
    SDL_PauseAudioDevice(device_, 0);
    return Error::Ok;
  }

  bool Renders() const override { return device_ != 0; }

  uint32_t LatencyFrames() const override { return latency_; }

  void SetStreamName(const std::string& name) override { streamName_ = name; }

  void Stop() override {
    if (!device_) {
      source_.store(nullptr, std::memory_order_relaxed);
      return;
    }
    SDL_PauseAudioDevice(device_, 1);
    // Taking and dropping the device lock waits out a callback in progress.
    SDL_LockAudioDevice(device_);
    source_.store(nullptr, std::memory_order_release);
    SDL_UnlockAudioDevice(device_);
  }

  // The device plays on what it has queued, and the callback goes on rendering the engine's mixer,
  // which has nothing left to play: the next song's first buffer follows the last one's at once.
  void Suspend() override {}

  bool Resume(uint32_t rate) override {
    return subsystem_ && rate == rate_ && source_.load(std::memory_order_relaxed) && !Lost();
  }

  // A lost device stays open in SDL, which goes on calling the callback on a timer of its own.
  bool Lost() const override { return device_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

 private:
  // Measured against a PulseAudio sink's monitor, at 512 and at 1024 frames: the last frame of a buffer
  // is heard 1.6 to 1.7 buffers after the callback that rendered it returned (the buffer itself, and
  // the part of one more that the server asks its sink to hold for a client that wants one buffer of
  // latency). With this figure the heard position is within 1 ms of the monitor there.
  static uint32_t LatencyOf(uint32_t bufferFrames) { return bufferFrames * 13 / 8; }

  // [audio thread: SDL's]
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlOutput*>(self);
    RenderSource* source = out->source_.load(std::memory_order_acquire);
    const uint32_t frames = static_cast<uint32_t>(bytes) / (2 * sizeof(float));
    if (source)
      source->Render(reinterpret_cast<float*>(stream), frames);
    else
      SDL_memset(stream, 0, static_cast<size_t>(bytes));
    // A lost device goes on being called on SDL's own timer: the first such call wakes the engine's
    // housekeeping (which sleeps otherwise) to move the session to the silent output. The status is
    // two atomic reads in SDL, safe on this thread.
    if (source && SDL_GetAudioDeviceStatus(out->device_) == SDL_AUDIO_STOPPED &&
        !out->lossReported_.exchange(true, std::memory_order_acq_rel)) {
      source->WakeHousekeeping();
    }
  }

  const std::string name_;  // as SDL reports it; empty: the default device
  std::string deviceName_;  // what SDL is asked to open for name_: its listed name, or empty
  bool subsystem_ = false;
  std::string streamName_;  // of the stream on the sound server: empty, SDL's own
  SDL_AudioDeviceID device_ = 0;
  uint32_t rate_ = 0;
  uint32_t latency_ = 0;
  std::atomic<RenderSource*> source_{nullptr};
  std::atomic<bool> lossReported_{false};  // since the last Start
};

}  // namespace

Output* MakeSdlOutput(const char* name) { return new SdlOutput(name); }

}  // namespace engine
