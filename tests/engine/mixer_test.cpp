// The mixer rendered straight into a buffer, no device and no engine threads: the test is the decode
// thread (it pumps between blocks) and the audio thread (it renders), so every frame is exact.
#include "engine/mixer/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "fake_source.h"
#include "mixer_harness.h"

namespace engine::testing {
namespace {

struct GainCase {
  const char* name;
  uint32_t channels;
  float vol, pan;
  float left, right;  // expected output of a 0.25 DC source
};

TEST(Mixer, GainPanAndAmplification) {
  // Balance pan law: the far side is attenuated linearly, the near side stays at full volume.
  const GainCase cases[] = {
      {"unity", 2, 1.0f, 0.0f, 0.25f, 0.25f},       {"silent", 2, 0.0f, 0.0f, 0.0f, 0.0f},
      {"half", 2, 0.5f, 0.0f, 0.125f, 0.125f},      {"amplified", 2, 3.0f, 0.0f, 0.75f, 0.75f},
      {"hard left", 2, 1.0f, -1.0f, 0.25f, 0.0f},   {"hard right", 2, 1.0f, 1.0f, 0.0f, 0.25f},
      {"half right", 2, 1.0f, 0.5f, 0.125f, 0.25f}, {"mono centre", 1, 1.0f, 0.0f, 0.25f, 0.25f},
      {"mono left", 1, 2.0f, -0.5f, 0.5f, 0.25f},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.name);
    MixerHarness h;
    Stream& s = h.Add(Fake(kRate, c.channels, kRate, Constant(0.25f, 0.25f)));
    RequestAttribute(s, Attribute::Vol, c.vol, 0);
    RequestAttribute(s, Attribute::Pan, c.pan, 0);
    const std::vector<float> out = h.Render(2000);
    for (uint32_t f : {0u, 1023u, 1999u}) {
      EXPECT_FLOAT_EQ(out[2 * f], c.left);
      EXPECT_FLOAT_EQ(out[2 * f + 1], c.right);
    }
  }
}

TEST(Mixer, SumsManyStreamsAndClips) {
  struct Case {
    int streams;
    float dc;
    float expected;
  } cases[] = {
      {1, 0.001f, 0.001f}, {16, 0.001f, 0.016f}, {256, 0.001f, 0.256f}, {2, 0.75f, 1.0f}, {2, -0.75f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streams);
    MixerHarness h;
    for (int i = 0; i < c.streams; ++i) h.Add(Fake(kRate, 2, kRate, Constant(c.dc, c.dc)));
    const std::vector<float> out = h.Render(1500);
    EXPECT_NEAR(out[0], c.expected, 1e-5);
    EXPECT_NEAR(out[2 * 1499 + 1], c.expected, 1e-5);
  }
}

// A broken source's NaN must come out as silence and infinities as full scale, alone (the one-voice
// kernels clip) or summed with another voice (the block is clipped after mixing).
TEST(Mixer, NonFiniteSamplesClipToSilenceOrFullScale) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float sample;
    float expected;
  } cases[] = {
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f}, {"+inf", inf, 1.0f}, {"-inf", -inf, -1.0f}};
  for (const auto& c : cases) {
    for (int voices : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(voices) + " voices");
      MixerHarness h;
      h.Add(Fake(kRate, 2, kRate, Constant(c.sample, 0.25f)));
      if (voices == 2) h.Add(Fake(kRate, 2, kRate, Constant(0.0f, 0.25f)));
      const std::vector<float> out = h.Render(1500);
      for (uint32_t f : {0u, 3u, 1499u}) {
        EXPECT_EQ(out[2 * f], c.expected) << f;
        EXPECT_FLOAT_EQ(out[2 * f + 1], 0.25f * voices) << f;
      }
    }
  }
}

// Slides longer than 2^32 frames (a day at 48 kHz) keep their pace instead of wrapping to a short one.
TEST(Mixer, SlideLongerThanA32BitFrameCount) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, kRate * 2, Constant(0.5f, 0.5f)));
  const uint64_t frames = (uint64_t{1} << 32) + 14;
  RequestAttribute(s, Attribute::Vol, 0.0f, frames);
  h.Render(44100);
  EXPECT_NEAR(s.voice.attributes.Current(Attribute::Vol), 1.0 - 44100.0 / static_cast<double>(frames), 1e-7);
}

TEST(Mixer, FrameExactAtOwnRateAndEndsOnLastFrame) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, 3000, Ramp()));
  const std::vector<float> out = h.Render(4096);
  for (uint32_t f = 0; f < 3000; ++f) {
    ASSERT_EQ(out[2 * f], static_cast<float>(f) * 1e-5f) << f;
    ASSERT_EQ(out[2 * f + 1], -static_cast<float>(f) * 1e-5f) << f;
  }
  for (uint32_t f = 3000; f < 4096; ++f) ASSERT_EQ(out[2 * f], 0.0f);
  EXPECT_EQ(s.voice.transport.Current(), Run::Stopped);
  EXPECT_TRUE(s.voice.status.Ended());
  EXPECT_EQ(s.voice.position.Read().frames, 3000u);
}

TEST(Mixer, SeekIsExact) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, 100000, Ramp()));
  h.Render(1000);
  RequestSeek(s, 54321);
  h.Render(512);  // the producer parks and the audio thread acknowledges the flush
  std::vector<float> out = h.Render(512);
  // The first frame after the flush block is frame 54321 exactly.
  EXPECT_EQ(s.voice.mixing.segment, 54321u);
  const uint64_t first = s.voice.position.Read().frames - 512;
  EXPECT_EQ(out[0], static_cast<float>(first % 100000) * 1e-5f);
  EXPECT_GE(first, 54321u);
}

// Zero crossings per second of the left channel.
double MeasureHz(const std::vector<float>& out, uint32_t skip) {
  int crossings = 0;
  const size_t frames = out.size() / 2;
  for (size_t f = skip + 1; f < frames; ++f)
    if ((out[2 * (f - 1)] < 0) != (out[2 * f] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(frames - skip - 1) / kRate);
}

TEST(Mixer, PlaybackRateChangesPitch) {
  struct Case {
    uint32_t sourceRate;
    double toneHz;
    float freq;  // 0: the stream's own rate
    double heardHz;
  } cases[] = {
      {44100, 441, 0, 441},   {44100, 441, 88200, 882}, {44100, 441, 22050, 220.5},
      {48000, 1000, 0, 1000}, {22050, 500, 0, 500},     {44100, 1000, 66150, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    MixerHarness h;
    Stream& s = h.Add(Fake(c.sourceRate, 2, c.sourceRate * 4, Sine(c.toneHz, c.sourceRate, 0.5f)));
    if (c.freq != 0) RequestAttribute(s, Attribute::Freq, c.freq, 0);
    const std::vector<float> out = h.Render(kRate);
    EXPECT_NEAR(MeasureHz(out, 100), c.heardHz, c.heardHz * 0.005);
  }
}

TEST(Mixer, ResamplingAdvancesPositionByRate) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 1, kRate * 10, Constant(0.1f, 0.1f)));
  RequestAttribute(s, Attribute::Freq, kRate * 1.5f, 0);
  h.Render(10240);
  EXPECT_NEAR(static_cast<double>(s.voice.position.Read().frames), 10240 * 1.5, 2.0);
}

// A stream that plays at its own rate has a ring sized for that (the smallest for PCM in memory); made
// to play 16 times as fast, by a set or a slide, it is fed without a gap: its ring grows as the decode
// side learns of the speed, with the frames it held played on from where they were.
TEST(Mixer, SpeedingUpToTheTopRateNeverRunsDry) {
  struct Case {
    const char* name;
    uint64_t slideFrames;
    bool quickSource;
  } cases[] = {{"set, PCM in memory", 0, true},
               {"slide, PCM in memory", 4096, true},
               {"set, decoded", 0, false},
               {"slide, decoded", 4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerHarness h;
    Stream& s = h.Add(Fake(kRate, 2, kRate * 60, Constant(0.5f, -0.5f)));
    s.quickSource = c.quickSource;
    h.Render(4096);
    RequestAttribute(s, Attribute::Freq, kRate * 16.0f, c.slideFrames);
    const std::vector<float> out = h.Render(16384);
    for (uint32_t f = 0; f < 16384; ++f) {
      ASSERT_NEAR(out[2 * f], 0.5f, 2e-3) << f;
      ASSERT_NEAR(out[2 * f + 1], -0.5f, 2e-3) << f;
    }
    EXPECT_FALSE(s.voice.status.Starved());
  }
}

TEST(Mixer, VolumeSlideIsLinearInFrames) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, kRate * 2, Constant(0.5f, 0.5f)));
  RequestAttribute(s, Attribute::Vol, 0.0f, 4410);  // 100 ms
  const std::vector<float> out = h.Render(6000);
  struct Probe {
    uint32_t frame;
    float expected;
  } probes[] = {{0, 0.5f}, {1000, 0.5f * (1 - 1000 / 4410.0f)}, {2205, 0.25f}, {4409, 0.5f / 4410}, {4410, 0},
                {5999, 0}};
  for (const Probe& p : probes) EXPECT_NEAR(out[2 * p.frame], p.expected, 2e-4) << p.frame;
  EXPECT_FLOAT_EQ(s.voice.attributes.Current(Attribute::Vol), 0.0f);
  EXPECT_EQ(s.voice.transport.Current(), Run::Playing);  // a slide to 0 keeps playing
}

TEST(Mixer, NewSlideReplacesRunningOne) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, kRate * 2, Constant(0.5f, 0.5f)));
  RequestAttribute(s, Attribute::Vol, 0.0f, 4096);
  h.Render(2048);  // halfway: volume 0.5
  RequestAttribute(s, Attribute::Vol, 1.0f, 1024);
  const std::vector<float> out = h.Render(2048);
  EXPECT_NEAR(out[0], 0.25f, 1e-3);
  EXPECT_NEAR(out[2 * 512], 0.375f, 1e-3);
  EXPECT_NEAR(out[2 * 1024], 0.5f, 1e-4);
  EXPECT_NEAR(out[2 * 2047], 0.5f, 1e-6);
}

// A slide right after a set starts from the value set, whether or not the audio thread has taken the set
// before the slide arrives: rate (the source frames the first block consumes), volume and pan (the first
// frame heard).
TEST(Mixer, SlideStartsFromTheValueSetJustBefore) {
  struct Case {
    const char* name;
    Attribute attribute;
    float set, target;
    double expected;  // source frames after 512 frames (Freq), the first frame's left or right sample
  } cases[] = {
      // From 2 on, the step rising by 2 / kRate every frame: 1024 frames and the rise's half.
      {"rate", Attribute::Freq, kRate * 2.0f, kRate * 4.0f, 1024 + 512 * (2.0 * 512 / kRate) / 2},
      {"volume", Attribute::Vol, 0.2f, 1.0f, 0.5 * 0.2},
      {"pan", Attribute::Pan, -1.0f, 0.0f, 0.0},  // right channel: silent at hard left
  };
  for (const Case& c : cases) {
    for (const bool renderBetween : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (renderBetween ? ", set taken first" : ", set not taken yet"));
      MixerHarness h;
      Stream& s = h.Add(Fake(kRate, 2, kRate * 10, Constant(0.5f, 0.5f)));
      h.Render(512);
      RequestAttribute(s, c.attribute, c.set, 0);
      if (renderBetween) h.Render(64);
      const uint64_t from = s.voice.position.Read().frames;
      RequestAttribute(s, c.attribute, c.target, kRate);
      const std::vector<float> out = h.Render(512);
      if (c.attribute == Attribute::Freq)
        EXPECT_NEAR(static_cast<double>(s.voice.position.Read().frames - from), c.expected, 2.0);
      else
        EXPECT_NEAR(out[c.attribute == Attribute::Pan ? 1 : 0], c.expected, 1e-4);
    }
  }
}

TEST(Mixer, SlideToNegativeVolumeFadesThenStops) {
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, kRate * 2, Constant(0.5f, 0.5f)));
  RequestAttribute(s, Attribute::Vol, -1.0f, 1000);
  const std::vector<float> out = h.Render(3000);
  EXPECT_NEAR(out[2 * 500], 0.25f, 1e-3);
  EXPECT_EQ(out[2 * 2999], 0.0f);
  EXPECT_EQ(s.voice.transport.Current(), Run::Stopped);
  EXPECT_FALSE(s.voice.status.Ended());
  EXPECT_LE(s.voice.position.Read().frames, 1024u);
}

TEST(Mixer, PausedAndStoppedStreamsAreSkipped) {
  MixerHarness h;
  Stream& a = h.Add(Fake(kRate, 2, kRate, Constant(0.1f, 0.1f)));
  h.Add(Fake(kRate, 2, kRate, Constant(0.2f, 0.2f)), /*play=*/false);
  a.voice.transport.Set(Run::Paused);
  std::vector<float> out = h.Render(100);
  EXPECT_EQ(out[0], 0.0f);
  a.voice.transport.Set(Run::Playing);
  out = h.Render(100);
  EXPECT_FLOAT_EQ(out[0], 0.1f);
  EXPECT_EQ(a.voice.position.Read().frames, 100u);
}

TEST(Mixer, StarvedStreamStallsAndResumes) {
  MixerHarness h;
  auto s = MakeDecoderStream(Fake(kRate, 2, kRate, Constant(0.3f, 0.3f)), {});
  h.mixer.PostAdd(&s->voice);
  s->voice.transport.Set(Run::Playing);
  std::vector<float> out(2048);
  h.mixer.Render(out.data(), 1024);  // nothing decoded yet
  EXPECT_TRUE(s->voice.status.Starved());
  EXPECT_EQ(out[0], 0.0f);
  Pump(*s, 4096);
  h.mixer.Render(out.data(), 1024);
  EXPECT_FALSE(s->voice.status.Starved());
  EXPECT_FLOAT_EQ(out[0], 0.3f);
}

// How far a render carries the mix, for an output that chooses its own periods: the frames the rings
// hold at each stream's speed (the least of them) and the first end to come, a source played out or a
// fade that stops its stream. Nothing counts as held while a slide moves (callers read its value between
// renders), and nothing limits an output while nothing plays.
TEST(Mixer, ReachIsTheLeastHeldAndTheFirstEnd) {
  constexpr uint32_t kNone = RenderReach::kUnbounded;
  {
    SCOPED_TRACE("nothing plays");
    MixerHarness h;
    h.Add(Fake(kRate, 2, kRate, Constant(0.1f, 0.1f)), /*play=*/false);
    h.Render(1000);
    EXPECT_EQ(h.mixer.LastRenderReach().held, kNone);
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, kNone);
  }
  for (const float speed : {1.0f, 2.0f}) {
    SCOPED_TRACE(speed);
    MixerHarness h;
    Stream& s = h.Add(Fake(kRate, 2, 60 * kRate, Constant(0.1f, 0.1f)));
    RequestAttribute(s, Attribute::Freq, speed * kRate, 0);
    h.Render(1000);
    const uint32_t ready = s.voice.ring.Ready();
    ASSERT_GT(ready, 8192u);
    EXPECT_EQ(h.mixer.LastRenderReach().held, static_cast<uint32_t>(ready / speed));
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, kNone);
  }
  {
    SCOPED_TRACE("a song ending beside a longer one");
    MixerHarness h;
    h.Add(Fake(kRate, 2, 60 * kRate, Constant(0.1f, 0.1f)));
    h.Add(Fake(kRate, 2, 3000, Constant(0.1f, 0.1f)));
    h.Render(1000);
    EXPECT_EQ(h.mixer.LastRenderReach().held, 2000u);
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, 2000u);
    h.Render(2000);  // up to its last frame: its end is due at the very next render
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, 0u);
    h.Render(1);
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, kNone);
    EXPECT_GT(h.mixer.LastRenderReach().held, 8192u);
  }
  {
    SCOPED_TRACE("a fade out");
    MixerHarness h;
    Stream& s = h.Add(Fake(kRate, 2, 60 * kRate, Constant(0.1f, 0.1f)));
    RequestAttribute(s, Attribute::Vol, -1.0f, 1000);
    h.Render(512);
    EXPECT_EQ(h.mixer.LastRenderReach().held, 0u);
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, 488u);
    h.Render(600);
    EXPECT_EQ(s.voice.transport.Current(), Run::Stopped);
    EXPECT_EQ(h.mixer.LastRenderReach().toEnd, kNone);
  }
}

// The next period of an output whose periods run from 4096 to 16384 frames.
TEST(RenderReach, PeriodKeepsToThePeriodsAndComesNoLaterThanAnEnd) {
  constexpr uint32_t kNone = RenderReach::kUnbounded;
  const struct {
    RenderReach reach;
    uint32_t period;
  } cases[] = {
      {{kNone, kNone}, 16384},                        // nothing limits it
      {{60000, kNone}, 16384},                        // deep rings
      {{10000, kNone}, 10000}, {{100, kNone}, 4096},  // a shallow ring (or a slide) keeps to the shortest
      {{60000, 700}, 700},                            // an end comes first
      {{100, 700}, 700},       {{100, 0}, 1},         // an end due now
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reach.held) + " held, " + std::to_string(c.reach.toEnd) + " to the end");
    EXPECT_EQ(c.reach.Period(4096, 16384), c.period);
  }
}

}  // namespace
}  // namespace engine::testing
