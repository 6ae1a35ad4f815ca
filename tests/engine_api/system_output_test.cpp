// The system output's device through SDL, on SDL's dummy driver. The engine's SDL part opens its device
// through this program's SDL_OpenAudioDevice (exported to the parts it loads), which counts the opens,
// refuses one when told to, and notes whether the first buffer the engine's callback filled has sound.
#include <SDL2/SDL_audio.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "api_support.h"

namespace {

std::atomic<int> opens{0};  // tried, refused ones included
std::atomic<int> opened{0};
std::atomic<bool> refuseOpens{false};
std::atomic<int> firstBufferSound{-1};  // -1: none filled yet, else whether it had sound
SDL_AudioCallback engineCallback = nullptr;

// [SDL's audio thread]
void NoteFirstBuffer(void* userdata, Uint8* stream, int length) {
  engineCallback(userdata, stream, length);
  if (firstBufferSound.load(std::memory_order_relaxed) != -1) return;
  bool sound = false;
  for (int i = 0; i < length && !sound; ++i) sound = stream[i] != 0;
  firstBufferSound.store(sound ? 1 : 0, std::memory_order_release);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SDL_AudioDeviceID SDL_OpenAudioDevice(
    const char* device, int capture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int changes) {
  using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  opens.fetch_add(1);
  if (refuseOpens.load()) return 0;
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  const auto real = sdl ? reinterpret_cast<Open>(dlsym(sdl, "SDL_OpenAudioDevice")) : nullptr;
  if (sdl) dlclose(sdl);  // the engine's part holds SDL loaded
  if (!real || desired == nullptr || desired->callback == nullptr) return 0;
  SDL_AudioSpec wrapped = *desired;
  engineCallback = desired->callback;
  wrapped.callback = NoteFirstBuffer;
  const SDL_AudioDeviceID id = real(device, capture, &wrapped, obtained, changes);
  if (id != 0) opened.fetch_add(1);
  return id;
}

namespace api_test {
namespace {

class SystemOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    BASS_Free();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
  }
  void TearDown() override {
    BASS_Free();
    refuseOpens = false;
    unsetenv("SDL_AUDIODRIVER");
    setenv("AUDIO_ENGINE_OUTPUT", "silent", 1);
  }

  // The device is kept across restarts at one rate: each test starts the engine at a rate of its own,
  // so that it finds no device open when run after another test of the program.
  static HSTREAM OpenSong() {
    const std::u16string song = utf16::FromUtf8(Fixture("tone44.wav"));
    return BASS_StreamCreateFile(0, song.c_str(), 0, 0, BASS_UNICODE);
  }
};

// Nothing runs while nothing plays; the device opens at the first play with the song already in the
// mixer, so that the first buffer SDL asks for carries it rather than silence; restarts keep the device.
TEST_F(SystemOutput, DeviceOpensAtTheFirstPlayWithTheSongInItsFirstBuffer) {
  const int before = opens.load();
  ASSERT_TRUE(BASS_Init(1, 48000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM first = OpenSong();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(opens.load(), before) << "the device opened before anything played";
  ASSERT_TRUE(BASS_ChannelPlay(first, 0)) << BASS_ErrorGetCode();
  EXPECT_EQ(opens.load(), before + 1);
  ASSERT_TRUE(Eventually([] { return firstBufferSound.load() != -1; }));
  EXPECT_EQ(firstBufferSound.load(), 1) << "the first buffer was silence";
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(first, BASS_POS_BYTE) > 0; }));

  ASSERT_TRUE(BASS_Free());
  ASSERT_TRUE(BASS_Init(1, 48000, 0, nullptr, nullptr));
  const HSTREAM next = OpenSong();
  ASSERT_TRUE(BASS_ChannelPlay(next, 0));
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(next, BASS_POS_BYTE) > 0; }));
  EXPECT_EQ(opens.load(), before + 1) << "a restart opened the device again";
}

// A device that does not open fails the play that needed it, leaves the stream stopped and the engine
// running, and the next play opens it.
TEST_F(SystemOutput, DeviceThatDoesNotOpenFailsThePlayAndTheNextPlayTriesAgain) {
  refuseOpens = true;
  ASSERT_TRUE(BASS_Init(1, 32000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM h = OpenSong();
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(BASS_ChannelPlay(h, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  SleepMs(50);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 0u);

  refuseOpens = false;
  ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0; }));
}

uint32_t Silence(HSTREAM, void* buffer, uint32_t length, void*) {
  std::memset(buffer, 0, length);
  return length;
}

// Streams made and freed before anything plays join and leave the mixer with no device to render:
// more of them than the mixer's command queue holds must neither block nor pile up.
TEST_F(SystemOutput, StreamsComeAndGoBeforeTheFirstPlay) {
  ASSERT_TRUE(BASS_Init(1, 22050, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  for (int i = 0; i < 10000; ++i) {
    const HSTREAM h = BASS_StreamCreate(44100, 2, 0, &Silence, nullptr);
    ASSERT_NE(h, 0u) << i << ": error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_StreamFree(h)) << i;
  }
  const HSTREAM song = OpenSong();
  ASSERT_TRUE(BASS_ChannelPlay(song, 0)) << BASS_ErrorGetCode();
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(song, BASS_POS_BYTE) > 0; }));
}

// What SDL tells without opening a device still fails the start: a driver that does not start, a device
// its driver does not list. (A named device first: after a default device that failed, the process
// stops looking for one.)
TEST_F(SystemOutput, StartFailsWithoutAUsableDriverOrDevice) {
  struct Case {
    const char* driver;
    const char* output;
  };
  const int before = opens.load();
  for (const Case& c : {Case{"dummy", "system:no such device"}, Case{"no such driver", "system"}}) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("AUDIO_ENGINE_OUTPUT", c.output, 1);
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << c.output;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE) << c.output;
  }
  EXPECT_EQ(opens.load(), before) << "a device was opened to find out";
}

// Played through whatever output there is (no output asked for), a device that does not open counts as
// none, as one that does not start: the song plays on without sound, the fault says why, and restarts
// do not try the device again unless it played before in the process. (Last: the process then has no
// system device for the tests after it.)
TEST_F(SystemOutput, WithoutAnOutputAskedForADeviceThatDoesNotOpenPlaysOnSilently) {
  const bool playedBefore = opened.load() != 0;
  unsetenv("AUDIO_ENGINE_OUTPUT");
  refuseOpens = true;
  char text[128];
  BASS_GetOutputFault(text, sizeof text);  // one left by another test
  ASSERT_TRUE(BASS_Init(1, 24000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM h = OpenSong();
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0; }));
  EXPECT_EQ(BASS_GetOutputFault(text, sizeof text), BASS_ERROR_DEVICE);
  EXPECT_NE(std::string(text).find("did not open"), std::string::npos) << text;

  const int tried = opens.load();
  ASSERT_TRUE(BASS_Free());
  ASSERT_TRUE(BASS_Init(1, 24000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM next = OpenSong();
  ASSERT_TRUE(BASS_ChannelPlay(next, 0)) << BASS_ErrorGetCode();
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(next, BASS_POS_BYTE) > 0; }));
  if (!playedBefore) {
    EXPECT_EQ(opens.load(), tried) << "a restart looked for the device that never opened";
  }
}

// A sound server that takes the connection and then says nothing (stopped, or hung): the start gives up
// within seconds instead of holding its caller, and the engine's lock, for good. Asked for, the system
// output fails with the device error; without a setting the song plays on without sound; either way the
// output fault says why. Each case in a process of its own: which system output a process makes is
// settled at its first start.
class UnansweringServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Connections to a socket that listens and accepts none wait in its backlog, unanswered.
std::string ListenAndAnswerNothing() {
  char folder[] = "/tmp/unanswering-server-XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  const std::string path = std::string(folder) + "/native";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0)
    return {};
  return path;  // the socket stays open until the process ends
}

// [in the process of its own] Exits 0 when the start behaved, else 1 with what went wrong.
[[noreturn]] void StartOnUnansweringServer(const char* output, bool started) {
  std::string problems;
  const std::string socketPath = ListenAndAnswerNothing();
  if (socketPath.empty()) problems += "no socket to listen on; ";
  setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
  unsetenv("SDL_AUDIODRIVER");  // SDL2 would try the same server, and must not be reached
  if (output != nullptr)
    setenv("AUDIO_ENGINE_OUTPUT", output, 1);
  else
    unsetenv("AUDIO_ENGINE_OUTPUT");
  const auto begun = std::chrono::steady_clock::now();
  const bool ok = BASS_Init(1, 44100, 0, nullptr, nullptr) != 0;
  const int32_t code = BASS_ErrorGetCode();
  const auto waited = std::chrono::steady_clock::now() - begun;
  if (waited > std::chrono::seconds(10)) problems += "the start waited more than 10 s; ";
  if (ok != started) problems += ok ? "started; " : "did not start, error " + std::to_string(code) + "; ";
  if (!ok && code != BASS_ERROR_DEVICE)
    problems += "error " + std::to_string(code) + ", not the device error; ";
  char text[160] = "";
  if (BASS_GetOutputFault(text, sizeof text) != BASS_ERROR_DEVICE ||
      std::strstr(text, "did not answer") == nullptr)
    problems += std::string("output fault \"") + text + "\"; ";
  if (ok) {
    const std::u16string song = utf16::FromUtf8(Fixture("tone44.wav"));
    const HSTREAM h = BASS_StreamCreateFile(0, song.c_str(), 0, 0, BASS_UNICODE);
    if (h == 0 || !BASS_ChannelPlay(h, 0) ||
        !Eventually([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0; }))
      problems += "the song did not play on; ";
  }
  std::fputs(problems.c_str(), stderr);
  std::_Exit(problems.empty() ? 0 : 1);
}

TEST_F(UnansweringServer, AskedForTheSystemOutputFailsTheStartWithTheDeviceError) {
  EXPECT_EXIT(StartOnUnansweringServer("system", false), testing::ExitedWithCode(0), "");
}

TEST_F(UnansweringServer, WithoutASettingPlaysOnWithoutSound) {
  EXPECT_EXIT(StartOnUnansweringServer(nullptr, true), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace api_test
