// Silent and WAV outputs: a clock thread sleeping to absolute deadlines, so that the engine runs at
// real-time speed without drift however small the period. The WAV output hands what it renders to its
// capture file's sink.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/output/output.h"
#include "engine/output/wav_sink.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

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
    if (sink_) {
      if (const Error e = sink_->Open(rate); e != Error::Ok) return e;
    }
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

  // A capture that could not be written has stopped: the output no longer records what plays.
  Error Failure() const override { return sink_ && sink_->Failed() ? Error::Start : Error::Ok; }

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
  // [audio thread] Waits only for the next deadline (or a session); rendering itself never blocks.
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
