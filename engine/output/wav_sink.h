// The WAV capture file behind the WAV output: 16-bit stereo PCM, one file per process, appended across
// engine restarts. A writer thread does all file I/O, so the clock thread only converts and queues.
//
// What survives: the header's sizes are brought up to date after every batch the writer writes (a few
// times a second), always after the audio they count, so a process killed at any moment leaves a valid
// file holding what was written. A write error (a full disk, the file-size limit) stops the capture: the
// header keeps counting the whole frames written, and the failure stays until the next Open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/frame_ring.h"
#include "engine/error.h"

namespace engine {

class WavSink {
 public:
  explicit WavSink(std::string path);
  ~WavSink();
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  // [engine, under its lock] Creates the file at the first call, then appends; starts the writer. FileOpen
  // when the file cannot be created, is not a regular file (a FIFO, a directory, a device: refused
  // without waiting for a reader), or another writer holds it (an advisory lock: the other writer's
  // file is left as it is); Format when the file was started at another rate (one file holds one
  // rate). A symbolic link is followed: its target is the capture.
  Error Open(uint32_t rate);

  // [clock thread] Never blocks; frames that do not fit are dropped (the writer is far behind).
  void Push(const float* frames, uint32_t count);

  // [engine, under its lock] Stops the writer after it has written everything pushed so far.
  void Flush();
  // [engine, under its lock] Returns once the writer has written everything pushed so far; the writer
  // then sleeps until Resume (nothing is pushed meanwhile).
  void Sync();
  // [engine, under its lock] After Sync: the writer goes back to its rounds. False when a write
  // failed: the capture is opened again by the next Open.
  bool Resume();

  // [any thread] Never blocks. Whether a write failed since the last Open; the capture has stopped.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  static constexpr uint32_t kRingFrames = 1u << 19;  // about 12 s at 44.1 kHz

  void StartWriter();
  void StopWriter();
  void Drain();
  // Bytes written at `offset` before an error, `size` when all were; an error is recorded as the
  // process's output fault.
  size_t Write(const void* bytes, size_t size, int64_t offset);
  bool WriteHeaderSizes();

  const std::string path_;
  int fd_ = -1;
  uint32_t rate_ = 0;
  uint64_t dataBytes_ = 0;  // whole frames in the file, what the header counts
  std::atomic<bool> failed_{false};
  FrameRing<int16_t> ring_;  // clock thread -> WAV writer
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable syncedCv_;
  bool stop_ = false;   // these four: under mutex_
  bool quiet_ = false;  // nothing is pushed until Resume: no rounds to make
  uint64_t syncAsked_ = 0;
  uint64_t synced_ = 0;
};

}  // namespace engine
