// Engine start and stop, add-ons, handles and error codes through the C interface.
#include <functional>
#include <unordered_set>

#include "api_support.h"
#include "cd_library.h"

namespace api_test {
namespace {

// Drives the engine's start, stop and handle rules through the exported calls. EngineTest hands
// each test a running engine on device 1, and several tests stop and restart it themselves, since
// add-ons and streams last only for one session. A failing call is judged twice: by its return
// value, then by BASS_ErrorGetCode, which has to be read before another call replaces the code.
// The rest of this test relies on that order too, as each step depends on whether the engine is
// running.
TEST_F(EngineTest, StartStopAndTheirErrors) {
  EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_TRUE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
  EXPECT_FALSE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_EQ(Open("tone44.wav"), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  // Tried while the engine is stopped, because a running one answers BASS_ERROR_ALREADY as above.
  // The refused starts must also leave it stopped, or the start on device 0 below would fail.
  for (int32_t device : {2, 7, -2}) {
    EXPECT_FALSE(BASS_Init(device, 44100, 0, nullptr, nullptr)) << device;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  }
  EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));  // the no-sound device
  EXPECT_TRUE(BASS_Free());
  EXPECT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

TEST_F(EngineTest, FreeEndsEveryStream) {
  const HSTREAM a = Open("tone44.wav");
  const HSTREAM b = Open("tone44.mp3", BASS_STREAM_DECODE);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(a, 0));
  BASS_Free();
  // With the engine running again, a failure below comes from the handles themselves, and the new
  // session must not bring them back.
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  for (HSTREAM h : {a, b}) {
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // BASS_ACTIVE_STOPPED alone could also mean a live stream that is not playing; the handle
    // error tells the two apart.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
}

TEST_F(EngineTest, AddOnsEnableFlacAndWma) {
  // The fixtures exist, so the expected error is the unknown format, not a failure to open the
  // file.
  for (const char* name : {"tone44.flac", "tone44.wma"}) {
    EXPECT_EQ(Open(name), 0u) << name;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << name;
  }
  EXPECT_NE(BASS_PluginLoad("bassflac.dll", 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
  EXPECT_EQ(BASS_PluginLoad("bassflac.dll", 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_NE(Open("tone44.flac"), 0u);
  // Each add-on enables its own format: FLAC is loaded by now, WMA is not yet.
  EXPECT_EQ(Open("tone44.wma"), 0u);
  EXPECT_NE(BASS_PluginLoad("basswma.dll", 0), 0u);
  EXPECT_NE(Open("tone44.wma"), 0u);
  EXPECT_EQ(BASS_PluginLoad("nothing.dll", 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  // Add-ons belong to the engine session: a restart needs them loaded again.
  BASS_Free();
  BASS_Init(1, 44100, 0, nullptr, nullptr);
  EXPECT_EQ(Open("tone44.flac"), 0u);
  EXPECT_NE(BASS_PluginLoad("bassflac.dll", 0), 0u);
  EXPECT_NE(Open("tone44.flac"), 0u);
}

// The last path component decides, in any letter case and after either kind of slash, so
// "/opt/bassflac.dll/other.so" is refused although a folder has the right name. The id belongs to
// the add-on, not to the load order: basswma gets 2 even as the first one loaded in its session.
TEST_F(EngineTest, AddOnsLoadByTheirKnownNamesOnly) {
  const struct {
    const char* name;
    HPLUGIN id;  // 0: refused with the file error
  } cases[] = {
      {"bassflac.dll", 1},
      {"BassFlac.DLL", 1},
      {"/opt/add-ons/libbassflac.so", 1},
      {"libbasswma.so", 2},
      {"C:\\audio\\basswma.dll", 2},
      {"bassflac.dll.bak", 0},
      {"notbassflac.dll", 0},
      {"bassflac", 0},
      {"/opt/bassflac.dll/other.so", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    // A fresh session per row, since the first three rows name the same add-on and a second load
    // would give BASS_ERROR_ALREADY.
    BASS_Free();
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_PluginLoad(c.name, 0), c.id) << c.name;
    EXPECT_EQ(BASS_ErrorGetCode(), c.id ? BASS_OK : BASS_ERROR_FILEOPEN) << c.name;
  }
}

TEST_F(EngineTest, FreedHandleIsRejectedByEveryCall) {
  const HSTREAM h = Open("tone44.wav");
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_StreamFree(h));
  EXPECT_FALSE(BASS_ChannelPlay(h, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // A 1024-sample FFT yields 512 floats, so the buffer fits the GetData call below.
  float value = 0, fft[512];
  // Each entry returns true when its call reports failure in its own way: zero, a negative time,
  // or all bits set in 32 or 64 bits.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"StreamFree", [&] { return BASS_StreamFree(h) == 0; }},
      {"ChannelPlay", [&] { return BASS_ChannelPlay(h, 1) == 0; }},
      {"ChannelPause", [&] { return BASS_ChannelPause(h) == 0; }},
      {"ChannelIsActive", [&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }},
      {"GetLength", [&] { return BASS_ChannelGetLength(h, 0) == ~uint64_t{0}; }},
      {"GetPosition", [&] { return BASS_ChannelGetPosition(h, 0) == ~uint64_t{0}; }},
      {"SetPosition", [&] { return BASS_ChannelSetPosition(h, 0, 0) == 0; }},
      {"Bytes2Seconds", [&] { return BASS_ChannelBytes2Seconds(h, 100) < 0; }},
      {"Seconds2Bytes", [&] { return BASS_ChannelSeconds2Bytes(h, 1.0) == ~uint64_t{0}; }},
      {"GetAttribute", [&] { return BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &value) == 0; }},
      {"SetAttribute", [&] { return BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 1) == 0; }},
      {"SlideAttribute", [&] { return BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 1, 200) == 0; }},
      {"GetLevel", [&] { return BASS_ChannelGetLevel(h) == 0xFFFFFFFFu; }},
      {"GetData", [&] { return BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024) == 0xFFFFFFFFu; }},
  };
  for (const auto& [name, call] : calls) {
    BASS_ErrorGetCode();
    EXPECT_TRUE(call()) << name;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << name;
  }
}

// Supplies no data; the test below frees its streams without reading them.
uint32_t Silence(HSTREAM, void*, uint32_t, void*) { return 0; }

TEST_F(EngineTest, HandlesAreNeverReusedOverAMillionCreations) {
  std::unordered_set<HSTREAM> seen;
  // Room for more than the million handles, so the set does not rehash while it grows.
  seen.reserve(1'100'000);
  for (int i = 0; i < 1'000'000; ++i) {
    const HSTREAM h = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, &Silence, nullptr);
    // ASSERT rather than EXPECT, so a fault ends the loop at once instead of being reported up to
    // a million times.
    ASSERT_NE(h, 0u) << i;
    ASSERT_TRUE(seen.insert(h).second) << "reused at creation " << i;
    ASSERT_TRUE(BASS_StreamFree(h));
  }
  // Handles freed long ago still name nothing.
  int checked = 0;
  for (HSTREAM h : seen) {
    // Samples every 997th handle, 1003 of the million, in the set's own order rather than that of
    // creation.
    if (++checked % 997) continue;
    EXPECT_EQ(BASS_ChannelGetLength(h, 0), ~uint64_t{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
}

// The fixture sets up no CD images, so this needs a machine without a drive 0. A drive that exists
// but holds no disc would answer BASS_ERROR_NOCD instead.
TEST_F(EngineTest, CdCallsFailCleanly) {
  BASS_CD_INFO info{};
  EXPECT_FALSE(BASS_CD_GetInfo(0, &info));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_EQ(BASS_CD_StreamCreate(0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

}  // namespace
}  // namespace api_test
