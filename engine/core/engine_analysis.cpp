// Levels and spectra: what a caller asks of a stream, answered from the analysis tap of what is being
// heard (or, for a decode-only stream, from the next frames decoded).
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/analysis/spectrum.h"
#include "engine/analysis/tap_mirror.h"
#include "engine/core/engine.h"

namespace engine {
namespace {

constexpr int kTapAttempts = 4;  // copies overtaken by the audio thread are tried again this often

}  // namespace

// Streams record what they play for analysis only once someone asks, so that mixing stays at its
// bare cost for every other stream. The first query of a playing stream therefore waits (once, on
// the caller's thread) until `frames` have been recorded, at most their duration plus a margin. An
// output that renders only what is due (the silent one, a long period apart) is asked to render up to
// now, so the wait is for the frames missing, not for its next period.
void Engine::EnsureTap(Stream& s, uint32_t frames) {
  if (s.voice.tap.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(mutex_);
    if (s.tapStorage) return;
    s.tapStorage = std::make_unique<AnalysisTap>();
    s.voice.tap.store(s.tapStorage.get(), std::memory_order_release);
  }
  const uint32_t rate = std::max<uint32_t>(1, rate_.load());
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(30 + (uint64_t{frames} + latency_.load() + lag_.load()) * 1000 / rate);
  const TapReader reader(*s.tapStorage);
  const uint64_t wanted = uint64_t{frames} + latency_.load();
  auto waiting = [&] {
    return s.voice.transport.Current() == Run::Playing && std::chrono::steady_clock::now() < deadline &&
           reader.Written() < wanted;
  };
  auto catchUpAt = std::chrono::steady_clock::now();
  while (waiting()) {
    if (const auto now = std::chrono::steady_clock::now(); now >= catchUpAt) {
      CatchUpMix();
      // Again once the frames still missing are due.
      const uint64_t missing = wanted - std::min(wanted, reader.Written());
      catchUpAt = now + std::chrono::microseconds(missing * 1'000'000 / rate);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint64_t Engine::HeardClock() const {
  return mixer_.Heard(latency_.load(std::memory_order_relaxed), rate_.load(std::memory_order_relaxed),
                      lag_.load(std::memory_order_relaxed));
}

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
    if (s->voice.transport.Current() != Run::Playing) {
      *level = 0;
      return Error::Ok;
    }
    EnsureTap(*s, window);
    const TapReader reader(*s->voice.tap.load(std::memory_order_acquire));
    for (int attempt = 0; attempt < kTapAttempts; ++attempt) {
      const TapSpan span = reader.Heard(HeardClock(), window);
      if (reader.CopyStereo(span, left.data(), right.data())) {
        frames = span.Frames();
        break;
      }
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
  if (!SpectrumAvailable()) return Error::NotAvail;
  if (s->options.decodeOnly) {
    thread_local std::vector<float> mono;  // per caller thread: no allocation once warm
    mono.assign(size, 0.0f);
    std::vector<float> raw(size_t{size} * s->channels);
    const uint32_t got = ReadDirect(*s, raw.data(), size);
    if (got == 0) return Error::Ended;
    for (uint32_t f = 0; f < got; ++f) {
      float sum = 0;
      // As 16-bit samples, like the tap of a playing stream: the same spectrum either way, and a broken
      // source's NaN or infinity reads as silence or full scale instead of filling every bin with NaN.
      for (uint32_t c = 0; c < s->channels; ++c) sum += FromPcm16(ToPcm16(raw[size_t{f} * s->channels + c]));
      mono[f] = sum / static_cast<float>(s->channels);
    }
    MagnitudeSpectrum(mono.data(), size, out);
    return Error::Ok;
  }
  EnsureTap(*s, size);
  // Straight from the tap into the FFT input: downmix and window in the copy.
  const TapReader reader(*s->voice.tap.load(std::memory_order_acquire));
  float* in = SpectrumInput();
  const float* window = HalfHannWindow(size);
  thread_local TapMirror mirror;
  for (int attempt = 0; attempt < kTapAttempts; ++attempt) {
    const TapSpan span = reader.Heard(HeardClock(), size);
    // Right-aligned: the newest heard frame is last; a short history leaves leading zeros.
    const uint32_t pad = size - span.Frames();
    std::fill(in, in + pad, 0.0f);
    if (mirror.Update(handle, reader, span)) {
      mirror.Window(span, window + pad, in + pad);
      break;
    }
    if (attempt == kTapAttempts - 1) std::fill(in, in + size, 0.0f);
  }
  SpectrumOfInput(size, out);
  return Error::Ok;
}

}  // namespace engine
