// The resampler's filter bank costs some milliseconds to build, so a process builds it only when a
// stream first needs resampling. Each case runs in a fresh process of its own (nothing built yet).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/engine.h"
#include "engine/dsp/sinc_filter_bank.h"
#include "fake_source.h"

namespace engine {
namespace {

using testing::Fake;
using testing::Sine;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}
void Check(bool held, const std::string& what) {
  if (!held) Fail(what);
}

// Whether a stream's heard level settles on a 0.5 sine's in both channels within a generous bound.
bool SoundsLikeTheSine(Engine& engine, uint32_t handle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    uint32_t level = 0;
    if (engine.Level(handle, &level) != Error::Ok) return false;
    const uint32_t left = level & 0xffff, right = level >> 16;
    if (left > 15000 && left < 17800 && right > 15000 && right < 17800) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

uint32_t Song(Engine& engine, uint32_t rate) {
  uint32_t h = 0;
  Check(engine.CreateDecoderStream(Fake(rate, 2, uint64_t{rate} * 60, Sine(440, rate, 0.5f)), {}, &h) ==
            Error::Ok,
        "the song did not open");
  Check(engine.Play(h, false) == Error::Ok, "the song did not play");
  return h;
}

struct Case {
  const char* name;
  uint32_t engineRate;
  uint32_t songRate;
  bool askSpeed;     // whether the playing song is asked for a speed at all
  float speed;       // playback rate as a multiple of the song's
  uint32_t slideMs;  // 0 sets the speed, else slides to it
  bool resamples;
};

class FilterBankOnDemand : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(FilterBankOnDemand, BuiltOnlyOnceAStreamResamples) {
  const Case c = GetParam();
  EXPECT_EXIT(
      {
        Engine& engine = Engine::Instance();
        Check(engine.SetOutputChoice("silent") == Error::Ok, "no silent output");
        Check(engine.Init(1, c.engineRate) == Error::Ok, "the engine did not start");
        Check(SincFilterBank::Built() == nullptr, "the filter bank was built at start");
        const uint32_t h = Song(engine, c.songRate);
        const float freq = static_cast<float>(c.songRate) * c.speed;
        if (c.askSpeed)
          Check(engine.SlideAttribute(h, Attribute::Freq, freq, c.slideMs) == Error::Ok, "speed refused");
        Check(SoundsLikeTheSine(engine, h), "the song was not heard");
        Check((SincFilterBank::Built() != nullptr) == c.resamples,
              c.resamples ? "the filter bank was not built" : "the filter bank was built");
        engine.Free();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterBankOnDemand,
                         ::testing::Values(Case{"OwnRate", 44100, 44100, false, 1.0f, 0, false},
                                           Case{"OwnRateSpeedOneSet", 44100, 44100, true, 1.0f, 0, false},
                                           Case{"OwnRateSpeedOneSlid", 44100, 44100, true, 1.0f, 50, false},
                                           Case{"SongAt48k", 44100, 48000, false, 1.0f, 0, true},
                                           Case{"EngineAt48k", 48000, 44100, false, 1.0f, 0, true},
                                           Case{"SpeedSet", 44100, 44100, true, 1.5f, 0, true},
                                           Case{"SpeedSlid", 44100, 44100, true, 0.75f, 200, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace engine
