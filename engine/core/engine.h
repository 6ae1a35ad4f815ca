// The process-wide audio engine: devices, streams, transport, attributes and analysis. The C layer in
// engine/api is a thin wrapper over this class. Every call may come from any thread; they serialise
// on one engine lock, which the audio thread never takes. Costs are noted per call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/doorbell.h"
#include "engine/core/handles.h"
#include "engine/core/mixer_source.h"
#include "engine/core/stream.h"
#include "engine/decode/decoder.h"
#include "engine/error.h"
#include "engine/mixer/mixer.h"
#include "engine/output/output_set.h"

namespace engine {

class Engine {
 public:
  static Engine& Instance();
  ~Engine();

  // [any thread] Frees, stops every engine thread and closes the outputs; Init fails afterwards.
  // Runs by itself when the library is unloaded or the process exits.
  void Shutdown();

  // [any thread] Overrides AUDIO_ENGINE_OUTPUT for later Init calls; empty text: back to the variable.
  Error SetOutputChoice(std::string_view text);

  // [any thread] Starts device 1 (the default output; -1 means the same) or 0 (silent) at `rate`.
  // Cheap after the first time: the backend stays open, threads stay alive; at the rate and on the
  // output of the session before, the output carries on without a restart (its device, its clock
  // and the sound it has queued).
  Error Init(int32_t device, uint32_t rate);
  // [any thread] Ends every stream; no stream's source is touched after return. Never waits for the
  // audio thread: the output is suspended, not stopped, so that the next Init carries on with it.
  // Plugins are released too.
  Error Free();
  // [any thread] Never waits for the audio thread. The name of the system output's stream on the sound
  // server, taken when its device next opens.
  void SetStreamName(std::string name);
  // [any thread] Takes a lock. The last output failure of the process (a capture write error, a lost
  // device) and its description, Ok when there was none since the last call; clears it. Survives
  // engine restarts.
  Error TakeOutputFault(std::string* description);
  // [any thread] Never blocks on the audio thread. Enables a codec that comes with an add-on (Flac,
  // Wma) until Free; Already when it is enabled, IllParam for the others.
  Error EnableCodec(Codec codec);

  // [any thread] Blocks on I/O while the decoder opens; the engine lock is not held meanwhile.
  Error CreateFileStream(const MediaSource& source, StreamOptions options, uint32_t* handle);
  // [any thread] For tests and tools: a stream over a ready decoder. `quickSource`: it reads PCM from
  // memory, so its ring needs less slack.
  Error CreateDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options, uint32_t* handle,
                            bool quickSource = false);
  // [any thread] `proc` is called on a decode worker (or the caller's, for decode-only).
  Error CreateUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user, StreamOptions options,
                         uint32_t* handle);
  // [any thread] Never blocks on the audio thread. Waits for a decode or callback of this stream in
  // progress, so that its source is not touched after return, and lets go of its decoder, files and
  // buffers before it returns, playing or not.
  Error FreeStream(uint32_t handle);

  // [any thread] Decodes a first buffer on the caller's thread for file streams, so sound starts at
  // the next render.
  Error Play(uint32_t handle, bool restart);
  Error Pause(uint32_t handle);
  Error State(uint32_t handle, Activity* state);

  // Bytes of the stream's own 16-bit PCM at its own rate and channel count.
  Error Length(uint32_t handle, uint64_t* bytes);
  // [any thread] As heard: output latency taken off.
  Error Position(uint32_t handle, uint64_t* bytes);
  // [any thread] Exact; decoding restarts at the frame on a decode worker.
  Error SetPosition(uint32_t handle, uint64_t bytes);
  Error BytesToSeconds(uint32_t handle, uint64_t bytes, double* seconds);
  Error SecondsToBytes(uint32_t handle, double seconds, uint64_t* bytes);

  Error GetAttribute(uint32_t handle, Attribute attribute, float* value);
  Error SetAttribute(uint32_t handle, Attribute attribute, float value);
  // [any thread] Linear over `milliseconds` of engine clock; a negative volume fades out and stops.
  Error SlideAttribute(uint32_t handle, Attribute attribute, float value, uint32_t milliseconds);

  // [any thread] Peak of the 20 ms being heard (before volume and pan): left | right << 16, 0..32768.
  // The first level or spectrum query of a playing stream waits until it has been heard long enough
  // (20 ms, or the spectrum's length); later queries never wait.
  Error Level(uint32_t handle, uint32_t* level);
  // [any thread] size/2 magnitudes of what is heard (decode-only: of the next `size` frames decoded).
  Error Spectrum(uint32_t handle, uint32_t size, float* out);
  // [any thread, decode-only streams] Next 16-bit PCM bytes; `*got` bytes written.
  Error ReadPcm(uint32_t handle, void* buffer, uint32_t bytes, uint32_t* got);
  // [any thread] NotAvail when the stream has no tags at all.
  Error Tags(uint32_t handle, TagSet* tags);

  // ---- For tests and benchmarks.
  // Engine frames this stream has contributed to the mix so far.
  Error MixedFrames(uint32_t handle, uint64_t* frames);
  // Waits at most a wake-up of the audio thread: the mix has caught up with real time (the silent
  // output renders what is due only a period apart).
  void CatchUpMix();

 private:
  Engine();
  std::shared_ptr<Stream> Find(uint32_t handle);
  Error Register(std::shared_ptr<Stream> stream, uint32_t* handle);
  void PostOrWait(bool add, Voice* voice, uint64_t* seq);
  void AddDecodeWorkerIfNeeded();
  void DecodeWorkerLoop();
  // [decode worker, under the lock] Frees ended auto-free streams; the streams the audio thread has let
  // go of go into `dead`, for the caller to destroy once it has let go of the lock.
  void CollectEndedLocked(std::vector<std::shared_ptr<Stream>>* dead);
  // [under the lock] Moves the streams whose removal the audio thread had taken by `processed` into `dead`.
  void BuryLocked(uint64_t processed, std::vector<std::shared_ptr<Stream>>* dead);
  std::shared_ptr<Stream> TakeRequestLocked();
  bool RequestWaitingLocked() const;
  void EndServingLocked(Stream& s);
  // [decode worker, under the lock] Moves a running session from a lost device to the silent output.
  void ContinueSilentlyLocked();
  // [under the engine lock] Copies the playing output's latency and lag for readers without the lock.
  void TakeOutputFiguresLocked() {
    latency_ = outputs_.LatencyFrames();
    lag_ = outputs_.LagFrames();
  }
  std::shared_ptr<Stream> FreeLocked(uint32_t handle);
  void EnsureTap(Stream& s, uint32_t frames);
  // [any thread] Never blocks. The engine clock of what is being heard now.
  uint64_t HeardClock() const;

  std::mutex mutex_;
  bool running_ = false;
  std::atomic<uint32_t> rate_{44100};
  std::atomic<uint32_t> latency_{0};  // of the output playing, in frames
  std::atomic<uint32_t> lag_{0};      // how far the output playing may render behind real time
  CodecSet codecs_;
  std::optional<OutputChoice> override_;
  OutputSet outputs_;
  Mixer mixer_;
  MixerSource source_{mixer_};
  HandleTable handles_;
  std::vector<std::shared_ptr<Stream>> playable_;
  size_t requestScan_ = 0;  // where the decode workers look for the next request: after the last one
  struct Grave {
    uint64_t seq;
    std::shared_ptr<Stream> stream;
  };
  std::vector<Grave> graveyard_;
  // Streams let go of (by any free, or at their end) whose source a producer call may still be reading:
  // a free that finds its handle here waits as well, so that no caller frees a source in use. Dropped
  // once idle for good.
  std::vector<std::shared_ptr<Stream>> draining_;
  void DropDrainedLocked();

  const size_t maxDecodeWorkers_;  // from the core count, read once
  std::vector<std::thread> decodeWorkers_;
  Doorbell doorbell_;
  bool quit_ = false;
};

}  // namespace engine
