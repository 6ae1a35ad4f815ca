// The host program as a listener hears it on the sound server.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "system_output_test.h"

namespace pulse_test {
namespace {

// The program plays in a process of its own: this one's engine, started for the reference decode, ends
// with each test, as a channel's destruction would end it.
class HostHeard : public SystemOutputTest {
 protected:
  void TearDown() override {
    BASS_Free();
    SystemOutputTest::TearDown();
  }
};

// Two steps of a 16-bit sample: the server's rounding of the engine's float.
constexpr double kSampleTolerance = 3.0 / 32768.0;

// The channel reads a song as stopped once its last frame is mixed, while the output still holds its
// tail: a program that shut the engine down then would cut the end of the last song off.
TEST_F(HostHeard, LastSongIsHeardToItsLastFrameBeforeTheProgramExits) {
  const Stereo reference = DecodeSong(Fixture("tone44.wav"));
  size_t before = 0;
  Stereo heard;
  // A play the server had to fill with silence (a loaded machine) tells nothing; it is played again.
  for (int attempt = 1;; ++attempt) {
    const int underruns = server.ClientUnderruns();
    before = monitor.Frames();
    ASSERT_EQ(
        std::system(
            ("'" HOST_PROGRAM_PATH "' '" + Fixture("tone44.wav") + "' >/dev/null 2>&1 </dev/null").c_str()),
        0);
    heard = Listen(0.2);
    if (server.ClientUnderruns() == underruns || attempt == 3) break;
  }
  const size_t at = Align(heard, reference, before);
  ASSERT_NE(at, std::string::npos) << "the song was not heard";
  EXPECT_LT(LargestDifference(heard, at, reference), kSampleTolerance);
}

// Ctrl-C asks for a clean shutdown, which waits for the engine; asked again, the program ends at once,
// even while the engine waits on a sound server that no longer answers.
TEST_F(HostHeard, SecondInterruptEndsTheProgramWhateverItWaitsFor) {
  server.Freeze(true);
  const pid_t host = fork();
  if (host == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string song = Fixture("long.wav");
    execl(HOST_PROGRAM_PATH, HOST_PROGRAM_PATH, song.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(host, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(host, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(host, SIGINT);
  int status = 0;
  const bool ended = Eventually([&] { return waitpid(host, &status, WNOHANG) == host; });
  server.Freeze(false);
  if (!ended) {
    kill(host, SIGKILL);
    waitpid(host, &status, 0);
  }
  ASSERT_TRUE(ended) << "the program was still running after a second Ctrl-C";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

}  // namespace
}  // namespace pulse_test
