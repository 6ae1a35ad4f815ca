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
//
// It wakes once a period, as a device does, and renders what real time has made due (and half a period
// more), so that what has been mixed is what has been heard, give or take half a period. A kick (a
// stream just started) renders at once, so that a new stream is mixed and heard within about a
// millisecond without the clock waking more often. The silent output sleeps while no stream plays, until the next kick.
class ClockOutput final : public Output {
 public:
  ClockOutput(uint32_t period, std::unique_ptr<WavSink> sink) : fixedPeriod_(period), sink_(std::move(sink)) {}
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
    const uint32_t period = fixedPeriod_ != 0 ? fixedPeriod_ : std::max<uint32_t>(1, rate / 100);
    {
      std::lock_guard lock(mutex_);
      mixer_ = mixer;
      rate_ = rate;
      period_ = period;
      active_ = true;
      ++session_;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_all();
    return Error::Ok;
  }

  // Rendering happens when due (a kick's short block at most ahead): what is rendered is heard at once.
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

  // Takes the clock's lock only for the flag, so that the clock thread cannot miss the kick between
  // its check and its wait; the clock thread never holds that lock while rendering.
  void Kick() override {
    {
      std::lock_guard lock(mutex_);
      kicked_ = true;
    }
    cv_.notify_all();
  }

 private:
  static constexpr uint32_t kKickFrames = 64;

  static uint64_t FramesBetween(Clock::time_point from, Clock::time_point to, uint32_t rate) {
    if (to <= from) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<uint64_t>(static_cast<double>(ns) * 1e-9 * rate);
  }

  // [audio thread] Waits only for the next deadline, a kick or a session; rendering itself never blocks.
  void Run() {
    std::vector<float> buffer;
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
      const uint32_t period = period_;
      const uint64_t session = session_;
      buffer.resize(size_t{period} * 2);
      auto start = Clock::now();
      uint64_t rendered = 0;  // frames since `start`
      kicked_ = false;
      // Each wake-up renders up to half a period ahead of real time, so that what has been mixed is
      // never more than half a period away from what real time has made due, either way.
      const uint32_t lead = period / 2;
      while (active_ && session_ == session && !quit_) {
        const auto due =
            start + std::chrono::nanoseconds((rendered + period - lead) * 1'000'000'000ull / rate);
        const auto now = Clock::now();
        if (now < due && !kicked_) {
          cv_.wait_until(lock, due);
          continue;
        }
        const uint64_t elapsed = FramesBetween(start, now, rate);
        // Far behind (a stalled machine): skip ahead rather than render a burst.
        if (elapsed > rendered + rate / 5) rendered = elapsed - period;
        const uint64_t target = elapsed + lead;
        uint64_t owed = target > rendered ? target - rendered : 0;
        // A kick may render a short block beyond that, never more however many come.
        if (kicked_ && target + kKickFrames > rendered)
          owed = std::max<uint64_t>(owed, target + kKickFrames - rendered);
        kicked_ = false;
        if (owed == 0) continue;
        const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(owed, period));
        lock.unlock();
        mixer->Render(buffer.data(), frames);
        if (sink_) sink_->Push(buffer.data(), frames);
        rendered += frames;
        const bool idle = mixer->LastRenderIdle();
        lock.lock();
        if (idle && !sink_) {
          // Nothing plays and nothing records: sleep until a stream starts (or the mixer has commands),
          // then start the real-time count afresh from that moment. A WAV file keeps its silences.
          cv_.wait(lock, [&] { return kicked_ || !active_ || session_ != session || quit_; });
          start = Clock::now();
          rendered = 0;
        }
      }
    }
    rendering_ = false;
    parkedCv_.notify_all();
  }

  const uint32_t fixedPeriod_;  // 0: 10 ms at the session's rate
  std::unique_ptr<WavSink> sink_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;        // wakes the clock thread
  std::condition_variable parkedCv_;  // tells Stop the thread is parked
  Mixer* mixer_ = nullptr;
  uint32_t rate_ = 44100;
  uint32_t period_ = 441;
  uint64_t session_ = 0;
  bool active_ = false;
  bool rendering_ = false;
  bool quit_ = false;
  bool kicked_ = false;  // a stream started: render what is due without waiting
};

}  // namespace

std::unique_ptr<Output> MakeSilentOutput(uint32_t period) {
  return std::make_unique<ClockOutput>(period, nullptr);
}

std::unique_ptr<Output> MakeWavOutput(const std::string& path, uint32_t period) {
  return std::make_unique<ClockOutput>(period, std::make_unique<WavSink>(path));
}

}  // namespace engine
