// Silent and WAV outputs: a clock thread sleeping to absolute deadlines, so that the engine runs at
// real-time speed without drift however small the period.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/ring.h"
#include "engine/output/output.h"
#include "engine/pcm16.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// Process-wide WAV file: the clock thread hands it 16-bit frames through a lock-free ring; a writer
// thread does all file I/O.
class WavSink {
 public:
  explicit WavSink(std::string path) : path_(std::move(path)) { ring_.Allocate(2, kRingFrames); }
  ~WavSink() {
    StopWriter();
    if (file_) std::fclose(file_);
  }

  bool Open(uint32_t rate) {
    if (!file_) {
      file_ = std::fopen(path_.c_str(), "wb");
      if (!file_) return false;
      rate_ = rate;
      WriteHeader();
    }
    StartWriter();
    return true;
  }

  // [clock thread] Never blocks; frames that do not fit are dropped (the writer is far behind).
  void Push(const float* frames, uint32_t count) {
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

  // [engine] Drains what the clock thread produced and leaves a valid file behind.
  void Flush() {
    StopWriter();
    Drain();
    WriteHeader();
    std::fflush(file_);
  }

 private:
  static constexpr uint32_t kRingFrames = 1u << 19;  // about 12 s at 44.1 kHz

  void StartWriter() {
    stop_ = false;
    writer_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        lock.unlock();
        Drain();
        lock.lock();
        cv_.wait_for(lock, std::chrono::milliseconds(20));
      }
    });
  }
  void StopWriter() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    writer_.join();
  }
  // [WAV writer, or the engine once the writer has stopped] Writes what the clock thread had produced
  // when it was called.
  void Drain() {
    for (uint32_t left = ring_.Available(); left > 0;) {
      uint32_t frames;
      const int16_t* region = ring_.ReadRegion(0, &frames);
      frames = std::min(frames, left);
      std::fwrite(region, sizeof(int16_t), size_t{frames} * 2, file_);
      dataBytes_ += uint64_t{frames} * 4;
      ring_.Consume(frames);
      left -= frames;
    }
  }
  void WriteHeader() {
    auto u32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
    auto u16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    u32(h + 4, static_cast<uint32_t>(36 + dataBytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    u32(h + 16, 16);
    u16(h + 20, 1);
    u16(h + 22, 2);
    u32(h + 24, rate_);
    u32(h + 28, rate_ * 4);
    u16(h + 32, 4);
    u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    u32(h + 40, static_cast<uint32_t>(dataBytes_));
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fseek(file_, 0, SEEK_END);
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 44100;
  uint64_t dataBytes_ = 0;
  FrameRing<int16_t> ring_;  // clock thread -> WAV writer
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
};

// The clock thread lives as long as the output object (the whole process, as the engine keeps it):
// an engine restart parks and unparks it instead of creating a thread per song.
class ClockOutput final : public Output {
 public:
  ClockOutput(uint32_t period, std::unique_ptr<WavSink> sink) : period_(period), sink_(std::move(sink)) {}
  ~ClockOutput() override {
    Stop();
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Error Start(Mixer* mixer, uint32_t rate) override {
    if (sink_ && !sink_->Open(rate)) return Error::FileOpen;
    {
      std::lock_guard lock(mutex_);
      mixer_ = mixer;
      rate_ = rate;
      active_ = true;
      ++session_;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_all();
    return Error::Ok;
  }

  // Rendering happens on time: what is rendered is heard at once.
  uint32_t LatencyFrames() const override { return 0; }

  // After return no render runs: the thread is parked between sessions.
  void Stop() override {
    std::unique_lock lock(mutex_);
    if (!active_) return;
    active_ = false;
    cv_.notify_all();
    parkedCv_.wait(lock, [this] { return !rendering_; });
    lock.unlock();
    if (sink_) sink_->Flush();
  }

 private:
  // [clock thread] Waits only for the next deadline (or a session); rendering itself never blocks.
  void Run() {
    std::vector<float> buffer(size_t{period_} * 2);
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!active_) {
        rendering_ = false;
        parkedCv_.notify_all();
        cv_.wait(lock, [this] { return active_ || quit_; });
        continue;
      }
      rendering_ = true;
      Mixer* mixer = mixer_;
      const uint32_t rate = rate_;
      const uint64_t session = session_;
      const auto start = Clock::now();
      uint64_t rendered = 0;  // frames since the session started
      while (active_ && session_ == session && !quit_) {
        const auto due = start + std::chrono::nanoseconds(rendered * 1'000'000'000ull / rate);
        if (Clock::now() < due) {
          cv_.wait_until(lock, due);
          continue;
        }
        lock.unlock();
        // Far behind (a stalled machine): skip ahead rather than render a burst.
        const uint64_t owed = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() * 1e-9 * rate);
        if (owed > rendered + rate / 5) rendered = owed - period_;
        mixer->Render(buffer.data(), period_);
        if (sink_) sink_->Push(buffer.data(), period_);
        rendered += period_;
        lock.lock();
      }
    }
    rendering_ = false;
    parkedCv_.notify_all();
  }

  const uint32_t period_;
  std::unique_ptr<WavSink> sink_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;        // wakes the clock thread
  std::condition_variable parkedCv_;  // tells Stop the thread is parked
  Mixer* mixer_ = nullptr;
  uint32_t rate_ = 44100;
  uint64_t session_ = 0;
  bool active_ = false;
  bool rendering_ = false;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<Output> MakeSilentOutput(uint32_t period) {
  return std::make_unique<ClockOutput>(period, nullptr);
}

std::unique_ptr<Output> MakeWavOutput(const std::string& path, uint32_t period) {
  return std::make_unique<ClockOutput>(period, std::make_unique<WavSink>(path));
}

}  // namespace engine
