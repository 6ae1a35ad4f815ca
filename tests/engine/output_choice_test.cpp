// AUDIO_ENGINE_OUTPUT settings and the outputs they name.
#include "engine/output/output_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/output/server_socket.h"

namespace engine {
namespace {

TEST(OutputChoice, SettingsParseToTheirOutput) {
  const struct {
    const char* text;
    bool valid;
    OutputKind kind;
    const char* path;
  } cases[] = {
      {"", true, OutputKind::Auto, ""},
      {"system", true, OutputKind::System, ""},
      {"system:Headphones", true, OutputKind::System, "Headphones"},
      {"system:USB Audio: Analog Stereo", true, OutputKind::System, "USB Audio: Analog Stereo"},
      {"system:", false, OutputKind::Auto, ""},  // a name is needed after the colon
      {"silent", true, OutputKind::Silent, ""},
      {"wav:/tmp/out.wav", true, OutputKind::Wav, "/tmp/out.wav"},
      {"systems", false, OutputKind::Auto, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OutputChoice choice;
    ASSERT_EQ(OutputChoice::Parse(c.text, &choice), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.path, c.path);
  }
}

// A server found where its own client library would look: a session whose server lives under
// PULSE_RUNTIME_PATH (not under XDG_RUNTIME_DIR) was played silently as if there were none.
TEST(OutputChoice, SoundServerFoundWhereItsClientLooks) {
  const std::string root = ::testing::TempDir() + "server-socket-" + std::to_string(getpid());
  const std::string withSocket = root + "/with", without = root + "/without";
  std::filesystem::create_directories(withSocket + "/pulse");
  std::filesystem::create_directories(without);
  std::ofstream(withSocket + "/native").put('\0');
  std::ofstream(withSocket + "/pulse/native").put('\0');
  const struct {
    const char* what;
    const char* server;   // PULSE_SERVER, nullptr for unset
    std::string runtime;  // PULSE_RUNTIME_PATH, empty for unset
    std::string user;     // XDG_RUNTIME_DIR, empty for unset
    bool found;
  } cases[] = {
      {"named by PULSE_SERVER", "unix:/nowhere/native", "", "", true},
      {"PULSE_SERVER set empty", "", "", withSocket, false},
      {"socket in PULSE_RUNTIME_PATH", nullptr, withSocket, without, true},
      {"PULSE_RUNTIME_PATH wins over XDG_RUNTIME_DIR", nullptr, without, withSocket, false},
      {"socket in XDG_RUNTIME_DIR/pulse", nullptr, "", withSocket, true},
      {"no socket anywhere", nullptr, "", without, false},
      {"nothing set", nullptr, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto set = [](const char* name, const char* value) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    };
    set("PULSE_SERVER", c.server);
    set("PULSE_RUNTIME_PATH", c.runtime.empty() ? nullptr : c.runtime.c_str());
    set("XDG_RUNTIME_DIR", c.user.empty() ? nullptr : c.user.c_str());
    EXPECT_EQ(PulseSocketPresent(), c.found);
  }
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_RUNTIME_PATH");
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace engine
