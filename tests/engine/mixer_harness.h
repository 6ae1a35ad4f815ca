// The mixer rendered straight into a buffer, no device and no engine threads: the test is the decode
// thread (it pumps between blocks) and the audio thread (it renders), so every frame is exact.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/stream.h"
#include "engine/mixer/mixer.h"

namespace engine::testing {

constexpr uint32_t kRate = 44100;

class MixerHarness {
 public:
  // The harness is the engine's caller side, which builds the filter bank before any stream it lets
  // resample reaches the mixer; its cases change rates behind its back, so it builds it up front.
  MixerHarness() {
    SincFilterBank::Shared();
    mixer.Reset(kRate);
  }

  Stream& Add(std::unique_ptr<Decoder> decoder, bool play = true) {
    auto s = MakeDecoderStream(std::move(decoder), {});
    mixer.PostAdd(&s->voice);
    if (play) s->voice.transport.Set(Run::Playing);
    streams.push_back(s);
    return *s;
  }

  // Renders in 512-frame blocks, topping up every ring before each (as a decode worker would).
  std::vector<float> Render(uint32_t frames) {
    std::vector<float> out(size_t{frames} * 2);
    for (uint32_t done = 0; done < frames;) {
      for (auto& s : streams) Pump(*s, kFillRing);
      const uint32_t n = std::min(512u, frames - done);
      mixer.Render(out.data() + size_t{done} * 2, n);
      done += n;
    }
    return out;
  }

  Mixer mixer;
  std::vector<std::shared_ptr<Stream>> streams;
};

}  // namespace engine::testing
