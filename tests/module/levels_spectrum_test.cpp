// Output level and spectra of the current song.
#include <string>
#include <vector>

#include "tests/module/channel_fixture.h"

namespace {

// Checks that the level and the three spectrum operations pass the current stream, 77, to the
// library with the right arguments. The level query goes straight to the library, while the
// spectrum operations first start the engine if the flag is clear. One parameterised fixture runs
// the same checks for each spectrum size, and a counting channel shows that the start goes through
// the virtual operation.
class LevelsSpectrumTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    WithEarlierSong(true);
  }
};

TEST_F(LevelsSpectrumTest, TheLevelOfTheCurrentStreamComesBackUnchanged) {
  // The two 16-bit halves differ, so swapping them or dropping one would show in the result.
  recorder::Queue("BASS_ChannelGetLevel", recorder::Returns(0x7FFF0123));
  // No engine start even with a clear flag.
  channel.initialized = false;
  EXPECT_EQ(channel.GetLevels(), 0x7FFF0123u);
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{"BASS_ChannelGetLevel(77)"}));
  EXPECT_TRUE(Lines().empty());
}

struct SpectrumCase {
  const char* name;
  // A pointer to a virtual member still dispatches through the object, so one test body can serve
  // all three operations.
  void (Zop_BASS::*operation)(float*);
  const char* flag;
};
void PrintTo(const SpectrumCase& c, std::ostream* os) { *os << c.name; }

class Spectrum : public LevelsSpectrumTest, public ::testing::WithParamInterface<SpectrumCase> {
 protected:
  // Built at run time because the expected text contains the address of this test's own buffer.
  std::string DataCall() const {
    return "BASS_ChannelGetData(77, " + recorder::Ptr(values) + ", " + GetParam().flag + ")";
  }
  void Run() { (channel.*GetParam().operation)(values); }
  float values[1024] = {};
};

TEST_P(Spectrum, AsksForTheFftOfTheCurrentStream) {
  Run();
  EXPECT_EQ(AllCalls(), (std::vector<std::string>{DataCall()}));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(channel.currentStream, 77u);
  EXPECT_EQ(channel.songLength, 12.5f);
}

TEST_P(Spectrum, StartsTheEngineFirstWhenTheFlagIsClear) {
  channel.initialized = false;
  Run();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)",
                                               "BASS_PluginLoad(\"bassflac.dll\", 0)",
                                               "BASS_PluginLoad(\"basswma.dll\", 0)", DataCall()}));
  EXPECT_TRUE(channel.initialized);
}

// The outcome of the start is not checked before the request, so the data call follows the failed
// BASS_Init directly.
TEST_P(Spectrum, AsksForTheDataEvenWhenTheStartFailed) {
  channel.initialized = false;
  recorder::Queue("BASS_Init", recorder::Fails(0, BASS_ERROR_DEVICE));
  Run();
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)", DataCall()}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"error: BASS not initialized:", "error: 23"}));
  EXPECT_FALSE(channel.initialized);
}

// The flag texts differ only in the last digit, so an operation that asked for another size would
// fail.
INSTANTIATE_TEST_SUITE_P(Sizes, Spectrum,
                         ::testing::Values(SpectrumCase{"Fft256", &Zop_BASS::GetSpectrumFFT256, "0x80000001"},
                                           SpectrumCase{"Fft512", &Zop_BASS::GetSpectrumFFT512, "0x80000002"},
                                           SpectrumCase{"Fft1024", &Zop_BASS::GetSpectrumFFT1024,
                                                        "0x80000003"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelsSpectrumTest, EachSpectrumStartsTheEngineThroughTheObjectsOwnOperation) {
  // The simulated failure leaves the flag clear, so each of the three operations tries again;
  // after a success the count would stop at 1.
  CountingEngineStarts counting(CountingEngineStarts::Start::Fails);
  counting.initialized = false;
  float values[1024];
  counting.GetSpectrumFFT256(values);
  counting.GetSpectrumFFT512(values);
  counting.GetSpectrumFFT1024(values);
  EXPECT_EQ(counting.starts, 3);
}

}  // namespace
