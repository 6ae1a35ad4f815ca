// Silent and WAV outputs: a clock thread sleeping to absolute deadlines, so that the engine runs at
// real-time speed without drift however small the period. The WAV output hands what it renders to its
// capture file's sink.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/futex.h"
#include "engine/output/output.h"
#include "engine/output/wav_sink.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// A sleep on a futex word that every ring bumps. A period then costs one system call, where a
// condition variable's wait and the mutex around it cost three (the wait, and a wake for the mutex on
// each side of the render). A ring makes a system call only while a thread sleeps on it: one that
// comes while the clock thread renders or spins costs an atomic add.
class ClockBell {
 public:
  // [any thread] Never blocks: an atomic add and, while a thread sleeps, one futex wake.
  void Ring() {
    // Both seq_cst, against the sleeper's count and look: either this sees the sleeper, or the sleeper's
    // futex sees the new count and does not sleep.
    word_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) FutexWake(word_, INT_MAX);
  }
  // [the sleeping side] The count of rings so far.
  uint32_t Count() const { return word_.load(std::memory_order_acquire); }
  // [the sleeping side] Sleeps while no ring came after `seen`, until `deadline` (none: for good).
  void Wait(uint32_t seen, const Clock::time_point* deadline) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    FutexWait(word_, seen, deadline);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<uint32_t> word_{0};
  std::atomic<uint32_t> sleepers_{0};
};

// [audio thread] Never blocks: a hint to the processor inside a spin.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The clock thread lives as long as the output object (the whole process, as the engine keeps it). An
// engine restart at the same rate suspends and resumes its session without waiting for it; only a Stop
// (another rate, another output, the process ending) parks it.
//
// It wakes once a period, as a device does, and renders what real time has made due (the WAV output
// half a period more, at most 5 ms), so that what has been mixed is what has been heard, give or take
// that. Readers of the silent output's positions move them on in real time between its renders (its
// lag), so its period may be long: every wake-up costs more than mixing a period of a song. A kick (a
// stream just started) renders at once, so that a new stream is mixed and heard within about a
// millisecond without the clock waking more often. The silent output sleeps while no stream plays,
// until the next kick.
//
// Where a song ran out inside a block, the clock renders nothing more until something sounds again
// (or kHoldLimit has passed): the WAV file gets the song up to its last frame, and the next song,
// started through an engine restart, follows it without the silence of the restart in between.
class ClockOutput final : public Output {
 public:
  // `longest` above `period` lets the silent output's periods grow up to it while what plays allows.
  ClockOutput(uint32_t period, uint32_t longest, std::unique_ptr<WavSink> sink)
      : fixedPeriod_(period), longest_(std::max(period, longest)), sink_(std::move(sink)) {}
  ~ClockOutput() override {
    Stop();
    {
      std::lock_guard lock(mutex_);
      quit_.store(true, std::memory_order_relaxed);
    }
    cv_.notify_all();
    bell_.Ring();
    if (thread_.joinable()) thread_.join();
  }

  Error Start(RenderSource* source, uint32_t rate) override {
    if (sink_) {
      if (const Error e = sink_->Open(rate); e != Error::Ok) return e;
    }
    const uint32_t period = fixedPeriod_ != 0 ? fixedPeriod_ : std::max<uint32_t>(1, rate / 100);
    {
      std::lock_guard lock(mutex_);
      source_ = source;
      rate_ = rate;
      period_ = period;
      suspended_.store(false, std::memory_order_relaxed);
      active_.store(true, std::memory_order_relaxed);
      session_.fetch_add(1, std::memory_order_relaxed);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_all();
    bell_.Ring();
    return Error::Ok;
  }

  // Rendering happens when due (a kick's short block at most ahead): what is rendered is heard at once.
  uint32_t LatencyFrames() const override { return 0; }
  // The silent output renders what is due a period apart, and its wake-ups may come late by a margin.
  uint32_t LagFrames() const override { return sink_ ? 0 : Longest(period_) + MarginFrames(rate_); }

  // A capture that could not be written has stopped: the output no longer records what plays.
  Error Failure() const override { return sink_ && sink_->Failed() ? Error::Start : Error::Ok; }

  // After return no render runs: the thread is parked between sessions.
  void Stop() override {
    std::unique_lock lock(mutex_);
    if (!active_.load(std::memory_order_relaxed)) return;
    active_.store(false, std::memory_order_relaxed);
    suspended_.store(false, std::memory_order_relaxed);
    bell_.Ring();
    parkedCv_.wait(lock, [this] { return !rendering_; });
    lock.unlock();
    if (sink_) sink_->Flush();
  }

  // The silent output has nothing to wait for: the engine's streams leave its mixer through commands,
  // and an idle mixer sleeps. A capture must hold everything played before the engine stopped and
  // nothing after, so the WAV output waits for the clock thread to take note (it answers at once
  // unless a render is in progress) and for its writer to write out what it was given.
  void Suspend() override {
    if (!active_.load(std::memory_order_relaxed)) return;
    const uint32_t serial = suspendSerial_.fetch_add(1, std::memory_order_relaxed) + 1;
    suspended_.store(true, std::memory_order_release);
    if (!sink_) return;
    bell_.Ring();
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
      const uint32_t seen = ackBell_.Count();
      if (suspendAck_.load(std::memory_order_acquire) == serial || Clock::now() >= deadline) break;
      ackBell_.Wait(seen, &deadline);
    }
    sink_->Sync();
  }

  // The silent output's clock goes on in real time through a restart; a restart is most often a song
  // start (the channel restarts the engine for every song), so the clock gets ready for its play. A
  // capture that sleeps while the engine is stopped is woken to record again.
  bool Resume(uint32_t rate) override {
    if (!active_.load(std::memory_order_relaxed) || rate != rate_) return false;
    if (sink_ && !sink_->Resume()) return false;  // a failed capture is opened again by a Start
    resumes_.fetch_add(1, std::memory_order_release);
    suspended_.store(false, std::memory_order_release);
    if (sink_)
      bell_.Ring();
    else
      Anticipate();
    return true;
  }

  // The ring is counted before the clock thread's check of it, so a kick is never missed between its
  // check and its sleep.
  void Kick() override { bell_.Ring(); }

  // The silent output wakes for commands only while it sleeps with nothing playing: otherwise its next
  // period takes them. The count is raised before the look at the sleep, and the clock thread marks
  // its sleep before it looks at the count, so one of the two sees the other. A capture renders commands
  // at once (a render to see whether the next song has begun).
  void Nudge() override {
    if (sink_) {
      bell_.Ring();
      return;
    }
    nudges_.fetch_add(1, std::memory_order_seq_cst);
    if (idle_.load(std::memory_order_seq_cst)) bell_.Ring();
  }

  // Waking a sleeping thread costs the waker about as much as opening a small song, and the woken thread
  // as much again before it runs: the silent output's clock thread is woken at the engine's restart or
  // the stream's creation, while the song opens, and with nothing to play it then watches the bell for a
  // moment instead of sleeping, so that the play's kick is answered at once and costs no system call. A
  // capture keeps to its own schedule.
  void Anticipate() override {
    if (sink_) return;
    callerCpu_.store(sched_getcpu(), std::memory_order_relaxed);
    anticipated_.store(true, std::memory_order_release);
    bell_.Ring();
  }

  // The WAV output renders at most a short period behind; only the silent output's long one needs it.
  // A kick renders what is due. The caller is answered by the render that took its time after the
  // request, not by one that was under way (a long period's, which covers only up to its own start), and
  // waits for it however long the render takes, up to a bound for a clock thread the machine has stalled.
  void CatchUp() override {
    if (sink_ || !active_.load(std::memory_order_relaxed) || suspended_.load(std::memory_order_acquire) ||
        idle_.load(std::memory_order_acquire))
      return;
    catchUps_.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t mine = catchUpSerial_.fetch_add(1, std::memory_order_seq_cst) + 1;
    bell_.Ring();
    const auto deadline = Clock::now() + kCatchUpBound;
    for (;;) {
      const uint32_t acks = ackBell_.Count();
      const auto covered = static_cast<int32_t>(caughtUp_.load(std::memory_order_acquire) - mine);
      if (covered >= 0 || Clock::now() >= deadline) break;
      ackBell_.Wait(acks, &deadline);
    }
    catchUps_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  static constexpr uint32_t kKickFrames = 64;
  static constexpr auto kCatchUpBound = std::chrono::milliseconds(100);
  // How long the clock thread watches for a play after an anticipation: a song's opening and its first
  // block's decoding, for small songs. A larger one's start outlasts it and pays for one wake-up.
  static constexpr auto kAnticipation = std::chrono::milliseconds(1);
  static uint32_t MarginFrames(uint32_t rate) { return rate / 100; }
  // The longest period of a session whose shortest is `period`.
  uint32_t Longest(uint32_t period) const { return std::max(period, longest_); }
  // How long a WAV capture waits after a song's end for the next one before it goes on recording
  // silence: an engine restart and a song's opening, with room for a loaded machine.
  static constexpr auto kHoldLimit = std::chrono::milliseconds(250);

  // Rounded up, so that a wake-up at the time finds the frame due.
  static Clock::duration FramesToTime(uint64_t frames, uint32_t rate) {
    return std::chrono::nanoseconds((frames * 1'000'000'000ull + rate - 1) / rate);
  }

  static uint64_t FramesBetween(Clock::time_point from, Clock::time_point to, uint32_t rate) {
    if (to <= from) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<uint64_t>(static_cast<double>(ns) * 1e-9 * rate);
  }

  // [audio thread] Parked between sessions on the lock and its condition; a session runs without them.
  void Run() {
    std::vector<float> buffer;
    std::unique_lock lock(mutex_);
    while (!quit_.load(std::memory_order_relaxed)) {
      if (!active_.load(std::memory_order_relaxed)) {
        rendering_ = false;
        parkedCv_.notify_all();
        cv_.wait(lock, [this] {
          return active_.load(std::memory_order_relaxed) || quit_.load(std::memory_order_relaxed);
        });
        continue;
      }
      rendering_ = true;
      RenderSource* source = source_;
      const uint32_t rate = rate_;
      const uint32_t period = period_;
      const uint64_t session = session_.load(std::memory_order_relaxed);
      buffer.resize(size_t{Longest(period)} * 2);
      lock.unlock();
      RunSession(source, rate, period, session, buffer.data());
      lock.lock();
    }
    rendering_ = false;
    parkedCv_.notify_all();
  }

  // [audio thread] Never blocks: the mix covers the time of every catch-up asked for up to `serial`, for
  // the callers waiting on them to wake to.
  void CaughtUp(uint32_t serial) {
    caughtUp_.store(serial, std::memory_order_seq_cst);
    if (catchUps_.load(std::memory_order_seq_cst) > 0) ackBell_.Ring();
  }

  // [audio thread] Hands the render on to the capture, up to where a song ran out in it. Returns
  // whether one did, and everything that played with it.
  bool HandOn(RenderSource* source, const float* buffer, uint32_t frames) {
    const uint32_t endedAt = source->LastRenderEndedAt();
    const bool ended = endedAt != RenderSource::kPlaysOn;
    const uint32_t keep = ended ? std::min(endedAt, frames) : frames;
    if (sink_ && keep > 0) sink_->Push(buffer, keep);
    return ended;
  }

  // [audio thread] Until the session stops or another starts. Waits only for the next deadline or a
  // ring of the bell; rendering itself never blocks.
  void RunSession(RenderSource* source, uint32_t rate, uint32_t period, uint64_t session, float* buffer) {
    auto start = Clock::now();
    uint64_t rendered = 0;  // frames since `start`
    uint32_t answered = bell_.Count();
    // A kick is answered by a render, not by a wake-up: kicks that come while earlier ones have taken
    // the render a short block ahead of real time wait until real time lets them render, instead of
    // for the next period. The session's start counts as one: a stream started between Start and
    // this point (right after an engine start) rang the bell before the count above was read.
    bool kickPending = true;
    // The WAV output after a song's end, until something sounds again or the limit passes.
    bool holding = false;
    Clock::time_point holdUntil;
    bool wasSuspended = false;
    // Each wake-up of the WAV output renders up to half a period ahead of real time, and never more than
    // 5 ms: what has been captured (a slide's value, a position) is never further ahead of real time than
    // that, and no more than a period behind. The silent output renders what is due: its readers move
    // positions on in real time from there.
    const uint32_t lead = sink_ ? std::min(period / 2, rate / 200) : 0;
    // The silent output's period runs from `period` up to the longest, as far as the streams that play
    // can go without a render (what their rings hold, up to the first end): every wake-up costs more
    // than mixing a period of a song, and nobody hears the difference. A kick's render sizes it afresh
    // for a stream just started.
    const uint32_t longest = Longest(period);
    uint32_t next = period;
    auto running = [&] {
      return active_.load(std::memory_order_relaxed) && session_.load(std::memory_order_relaxed) == session &&
             !quit_.load(std::memory_order_relaxed);
    };
    while (running()) {
      const uint32_t rung = bell_.Count();
      if (rung != answered) {
        kickPending = true;
        answered = rung;
      }
      const bool suspended = suspended_.load(std::memory_order_acquire);
      if (suspended) {
        const uint32_t serial = suspendSerial_.load(std::memory_order_relaxed);
        if (sink_ && suspendAck_.load(std::memory_order_relaxed) != serial) {  // only a capture waits
          suspendAck_.store(serial, std::memory_order_release);
          ackBell_.Ring();
        }
        wasSuspended = true;
      } else if (wasSuspended) {
        // The engine started again: real time counts from now, and a song that ended before the
        // restart waits its full time for the next one.
        wasSuspended = false;
        start = Clock::now();
        rendered = 0;
        kickPending = true;
        if (holding) holdUntil = start + kHoldLimit;
      }
      if (sink_ && (holding || suspended)) {
        const auto now = Clock::now();
        if (kickPending) {
          // Commands to take (a stream freed or added), or a song started: render a short block to
          // see. Nothing of it is kept until something sounds.
          kickPending = false;
          const uint32_t frames = std::min(period, lead + kKickFrames);
          // A render is dropped as the engine's stopped time only when it lay wholly within it: the
          // engine may have started again since `suspended` was read, and a song started right after
          // that would lose its first frames (only streams of a started engine sound: a stopped one
          // has taken its own out of the mixer before suspending).
          const uint32_t resumes = resumes_.load(std::memory_order_acquire);
          const bool stopped = suspended_.load(std::memory_order_acquire);
          source->Render(buffer, frames);
          const bool whollyStopped = stopped && resumes_.load(std::memory_order_acquire) == resumes;
          if (whollyStopped || source->LastRenderIdle()) continue;
          holding = HandOn(source, buffer, frames);
          if (holding) {
            holdUntil = now + kHoldLimit;
          } else {
            start = now;
            rendered = frames;
          }
          continue;
        }
        if (!suspended && now >= holdUntil) {
          // Nothing came: the capture records the silence from here on, in real time.
          holding = false;
          start = now;
          rendered = 0;
          kickPending = true;
          continue;
        }
        bell_.Wait(rung, suspended ? nullptr : &holdUntil);
        continue;
      }
      const uint64_t dueFrame = !kickPending                    ? rendered + next - lead
                                : rendered > lead + kKickFrames ? rendered - lead - kKickFrames + 1
                                                                : 0;
      const auto due = start + FramesToTime(dueFrame, rate);
      const uint32_t catchUps = catchUpSerial_.load(std::memory_order_seq_cst);  // asked before `now`
      const auto now = Clock::now();
      if (now < due) {
        bell_.Wait(rung, &due);
        continue;
      }
      const uint64_t elapsed = FramesBetween(start, now, rate);
      // Far behind (a stalled machine): skip ahead rather than render a burst.
      if (elapsed > rendered + std::max<uint64_t>(rate / 5, uint64_t{next} + rate / 10))
        rendered = elapsed - next;
      const uint64_t target = elapsed + lead;
      uint64_t owed = target > rendered ? target - rendered : 0;
      // A kick may render a short block beyond that, never more however many come.
      if (kickPending && target + kKickFrames > rendered)
        owed = std::max<uint64_t>(owed, target + kKickFrames - rendered);
      if (owed == 0) {
        CaughtUp(catchUps);
        continue;
      }
      kickPending = false;
      // Late, no render takes more than a period (the shortest, where ends sized it): what is owed
      // beyond it follows at once.
      const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(owed, std::max(next, period)));
      const uint32_t nudged = nudges_.load(std::memory_order_seq_cst);  // commands up to here: rendered
      const bool anticipating = anticipated_.exchange(false, std::memory_order_acquire);
      source->Render(buffer, frames);
      rendered += frames;
      if (longest > period) next = source->LastRenderReach().Period(period, longest);
      if (rendered >= target) CaughtUp(catchUps);
      const bool ended = HandOn(source, buffer, frames);
      if (sink_) {
        if (ended) {
          holding = true;
          holdUntil = now + kHoldLimit;
        }
      } else if (ended || source->LastRenderIdle()) {
        // Nothing plays and nothing records: sleep until a stream starts (or the mixer has commands),
        // then start the real-time count afresh from that moment. A WAV file keeps its silences.
        idle_.store(true, std::memory_order_seq_cst);
        auto quiet = [&] {
          return bell_.Count() == answered && nudges_.load(std::memory_order_seq_cst) == nudged && running();
        };
        if (anticipating) {
          // Watched only from another processor than the caller's: on the caller's own (a busy
          // machine puts the two together) the watch would take the time the caller opens the song in.
          const int callerCpu = callerCpu_.load(std::memory_order_relaxed);
          const auto until = Clock::now() + kAnticipation;
          for (uint32_t spins = 0; quiet() && sched_getcpu() != callerCpu; ++spins) {
            CpuRelax();
            if (spins % 32 == 31 && Clock::now() >= until) break;
          }
        }
        for (uint32_t r = bell_.Count(); quiet(); r = bell_.Count()) bell_.Wait(r, nullptr);
        idle_.store(false, std::memory_order_relaxed);
        // Commands came meanwhile: taken at once, as a kick's.
        if (nudges_.load(std::memory_order_relaxed) != nudged) kickPending = true;
        start = Clock::now();
        rendered = 0;
        next = period;
      }
    }
  }

  const uint32_t fixedPeriod_;  // 0: 10 ms at the session's rate
  const uint32_t longest_;      // the longest period, where it may grow beyond the session's
  std::unique_ptr<WavSink> sink_;
  std::thread thread_;
  ClockBell bell_;
  std::mutex mutex_;
  std::condition_variable cv_;        // unparks the clock thread
  std::condition_variable parkedCv_;  // tells Stop the thread is parked
  RenderSource* source_ = nullptr;    // these three: under mutex_
  uint32_t rate_ = 44100;
  uint32_t period_ = 441;
  // Written under mutex_, read by the clock thread while it renders without it.
  std::atomic<uint64_t> session_{0};
  std::atomic<bool> active_{false};
  std::atomic<bool> quit_{false};
  bool rendering_ = false;  // under mutex_
  // Suspend -> clock thread: the engine stopped. The clock thread answers with the serial it saw.
  std::atomic<bool> suspended_{false};
  std::atomic<uint32_t> resumes_{0};  // Resume -> clock thread: counts the engine's starts again
  std::atomic<uint32_t> suspendSerial_{0};
  std::atomic<uint32_t> suspendAck_{0};
  ClockBell ackBell_;  // the clock thread answers Suspend (to a capture) and CatchUp
  // Callers -> the silent output's clock thread: commands posted, and whether it sleeps with nothing
  // playing (its only sleep that no period ends, and then nothing is due for CatchUp to wait for).
  std::atomic<uint32_t> nudges_{0};
  std::atomic<bool> idle_{false};
  std::atomic<bool> anticipated_{false};    // callers -> clock thread: a stream is about to play
  std::atomic<int> callerCpu_{-1};          // the processor the anticipating caller ran on
  std::atomic<uint32_t> catchUps_{0};       // CatchUp -> clock thread: callers waiting for a render
  std::atomic<uint32_t> catchUpSerial_{0};  // CatchUp -> clock thread: catch-ups asked for
  std::atomic<uint32_t> caughtUp_{0};       // clock thread -> CatchUp: the last of them the mix covers
};

}  // namespace

std::unique_ptr<Output> MakeSilentOutput(uint32_t period) {
  // Nothing is heard, and positions move on between renders, so nothing is gained by waking as often as
  // a device asks for audio: a period of four device buffers, up to sixteen while every stream that
  // plays holds that much decoded (songs from files), and a stream's level as much behind real time at
  // most (a slide's value four: a slide keeps to the shortest). Ends are rendered when they come.
  if (period != 0) return std::make_unique<ClockOutput>(period, period, nullptr);
  return std::make_unique<ClockOutput>(4 * kDeviceBufferFrames, 16 * kDeviceBufferFrames, nullptr);
}

std::unique_ptr<Output> MakeWavOutput(const std::string& path, uint32_t period) {
  return std::make_unique<ClockOutput>(period, period, std::make_unique<WavSink>(path));
}

}  // namespace engine
