#include "engine/core/engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/analysis/spectrum.h"
#include "engine/output/output.h"

namespace engine {
namespace {

constexpr uint32_t kPrimeFrames = 4096;  // decoded on the caller's thread by Play
constexpr uint32_t kPumpMinFree = 2048;  // the decode thread tops up rings with at least this room
constexpr auto kFeederPeriod = std::chrono::milliseconds(4);

uint32_t BytesPerFrame(const Stream& s) { return s.channels * 2; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The transport word's run bits, with the epoch bumped so that the audio thread's pending "ended"
// for an older epoch is dropped.
void SetRun(Stream& s, uint32_t run) {
  uint32_t old = s.transport.load(std::memory_order_relaxed);
  while (!s.transport.compare_exchange_weak(old, (((old >> 2) + 1) << 2) | run, std::memory_order_acq_rel)) {
  }
}

}  // namespace

bool OutputChoice::Parse(std::string_view text, OutputChoice* out) {
  if (text.empty()) {
    *out = {};
  } else if (text == "system") {
    *out = {kSystem, {}};
  } else if (text == "silent") {
    *out = {kSilent, {}};
  } else if (text.substr(0, 4) == "wav:" && text.size() > 4) {
    *out = {kWav, std::string(text.substr(4))};
  } else {
    return false;
  }
  return true;
}

namespace {
// Shuts the engine down when the library is unloaded or the process exits. The engine object itself
// is never destroyed, so that a call from another library's static destructor (a channel object
// freeing the engine at exit) still finds a valid, stopped engine.
struct Reaper {
  Engine* engine;
  ~Reaper() { engine->Shutdown(); }
};
}  // namespace

Engine& Engine::Instance() {
  static Engine* engine = new Engine();
  static Reaper reaper{engine};
  return *engine;
}

Engine::Engine() = default;

Engine::~Engine() { Shutdown(); }

void Engine::Shutdown() {
  Free();
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    quit_ = true;
  }
  wake_.notify_all();
  for (auto& t : feeders_) t.join();
  feeders_.clear();
  std::lock_guard lock(mutex_);
  output_.reset();
  system_.reset();
  silent_.reset();
  wav_.reset();
}

Error Engine::SetOutputChoice(std::string_view text) {
  OutputChoice choice;
  if (!OutputChoice::Parse(text, &choice)) return Error::IllParam;
  std::lock_guard lock(mutex_);
  overrideSet_ = !text.empty();
  override_ = choice;
  return Error::Ok;
}

Error Engine::StartOutputLocked(int32_t device, uint32_t rate) {
  OutputChoice choice;
  if (device == 0) {
    choice.kind = OutputChoice::kSilent;
  } else if (overrideSet_) {
    choice = override_;
  } else {
    const char* env = std::getenv("AUDIO_ENGINE_OUTPUT");
    if (!OutputChoice::Parse(env ? env : "", &choice)) return Error::Device;
  }
  if (choice.kind == OutputChoice::kAuto || choice.kind == OutputChoice::kSystem) {
    if (!systemMissing_) {
      if (!system_) system_ = MakeSystemOutput();
      if (system_->Start(&mixer_, rate) == Error::Ok) {
        output_ = std::move(system_);
        activeChoice_ = choice;
        return Error::Ok;
      }
      system_.reset();
      systemMissing_ = true;  // probing again at every restart would make restarts slow
    }
    if (choice.kind == OutputChoice::kSystem) return Error::Device;
    choice.kind = OutputChoice::kSilent;
  }
  std::unique_ptr<Output>* slot = &silent_;
  if (choice.kind == OutputChoice::kWav) {
    if (!wav_ || wavPath_ != choice.path) {
      wav_ = MakeWavOutput(choice.path);
      wavPath_ = choice.path;
    }
    slot = &wav_;
  } else if (!silent_) {
    silent_ = MakeSilentOutput();
  }
  const Error e = (*slot)->Start(&mixer_, rate);
  if (e != Error::Ok) return e == Error::FileOpen ? Error::Device : e;
  output_ = std::move(*slot);
  activeChoice_ = choice;
  return Error::Ok;
}

Error Engine::Init(int32_t device, uint32_t rate) {
  if (device == -1) device = 1;
  if (device != 0 && device != 1) return Error::Device;
  if (rate == 0 || rate > 384000) return Error::IllParam;
  std::unique_lock lock(mutex_);
  if (quit_) return Error::Init;  // shut down for good: the process is exiting
  if (running_) return Error::Already;
  mixer_.Reset(rate);
  const Error e = StartOutputLocked(device, rate);
  if (e != Error::Ok) return e;
  rate_ = rate;
  running_ = true;
  ++session_;
  if (feeders_.empty()) {
    // A few decode threads for the whole process, started once: many streams decode in parallel and a
    // slow user callback holds up only the streams that share its thread.
    const uint32_t workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    for (uint32_t w = 0; w < workers; ++w)
      feeders_.emplace_back([this, w, workers] { FeederLoop(w, workers); });
  }
  return Error::Ok;
}

Error Engine::Free() {
  std::unique_lock lock(mutex_);
  if (!running_) return Error::Init;
  output_->Stop();
  // Put the backend back where StartOutputLocked looks for it next time.
  switch (activeChoice_.kind) {
    case OutputChoice::kWav:
      wav_ = std::move(output_);
      break;
    case OutputChoice::kSilent:
      silent_ = std::move(output_);
      break;
    default:
      system_ = std::move(output_);
      break;
  }
  mixer_.Reset(rate_);  // no render runs now: the list can be dropped directly
  std::vector<std::shared_ptr<Stream>> ended = handles_.Clear();
  for (auto& s : ended) {
    s->transport.store(kRunStopped);
    s->released.store(true, std::memory_order_release);
  }
  playable_.clear();
  graveyard_.clear();
  codecs_ = {};
  running_ = false;
  lock.unlock();
  // Once this returns, no stream of the session reads its file, memory or callback any more.
  for (auto& s : ended) WaitForSourceIdle(*s);
  return Error::Ok;
}

Error Engine::LoadPlugin(std::string_view file, uint32_t* id) {
  std::string name = Lower(file);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::lock_guard lock(mutex_);
  bool* flag = nullptr;
  if (name.find("bassflac") != std::string::npos) {
    flag = &codecs_.flac;
    *id = 1;
  } else if (name.find("basswma") != std::string::npos) {
    flag = &codecs_.wma;
    *id = 2;
  } else {
    return Error::FileOpen;
  }
  if (*flag) return Error::Already;
  *flag = true;
  return Error::Ok;
}

void Engine::PostOrWait(bool add, Stream* stream, uint64_t* seq) {
  // The audio thread drains the queue every render; a full queue only delays this caller.
  while ((*seq = add ? mixer_.PostAdd(stream) : mixer_.PostRemove(stream)) == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

Error Engine::Register(std::shared_ptr<Stream> stream, uint32_t* handle) {
  std::lock_guard lock(mutex_);
  if (!running_) return Error::Init;
  if (!stream->options.decodeOnly && playable_.size() >= Mixer::kMaxVoices) return Error::Mem;
  const uint32_t h = handles_.Insert(stream);
  if (h == 0) return Error::Mem;
  stream->handle = h;
  if (!stream->options.decodeOnly) {
    uint64_t seq;
    PostOrWait(true, stream.get(), &seq);
    playable_.push_back(stream);
  }
  *handle = h;
  return Error::Ok;
}

Error Engine::CreateFileStream(const MediaSource& source, StreamOptions options, uint32_t* handle) {
  CodecSet codecs;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return Error::Init;
    codecs = codecs_;
  }
  OpenResult opened = OpenDecoder(source, codecs);
  if (!opened.decoder) return opened.error == Error::Ok ? Error::Unknown : opened.error;
  return CreateDecoderStream(std::move(opened.decoder), options, handle);
}

Error Engine::CreateDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options, uint32_t* handle) {
  const AudioFormat& f = decoder->Format();
  if (f.rate == 0 || f.channels == 0) return Error::Format;
  return Register(MakeDecoderStream(std::move(decoder), options), handle);
}

Error Engine::CreateUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user,
                               StreamOptions options, uint32_t* handle) {
  if (rate == 0 || rate > 1000000 || channels == 0 || channels > 32 || !proc) return Error::IllParam;
  return Register(MakeUserStream(rate, channels, proc, user, options), handle);
}

std::shared_ptr<Stream> Engine::FreeLocked(uint32_t handle) {
  std::shared_ptr<Stream> s = handles_.Remove(handle);
  if (!s) return nullptr;
  SetRun(*s, kRunStopped);
  s->released.store(true, std::memory_order_release);
  if (s->options.decodeOnly) return s;
  auto it = std::find(playable_.begin(), playable_.end(), s);
  if (it != playable_.end()) {
    *it = std::move(playable_.back());
    playable_.pop_back();
  }
  uint64_t seq;
  PostOrWait(false, s.get(), &seq);
  graveyard_.push_back({seq, s});
  return s;
}

Error Engine::FreeStream(uint32_t handle) {
  std::shared_ptr<Stream> s;
  {
    std::lock_guard lock(mutex_);
    s = FreeLocked(handle);
    if (!s) return Error::Handle;
  }
  // Outside the lock: a callback in progress may itself be calling into the engine.
  WaitForSourceIdle(*s);
  return Error::Ok;
}

std::shared_ptr<Stream> Engine::Find(uint32_t handle) {
  std::lock_guard lock(mutex_);
  return handles_.Find(handle);
}

Error Engine::Play(uint32_t handle, bool restart) {
  std::shared_ptr<Stream> s;
  {
    std::lock_guard lock(mutex_);
    s = handles_.Find(handle);
    if (!s) return Error::Handle;
    if (s->options.decodeOnly) return Error::Decode;
    const bool untouched = s->seekSerial.load() == 0 && s->mixedFrames.load() == 0;
    if ((restart && !untouched) || s->ended.load()) RequestSeek(*s, 0);
    s->ended.store(false);
  }
  // Decode the first buffer before the stream counts as playing, so that the audio thread never finds
  // it empty (and stalled) at its start. User callbacks run on engine threads only.
  if (!s->proc) Pump(*s, kPrimeFrames);
  {
    std::lock_guard lock(mutex_);
    if (handles_.Find(handle) != s) return Error::Handle;  // freed meanwhile
    s->starved.store(false);
    SetRun(*s, kRunPlaying);
  }
  wake_.notify_all();
  return Error::Ok;
}

Error Engine::Pause(uint32_t handle) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Stream> s = handles_.Find(handle);
  if (!s) return Error::Handle;
  if (s->options.decodeOnly) return Error::Decode;
  const uint32_t run = s->transport.load() & 3;
  if (run == kRunPaused) return Error::Already;
  if (run != kRunPlaying) return Error::NoPlay;
  SetRun(*s, kRunPaused);
  return Error::Ok;
}

Error Engine::State(uint32_t handle, Activity* state) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (s->options.decodeOnly) {
    *state = s->ended.load() ? Activity::Stopped : Activity::Playing;
    return Error::Ok;
  }
  switch (s->transport.load() & 3) {
    case kRunPlaying:
      *state = s->starved.load() ? Activity::Stalled : Activity::Playing;
      break;
    case kRunPaused:
      *state = Activity::Paused;
      break;
    default:
      *state = Activity::Stopped;
      break;
  }
  return Error::Ok;
}

Error Engine::Length(uint32_t handle, uint64_t* bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->hasLength) return Error::NotAvail;
  *bytes = s->lengthFrames * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::Position(uint32_t handle, uint64_t* bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  uint64_t frames;
  if (s->options.decodeOnly) {
    std::lock_guard lock(s->producerMutex);
    frames = s->seekSerial.load() != s->producerSeekSerial ? s->seekTarget.load() : s->decodedFrames;
  } else if (s->seekSerial.load(std::memory_order_acquire) != s->flushAck.load(std::memory_order_acquire)) {
    frames = s->seekTarget.load();  // a seek not yet reached by the audio thread
  } else {
    uint64_t pos, clock, segment;
    float step;
    uint32_t seq;
    do {
      seq = s->posSeq.load(std::memory_order_acquire);
      pos = s->posFrames.load(std::memory_order_acquire);
      clock = s->posClock.load(std::memory_order_acquire);
      segment = s->posSegment.load(std::memory_order_acquire);
      step = s->posStep.load(std::memory_order_acquire);
    } while ((seq & 1) || seq != s->posSeq.load(std::memory_order_relaxed));
    const uint64_t now = mixer_.Clock();
    const uint64_t latency = mixer_.Latency();
    const uint64_t heard = now > latency ? now - latency : 0;
    if (clock > heard) {
      const uint64_t back = static_cast<uint64_t>(static_cast<double>(clock - heard) * step);
      pos = pos > segment + back ? pos - back : segment;
    }
    frames = pos;
  }
  *bytes = frames * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::SetPosition(uint32_t handle, uint64_t bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->decoder) return Error::NotFile;
  const uint64_t frame = bytes / BytesPerFrame(*s);
  if (frame > s->lengthFrames) return Error::Position;
  RequestSeek(*s, frame);
  s->ended.store(false);
  wake_.notify_all();
  return Error::Ok;
}

Error Engine::BytesToSeconds(uint32_t handle, uint64_t bytes, double* seconds) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  *seconds = static_cast<double>(bytes / BytesPerFrame(*s)) / s->rate;
  return Error::Ok;
}

Error Engine::SecondsToBytes(uint32_t handle, double seconds, uint64_t* bytes) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!(seconds >= 0) || seconds > 1e12) return Error::IllParam;
  // A hair of slack so that a value from BytesToSeconds converts back to the same frame.
  const uint64_t frames = static_cast<uint64_t>(std::floor(seconds * s->rate + 1e-6));
  *bytes = frames * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::GetAttribute(uint32_t handle, Attribute attribute, float* value) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  *value = s->current[static_cast<int>(attribute)].load(std::memory_order_relaxed);
  return Error::Ok;
}

Error Engine::SlideAttribute(uint32_t handle, Attribute attribute, float value, uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Stream> s = handles_.Find(handle);
  if (!s) return Error::Handle;
  if (std::isnan(value)) return Error::IllParam;
  switch (attribute) {
    case Attribute::Freq:
      if (value < 0 || value > 1e6f) return Error::IllParam;
      if (value == 0) value = static_cast<float>(s->rate);
      break;
    case Attribute::Vol:
      if (value < 0 && milliseconds == 0) return Error::IllParam;
      break;
    case Attribute::Pan:
      if (value < -1 || value > 1) return Error::IllParam;
      break;
  }
  const int i = static_cast<int>(attribute);
  const uint32_t frames = static_cast<uint32_t>(uint64_t{milliseconds} * rate_ / 1000);
  if (s->options.decodeOnly) {  // nothing renders it: the target applies at once
    s->current[i].store(std::max(value, 0.0f));
    return Error::Ok;
  }
  RequestAttribute(*s, attribute, value, frames);
  return Error::Ok;
}

Error Engine::SetAttribute(uint32_t handle, Attribute attribute, float value) {
  return SlideAttribute(handle, attribute, value, 0);
}

// Streams record what they play for analysis only once someone asks, so that mixing stays at its
// bare cost for every other stream. The first query of a playing stream therefore waits (once, on
// the caller's thread) until `frames` have been recorded, at most their duration plus a margin.
void Engine::EnsureTap(Stream& s, uint32_t frames) {
  if (s.tap.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(mutex_);
    if (s.tapStorage) return;
    s.tapStorage = std::make_unique<AnalysisTap>();
    for (uint32_t i = 0; i < AnalysisTap::kFrames; ++i)
      s.tapStorage->frames[i].store(0, std::memory_order_relaxed);
    s.tap.store(s.tapStorage.get(), std::memory_order_release);
  }
  const uint32_t rate = std::max<uint32_t>(1, rate_.load());
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(30 + uint64_t{frames} * 1000 / rate + mixer_.Latency() * 1000 / rate);
  const AnalysisTap& tap = *s.tapStorage;
  while ((s.transport.load() & 3) == kRunPlaying && std::chrono::steady_clock::now() < deadline &&
         tap.written.load(std::memory_order_acquire) < uint64_t{frames} + mixer_.Latency())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The tap frame index just past what is being heard now.
uint64_t Engine::HeardTapEnd(const AnalysisTap& tap, uint64_t* oldest) {
  uint64_t written, clockEnd;
  do {
    written = tap.written.load(std::memory_order_acquire);
    clockEnd = tap.clockEnd.load(std::memory_order_relaxed);
  } while (written != tap.written.load(std::memory_order_acquire));
  const uint64_t now = mixer_.Clock();
  const uint64_t latency = mixer_.Latency();
  const uint64_t heard = now > latency ? now - latency : 0;
  const uint64_t reserved = tap.reserved.load(std::memory_order_relaxed);
  *oldest = reserved > AnalysisTap::kFrames ? reserved - AnalysisTap::kFrames : 0;
  uint64_t end = written;
  if (clockEnd > heard) end = written > clockEnd - heard ? written - (clockEnd - heard) : 0;
  return std::max(end, *oldest);
}

namespace {
// Copies tap frames [from, to) through `sink(index, left, right)`; false when the writer overtook
// the copy (the caller retries).
template <typename Sink>
bool CopyTap(const AnalysisTap& tap, uint64_t from, uint64_t to, Sink&& sink) {
  for (uint64_t k = from; k < to; ++k) {
    const uint32_t frame = tap.frames[k & (AnalysisTap::kFrames - 1)].load(std::memory_order_acquire);
    sink(static_cast<uint32_t>(k - from), FrameLeft(frame), FrameRight(frame));
  }
  const uint64_t reserved = tap.reserved.load(std::memory_order_relaxed);
  return reserved <= AnalysisTap::kFrames || from >= reserved - AnalysisTap::kFrames;
}
}  // namespace

namespace {
// A caller thread's copy of the tap it last read, as left + right per frame. A spectrum query reads
// from the audio thread's memory only the frames heard since the same thread's previous query of the
// same stream (polling callers re-read most of a window otherwise), then windows the local copy.
struct TapMirror {
  uint32_t handle = 0;
  const AnalysisTap* tap = nullptr;
  uint64_t validFrom = 0;  // tap frames [validFrom, to) are held
  uint64_t to = 0;
  std::unique_ptr<float[]> mixed{new float[AnalysisTap::kFrames]};
};

// Brings `m` up to date for tap frames [from, to); false when the writer overtook the copy.
bool MirrorTap(TapMirror& m, uint32_t handle, const AnalysisTap& tap, uint64_t from, uint64_t to) {
  constexpr uint32_t kMask = AnalysisTap::kFrames - 1;
  if (m.handle != handle || m.tap != &tap || from < m.validFrom || from > m.to) {
    m.handle = handle;
    m.tap = &tap;
    m.validFrom = m.to = from;
  }
  const uint64_t start = m.to;
  for (uint64_t k = start; k < to;) {
    const uint32_t at = static_cast<uint32_t>(k & kMask);
    const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(to - k, AnalysisTap::kFrames - at));
    const std::atomic<uint32_t>* src = tap.frames + at;
    float* dst = m.mixed.get() + at;
    for (uint32_t i = 0; i < run; ++i) {
      const uint32_t f = src[i].load(std::memory_order_acquire);
      dst[i] = FrameLeft(f) + FrameRight(f);
    }
    k += run;
  }
  const uint64_t reserved = tap.reserved.load(std::memory_order_relaxed);
  if (to > start && reserved > AnalysisTap::kFrames && start < reserved - AnalysisTap::kFrames) {
    m.handle = 0;  // overtaken: start afresh next time
    return false;
  }
  if (to > m.to) m.to = to;
  if (m.to > AnalysisTap::kFrames) m.validFrom = std::max(m.validFrom, m.to - AnalysisTap::kFrames);
  return true;
}
}  // namespace

Error Engine::Level(uint32_t handle, uint32_t* level) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  const uint32_t window = std::max<uint32_t>(1, s->options.decodeOnly ? s->rate / 50 : rate_ / 50);
  thread_local std::vector<float> left, right;  // per caller thread: no allocation once warm
  if (left.size() < window) left.resize(window), right.resize(window);
  uint32_t frames = 0;
  if (s->options.decodeOnly) {
    std::vector<float> raw(size_t{window} * s->channels);
    frames = ReadDirect(*s, raw.data(), window);
    for (uint32_t f = 0; f < frames; ++f) {
      left[f] = raw[size_t{f} * s->channels];
      right[f] = raw[size_t{f} * s->channels + (s->channels > 1 ? 1 : 0)];
    }
  } else {
    if ((s->transport.load() & 3) != kRunPlaying) {
      *level = 0;
      return Error::Ok;
    }
    EnsureTap(*s, window);
    const AnalysisTap& tap = *s->tap.load(std::memory_order_acquire);
    for (int attempt = 0; attempt < 4; ++attempt) {
      uint64_t oldest;
      const uint64_t end = HeardTapEnd(tap, &oldest);
      const uint64_t from = std::max(oldest, end > window ? end - window : 0);
      frames = static_cast<uint32_t>(end - from);
      if (CopyTap(tap, from, end, [&](uint32_t i, float l, float r) { left[i] = l, right[i] = r; })) break;
      frames = 0;
    }
  }
  float pl = 0, pr = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    pl = std::max(pl, std::fabs(left[f]));
    pr = std::max(pr, std::fabs(right[f]));
  }
  const auto word = [](float peak) {
    return static_cast<uint32_t>(std::min(32768.0f, peak * 32768.0f + 0.5f));
  };
  *level = word(pl) | (word(pr) << 16);
  return Error::Ok;
}

Error Engine::Spectrum(uint32_t handle, uint32_t size, float* out) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!SpectrumSizeSupported(size)) return Error::IllType;
  thread_local std::vector<float> mono;  // per caller thread: no allocation once warm
  if (s->options.decodeOnly) {
    mono.assign(size, 0.0f);
    std::vector<float> raw(size_t{size} * s->channels);
    const uint32_t got = ReadDirect(*s, raw.data(), size);
    if (got == 0) return Error::Ended;
    for (uint32_t f = 0; f < got; ++f) {
      float sum = 0;
      for (uint32_t c = 0; c < s->channels; ++c) sum += raw[size_t{f} * s->channels + c];
      mono[f] = sum / static_cast<float>(s->channels);
    }
  } else {
    EnsureTap(*s, size);
    // Straight from the tap into the FFT input: downmix and window in the copy.
    const AnalysisTap& tap = *s->tap.load(std::memory_order_acquire);
    float* in = SpectrumInput(size);
    const float* window = HalfHannWindow(size);
    for (int attempt = 0; attempt < 4; ++attempt) {
      uint64_t oldest;
      const uint64_t end = HeardTapEnd(tap, &oldest);
      const uint64_t from = std::max(oldest, end > size ? end - size : 0);
      // Right-aligned: the newest heard frame is last; a short history leaves leading zeros.
      const uint32_t pad = size - static_cast<uint32_t>(end - from);
      std::fill(in, in + pad, 0.0f);
      thread_local TapMirror mirror;
      if (MirrorTap(mirror, handle, tap, from, end)) {
        constexpr uint32_t kMask = AnalysisTap::kFrames - 1;
        for (uint64_t k = from; k < end;) {  // contiguous runs of the mirror, windowed
          const uint32_t at = static_cast<uint32_t>(k & kMask);
          const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(end - k, AnalysisTap::kFrames - at));
          const float* __restrict src = mirror.mixed.get() + at;
          float* __restrict dst = in + pad + (k - from);
          const float* __restrict w = window + pad + (k - from);
          uint32_t i = 0;
#if defined(__SSE2__)
          for (; i + 4 <= run; i += 4)
            _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src + i), _mm_loadu_ps(w + i)));
#endif
          for (; i < run; ++i) dst[i] = src[i] * w[i];
          k += run;
        }
        break;
      }
      if (attempt == 3) std::fill(in, in + size, 0.0f);
    }
    SpectrumOfInput(size, out);
    return Error::Ok;
  }
  MagnitudeSpectrum(mono.data(), size, out);
  return Error::Ok;
}

Error Engine::ReadPcm(uint32_t handle, void* buffer, uint32_t bytes, uint32_t* got) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->options.decodeOnly) return Error::NotAvail;
  const uint32_t frames = bytes / BytesPerFrame(*s);
  const uint32_t read = ReadDirectPcm(*s, static_cast<int16_t*>(buffer), frames);
  if (read == 0 && frames > 0) {
    s->ended.store(true);
    return Error::Ended;
  }
  *got = read * BytesPerFrame(*s);
  return Error::Ok;
}

Error Engine::Tags(uint32_t handle, TagSet* tags) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  if (!s->hasTags) return Error::NotAvail;
  *tags = s->tags;
  return Error::Ok;
}

Error Engine::MixedFrames(uint32_t handle, uint64_t* frames) {
  std::shared_ptr<Stream> s = Find(handle);
  if (!s) return Error::Handle;
  *frames = s->mixedFrames.load(std::memory_order_relaxed);
  return Error::Ok;
}

uint32_t Engine::Rate() {
  std::lock_guard lock(mutex_);
  return rate_;
}

// [decode thread `worker` of `workers`] Tops up the rings of its share of the streams and calls
// their user callbacks; the first worker also frees ended auto-free streams and destroys streams the
// audio thread has let go of. Never holds the engine lock while decoding.
void Engine::FeederLoop(uint32_t worker, uint32_t workers) {
  std::vector<std::shared_ptr<Stream>> work;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (running_) {
      if (worker == 0) {
        Stream* ended;
        while (mixer_.PopEnded(&ended)) {
          // Still registered under the same handle? (It may have been freed or restarted meanwhile.)
          std::shared_ptr<Stream> s = handles_.Find(ended->handle);
          if (s && s.get() == ended && s->ended.load()) FreeLocked(ended->handle);
        }
        const uint64_t processed = mixer_.ProcessedSeq();
        std::erase_if(graveyard_, [processed](const Grave& g) { return g.seq <= processed; });
      }
      work.clear();
      for (size_t i = worker; i < playable_.size(); i += workers) {
        const std::shared_ptr<Stream>& s = playable_[i];
        const bool playing = (s->transport.load(std::memory_order_relaxed) & 3) == kRunPlaying;
        const bool seeking =
            s->seekSerial.load(std::memory_order_relaxed) != s->flushAck.load(std::memory_order_relaxed);
        if ((playing || seeking) && (seeking || s->ring.Free() >= kPumpMinFree)) work.push_back(s);
      }
    }
    lock.unlock();
    for (auto& s : work) Pump(*s, s->ring.Capacity());
    work.clear();  // streams may die here, outside the lock
    lock.lock();
    wake_.wait_for(lock, kFeederPeriod);
  }
}

}  // namespace engine
