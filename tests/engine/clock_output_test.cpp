// The clock outputs (silent and WAV) driving a real mixer on their own clock thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/mixer_source.h"
#include "engine/output/output.h"
#include "tests/engine/fake_source.h"
#include "tests/engine/mixer_harness.h"

namespace engine::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `s` has been mixed, at most `limit`; returns how long that took.
Clock::duration UntilMixed(const Stream& s, Clock::duration limit) {
  const auto start = Clock::now();
  while (s.voice.mixedFrames.load() == 0 && Clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return Clock::now() - start;
}

// A stream started right after the output starts is mixed at once, not at the first period: the
// period here is a whole second, so a start that waits for it cannot pass for a slow machine. Every
// song start restarts the output this way, so the race is run many times.
TEST(ClockOutput, StreamStartedRightAfterStartIsMixedBeforeTheFirstPeriod) {
  constexpr uint32_t kPeriod = kRate;  // one second
  for (bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "wav" : "silent");
    const std::string path = ::testing::TempDir() + "/clock_output_first_mix.wav";
    std::remove(path.c_str());
    auto output = wav ? MakeWavOutput(path, kPeriod) : MakeSilentOutput(kPeriod);
    Mixer mixer;
    MixerSource source(mixer);
    for (int round = 0; round < 300; ++round) {
      mixer.Reset(kRate);
      ASSERT_EQ(output->Start(&source, kRate), Error::Ok);
      auto s = MakeDecoderStream(Fake(kRate, 2, kRate, Constant(0.5f, 0.5f)), {});
      Pump(*s, 4096);
      mixer.PostAdd(&s->voice);
      s->voice.transport.Set(Run::Playing);
      output->Kick();
      const auto took = UntilMixed(*s, std::chrono::seconds(2));
      output->Stop();
      // The mixer lets go of the voice before the stream that holds it goes.
      mixer.Reset(kRate);
      ASSERT_LT(took, std::chrono::milliseconds(250)) << "round " << round;
    }
    std::remove(path.c_str());
  }
}

// An engine restart suspends and resumes the output rather than starting it again: a stream started
// right after the resume is still mixed at once, and a freed stream's departure is taken even when the
// output sleeps with nothing playing (else the stream, and its ring, would never go).
TEST(ClockOutput, AfterAResumeAStartIsMixedAtOnceAndADepartureIsTaken) {
  constexpr uint32_t kPeriod = kRate;  // one second: nothing here may wait for a period
  for (bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "wav" : "silent");
    const std::string path = ::testing::TempDir() + "/clock_output_resume.wav";
    std::remove(path.c_str());
    auto output = wav ? MakeWavOutput(path, kPeriod) : MakeSilentOutput(kPeriod);
    Mixer mixer;
    mixer.Reset(kRate);
    MixerSource source(mixer);
    ASSERT_EQ(output->Start(&source, kRate), Error::Ok);
    for (int round = 0; round < 20; ++round) {
      output->Suspend();
      ASSERT_TRUE(output->Resume(kRate)) << "round " << round;
      auto s = MakeDecoderStream(Fake(kRate, 2, kRate, Constant(0.5f, 0.5f)), {});
      Pump(*s, 4096);
      mixer.PostAdd(&s->voice);
      s->voice.transport.Set(Run::Playing);
      output->Kick();
      ASSERT_LT(UntilMixed(*s, std::chrono::seconds(2)), std::chrono::milliseconds(250)) << "round " << round;
      // Stopped and mixed once more, so that the output has nothing left to play and goes to sleep.
      s->voice.transport.Set(Run::Stopped);
      output->Kick();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const uint64_t seq = mixer.PostRemove(&s->voice);
      output->Nudge();
      const auto start = Clock::now();
      while (mixer.ProcessedSeq() < seq && Clock::now() - start < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      ASSERT_GE(mixer.ProcessedSeq(), seq) << "round " << round;
    }
    output->Stop();
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace engine::testing
