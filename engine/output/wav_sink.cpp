#include "engine/output/wav_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/output/output_fault.h"
#include "engine/pcm16.h"

namespace engine {
namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo
// The RIFF and data sizes are 32-bit: a capture stops growing its header's counts at the largest whole
// number of frames they can hold.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) / kFrameBytes * kFrameBytes;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

WavSink::WavSink(std::string path) : path_(std::move(path)) { ring_.Allocate(2, kRingFrames); }

WavSink::~WavSink() {
  StopWriter();
  if (fd_ >= 0) ::close(fd_);  // also releases the lock
}

Error WavSink::Open(uint32_t rate) {
  if (fd_ < 0) {
    // Locked before it is emptied, so that a second writer of the same path leaves the first one's
    // file as it is. The lock is advisory: it keeps out writers that ask for it, as every engine does.
    // Without O_NONBLOCK, a FIFO would hold the open (and the engine start) until a reader came. A
    // symbolic link is followed, as callers pointing the capture into another folder rely on.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return Error::FileOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return Error::FileOpen;
    }
    fd_ = fd;
    rate_ = rate;
    dataBytes_ = 0;
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);
    Put32(h + 24, rate);
    Put32(h + 28, rate * kFrameBytes);
    Put16(h + 32, kFrameBytes);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, 0);
    if (Write(h, sizeof h, 0) != sizeof h) {
      ::close(fd_);
      fd_ = -1;
      return Error::FileOpen;
    }
  } else if (rate != rate_) {
    return Error::Format;  // the file's header names one rate for all of it
  }
  failed_.store(false, std::memory_order_release);  // a restart tries again, after what was written
  StartWriter();
  Resume();
  return Error::Ok;
}

void WavSink::Sync() {
  if (!writer_.joinable()) {
    Drain();
    return;
  }
  std::unique_lock lock(mutex_);
  const uint64_t asked = ++syncAsked_;
  quiet_ = true;
  cv_.notify_all();
  syncedCv_.wait(lock, [&] { return synced_ >= asked; });
}

bool WavSink::Resume() {
  {
    std::lock_guard lock(mutex_);
    quiet_ = false;
  }
  cv_.notify_all();
  return !Failed();
}

void WavSink::Push(const float* frames, uint32_t count) {
  if (failed_.load(std::memory_order_relaxed)) return;
  for (uint32_t done = 0; done < count;) {
    uint32_t room;
    int16_t* region = ring_.WriteRegion(&room);
    room = std::min(room, count - done);
    if (room == 0) break;
    const float* from = frames + size_t{done} * 2;
    for (size_t i = 0; i < size_t{room} * 2; ++i) region[i] = ToPcm16(from[i]);
    ring_.Commit(room);
    done += room;
  }
}

void WavSink::Flush() {
  StopWriter();
  Drain();
}

void WavSink::StartWriter() {
  if (writer_.joinable()) return;
  stop_ = false;
  writer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const uint64_t asked = syncAsked_;
      lock.unlock();
      Drain();
      lock.lock();
      synced_ = asked;
      syncedCv_.notify_all();
      // A few rounds a second while the clock pushes; none while the engine is stopped.
      auto woken = [&] { return stop_ || syncAsked_ != asked; };
      if (quiet_)
        cv_.wait(lock, [&] { return woken() || !quiet_; });
      else
        cv_.wait_for(lock, std::chrono::milliseconds(100), woken);
    }
  });
}

void WavSink::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  writer_.join();
}

// [WAV writer, or the engine once the writer has stopped] Writes what the clock thread had produced
// when it was called, then the header's sizes.
void WavSink::Drain() {
  const uint64_t before = dataBytes_;
  for (uint32_t left = ring_.Available(); left > 0;) {
    uint32_t frames;
    const int16_t* region = ring_.ReadRegion(0, &frames);
    frames = std::min(frames, left);
    // After a failure, and past what the header can count, frames are dropped.
    const auto fit =
        static_cast<uint32_t>(std::min<uint64_t>(frames, (kMaxDataBytes - dataBytes_) / kFrameBytes));
    if (!Failed() && fit > 0) {
      const size_t bytes = size_t{fit} * kFrameBytes;
      const size_t written = Write(region, bytes, kHeaderBytes + static_cast<int64_t>(dataBytes_));
      dataBytes_ += written / kFrameBytes * kFrameBytes;  // a frame cut short is not counted
      if (written < bytes) failed_.store(true, std::memory_order_release);
    }
    ring_.Consume(frames);
    left -= frames;
  }
  if (dataBytes_ != before && !WriteHeaderSizes()) failed_.store(true, std::memory_order_release);
}

size_t WavSink::Write(const void* bytes, size_t size, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, p + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Told once: after the first failure nothing more is written until the next Open.
      if (!Failed())
        RecordOutputFault(Error::Start, "writing " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool WavSink::WriteHeaderSizes() {
  uint8_t riff[4], data[4];
  Put32(riff, static_cast<uint32_t>(36 + dataBytes_));
  Put32(data, static_cast<uint32_t>(dataBytes_));
  return Write(riff, 4, 4) == 4 && Write(data, 4, 40) == 4;
}

}  // namespace engine
