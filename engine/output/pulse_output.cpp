// The system output on a PulseAudio server (or PipeWire's), through the client library's own calls. It
// maps 32 shared objects where SDL2 maps 53 (X11, Wayland and DRM among them). The engine's start
// connects to the server; the stream is made at the first play, and nothing is written until there is
// something to play: the server starts the stream on the song's first block instead of on silence
// written at the open, which the song would queue behind. Once playing, the stream is fed silence while
// nothing plays, so that the next song follows at once and restarts cost nothing; after a second of
// nothing (a song paused, the last one over) it rests: corked, with the silence it holds dropped, so that
// neither the server nor this process wakes for it (and a server that suspends idle sinks can), and the
// next sound starts it as the first did.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/output/system_output_part.h"

namespace engine {
namespace {

constexpr size_t kFrameBytes = 2 * sizeof(float);
constexpr size_t kBlockBytes = size_t{kDeviceBufferFrames} * kFrameBytes;
constexpr pa_usec_t kAnswerWithinUs = pa_usec_t{kServerAnswerSeconds} * PA_USEC_PER_SEC;

// The sink whose name or description is `wanted` (the names SDL lists are descriptions): its name, or
// empty when there is none.
struct SinkLookup {
  const std::string* wanted;
  pa_threaded_mainloop* loop;
  std::string found;
  bool done = false;
};

class PulseOutput final : public Output {
 public:
  explicit PulseOutput(std::string name) : name_(std::move(name)) {}
  ~PulseOutput() override { Close(); }

  // Connects and finds the sink, so that a server that does not answer, or has no such sink, fails the
  // start; the stream waits for the first play (Open).
  Error Start(RenderSource* source, uint32_t rate) override {
    if (Lost() || (stream_ && rate != rate_)) Close();
    if (!loop_ && !Connect()) {
      Close();  // keeps unanswered_ for the caller to read
      return Error::Device;
    }
    rate_ = rate;
    pa_threaded_mainloop_lock(loop_);
    lossReported_ = false;
    source_.store(source, std::memory_order_release);
    pa_threaded_mainloop_unlock(loop_);
    return Error::Ok;
  }

  // A server that has no stream of this program until it plays shows none in its mixer, and holds
  // nothing for it.
  Error Open() override {
    if (stream_ || !source_.load(std::memory_order_relaxed)) return Error::Ok;
    bool ready = loop_ != nullptr || Connect();
    if (ready) {
      pa_threaded_mainloop_lock(loop_);
      ready = ConnectStream(rate_);
      pa_threaded_mainloop_unlock(loop_);
    }
    if (ready) return Error::Ok;
    // The next play connects afresh; the engine stays started on this output.
    RenderSource* source = source_.load(std::memory_order_relaxed);
    Close();
    source_.store(source, std::memory_order_relaxed);
    return Error::Start;
  }

  // [caller threads, under the engine lock] Waits out a render in progress: the mainloop runs every
  // callback with its lock held.
  void Stop() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    source_.store(nullptr, std::memory_order_release);
    pa_threaded_mainloop_unlock(loop_);
  }

  // The stream plays on what it has queued, and goes on rendering the engine's mixer, which has nothing
  // left to play: the next song's first block follows the last one's at once.
  void Suspend() override {}

  bool Resume(uint32_t rate) override {
    return loop_ && rate == rate_ && source_.load(std::memory_order_relaxed) && !Lost();
  }

  // The last frame of a block is written when the server has room for it, that is with one block still
  // queued ahead of it: it is heard two blocks later, and the sink's own buffer on top (known once the
  // stream is made).
  uint32_t LatencyFrames() const override { return 2 * kDeviceBufferFrames + sinkLatencyFrames_; }

  bool Lost() const override { return lost_.load(std::memory_order_acquire); }

  // The mainloop renders for the stream only: a kick, or the server asking for more.
  bool Renders() const override { return stream_ != nullptr; }

  bool Unanswered() const override { return unanswered_; }

  // [any thread] Never blocks. Until something plays nothing is written: a kick has the mainloop render
  // a block to see whether something does.
  void Kick() override {
    kicks_.fetch_add(1, std::memory_order_seq_cst);  // before `flowing_` is looked at: see Fill
    if (flowing_.load(std::memory_order_seq_cst) || wake_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }

  // A stream let go of while the stream rests goes at the render a kick makes (which writes nothing
  // while nothing sounds); while it is fed, at the next block.
  void Nudge() override { Kick(); }

  void SetStreamName(const std::string& name) override { streamName_ = name; }

 private:
  // [caller threads, under the engine lock] Connects and finds the sink, waiting for each answer; false
  // when the server is not there or has no such sink.
  bool Connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    const char* program = program_invocation_short_name;
    context_ = pa_context_new(api, program != nullptr && *program != '\0' ? program : "audio engine");
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseOutput::ContextState, this);
    // Never starts a server of its own, as SDL does not.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    pa_threaded_mainloop_lock(loop_);
    unanswered_ = false;
    ArmDeadline();
    const bool ready = WaitForContext() && FindSink();
    DisarmDeadline();
    pa_threaded_mainloop_unlock(loop_);
    return ready;
  }

  // [with the mainloop locked] The waits below give up at kAnswerWithinUs from now.
  void ArmDeadline() {
    late_ = false;
    deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + kAnswerWithinUs, &PulseOutput::Late, this);
  }

  // [with the mainloop locked]
  void DisarmDeadline() {
    if (deadline_) pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
    deadline_ = nullptr;
    if (late_) unanswered_ = true;
  }

  // [with the mainloop locked]
  bool WaitForContext() {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state) || late_) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // [with the mainloop locked] The sink's name for name_ (none for the default sink); false when the
  // server has no such sink.
  bool FindSink() {
    sink_.clear();
    if (name_.empty()) return true;
    SinkLookup lookup{&name_, loop_, {}};
    pa_operation* list = pa_context_get_sink_info_list(context_, &PulseOutput::TakeSink, &lookup);
    if (!list) return false;
    while (!lookup.done && !late_ && pa_operation_get_state(list) == PA_OPERATION_RUNNING)
      pa_threaded_mainloop_wait(loop_);
    if (!lookup.done) pa_operation_cancel(list);
    pa_operation_unref(list);
    sink_ = lookup.found;
    return !sink_.empty();
  }

  // [with the mainloop locked]
  bool ConnectStream(uint32_t rate) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 2};
    stream_ =
        pa_stream_new(context_, streamName_.empty() ? "Audio Stream" : streamName_.c_str(), &spec, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseOutput::StreamState, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::Requested, this);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    wakeEvent_ = api->io_new(api, wake_, PA_IO_EVENT_INPUT, &PulseOutput::Kicked, this);
    // Two blocks queued at most, a block asked for at a time, and the stream starts on the first block
    // written. 23 ms blocks, as through SDL: with one more block queued, playback survives a loaded
    // machine.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(2 * kBlockBytes);
    attr.prebuf = static_cast<uint32_t>(kBlockBytes);
    attr.minreq = static_cast<uint32_t>(kBlockBytes);
    attr.fragsize = static_cast<uint32_t>(-1);
    const char* device = sink_.empty() ? nullptr : sink_.c_str();
    if (pa_stream_connect_playback(stream_, device, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
      return false;
    ArmDeadline();
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state) || late_) {
        DisarmDeadline();
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
    DisarmDeadline();
    pa_usec_t sinkLatency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &sinkLatency, &negative) == 0 && negative == 0) {
      // What the stream has queued counts in LatencyFrames already; nothing is queued yet.
      sinkLatencyFrames_ = static_cast<uint32_t>(sinkLatency * rate / 1000000);
    }
    return true;
  }

  // [caller threads, under the engine lock] Safe on a half-opened or lost connection.
  void Close() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (wakeEvent_) pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
    wakeEvent_ = nullptr;
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
    // Nothing that ends here is a loss to report.
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    requested_ = 0;
    quietBlocks_ = 0;
    resting_ = false;
    flowing_.store(false, std::memory_order_relaxed);
    lost_.store(false, std::memory_order_release);
    source_.store(nullptr, std::memory_order_release);
  }

  // [audio thread: the mainloop's] Renders whole blocks into what the server has room for. The server
  // copies what is written into its own memory. After a second in which nothing sounded the stream rests
  // (the silent block goes nowhere): a kick that came since the render began, whose play this render
  // may have missed, keeps it fed, and one that comes later finds it resting and wakes the mainloop.
  void Fill() {
    RenderSource* source = source_.load(std::memory_order_acquire);
    while (requested_ >= kBlockBytes) {
      const uint32_t kicks = kicks_.load(std::memory_order_seq_cst);
      bool sounded = false;
      if (source) {
        source->Render(block_, kDeviceBufferFrames);
        sounded = !source->LastRenderIdle() || source->LastRenderEndedAt() != RenderSource::kPlaysOn;
      } else {
        for (float& sample : block_) sample = 0.0f;
      }
      quietBlocks_ = sounded ? 0 : quietBlocks_ + 1;
      if (quietBlocks_ > rate_ / kDeviceBufferFrames) {
        flowing_.store(false, std::memory_order_seq_cst);
        if (kicks_.load(std::memory_order_seq_cst) == kicks) {
          quietBlocks_ = 0;
          Rest(true);
          return;
        }
        flowing_.store(true, std::memory_order_relaxed);
      }
      if (pa_stream_write(stream_, block_, kBlockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      requested_ -= kBlockBytes;
    }
  }

  // [audio thread: the mainloop's]
  // [audio thread: the mainloop's] Corks the stream, dropping the silence it holds (the next sound then
  // waits behind none of it), or uncorks it for the next sound.
  void Rest(bool rest) {
    if (rest == resting_) return;
    resting_ = rest;
    if (pa_operation* op = pa_stream_cork(stream_, rest ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    if (!rest) return;
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
  }

  static void Requested(pa_stream*, size_t bytes, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->requested_ += bytes;
    if (out->flowing_.load(std::memory_order_relaxed)) out->Fill();
  }

  // [audio thread: the mainloop's] Until something plays, a kick renders a block to see: a block with
  // nothing in it goes nowhere, as on the silent output; the first one with sound in it is written and
  // from then on the stream is fed.
  static void Kicked(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    RenderSource* source = out->source_.load(std::memory_order_acquire);
    if (out->flowing_.load(std::memory_order_relaxed) || !source) return;
    source->Render(out->block_, kDeviceBufferFrames);
    // Idle tells of the render's end only: a short sound may have played and ended before it.
    bool played = !source->LastRenderIdle() || source->LastRenderEndedAt() != RenderSource::kPlaysOn;
    for (const float sample : out->block_) played = played || sample != 0.0f;
    if (!played) return;
    out->flowing_.store(true, std::memory_order_relaxed);
    out->Rest(false);
    if (pa_stream_write(out->stream_, out->block_, kBlockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    out->requested_ = out->requested_ > kBlockBytes ? out->requested_ - kBlockBytes : 0;
    out->Fill();
  }

  // [audio thread: the mainloop's] A server that went away fails the context and the stream: the first
  // failure wakes the engine's housekeeping, which moves the session to the silent output.
  void Failed() {
    lost_.store(true, std::memory_order_release);
    RenderSource* source = source_.load(std::memory_order_acquire);
    if (source && !lossReported_) {
      lossReported_ = true;
      source->WakeHousekeeping();
    }
  }

  static void ContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) out->Failed();
    pa_threaded_mainloop_signal(out->loop_, 0);
  }

  static void Late(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->late_ = true;
    pa_threaded_mainloop_signal(out->loop_, 0);
  }

  static void StreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) out->Failed();
    pa_threaded_mainloop_signal(out->loop_, 0);
  }

  static void TakeSink(pa_context*, const pa_sink_info* info, int last, void* lookup) {
    auto* l = static_cast<SinkLookup*>(lookup);
    if (last != 0) {
      l->done = true;
    } else if (info != nullptr && l->found.empty() && info->name != nullptr &&
               (*l->wanted == info->name ||
                (info->description != nullptr && *l->wanted == info->description))) {
      l->found = info->name;
    }
    pa_threaded_mainloop_signal(l->loop, 0);
  }

  const std::string name_;  // a sink's name or description; empty: the server's default sink
  std::string sink_;        // the server's name of name_'s sink; empty: the default sink
  std::string streamName_;  // of the stream on the server: empty, "Audio Stream" as through SDL
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  int wake_ = -1;  // eventfd: the first kick reaches the mainloop
  pa_io_event* wakeEvent_ = nullptr;
  pa_time_event* deadline_ = nullptr;  // these two: with the mainloop locked
  bool late_ = false;
  bool unanswered_ = false;  // the last connection or stream gave up waiting on the server
  uint32_t rate_ = 0;
  uint32_t sinkLatencyFrames_ = 0;
  size_t requested_ = 0;                  // bytes the server has room for; on the mainloop only
  uint32_t quietBlocks_ = 0;              // blocks in a row in which nothing sounded; likewise
  bool resting_ = false;                  // corked for want of sound; likewise
  float block_[2 * kDeviceBufferFrames];  // rendered on the mainloop, then written
  bool lossReported_ = false;             // since the last Start; with the mainloop locked
  std::atomic<bool> flowing_{false};
  std::atomic<uint32_t> kicks_{0};  // callers -> mainloop: kicks so far
  std::atomic<bool> lost_{false};
  std::atomic<RenderSource*> source_{nullptr};
};

}  // namespace

Output* MakePulseOutput(const char* name) { return new PulseOutput(name); }

}  // namespace engine
