// Shared helpers of the C-interface tests: the engine restarted per test on the silent output, fixture
// paths, and a reader for the 16-bit WAV fixtures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_library.h"
#include "text/utf16.h"

namespace api_test {

inline std::string Fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The samples of a 16-bit PCM WAV file.
inline std::vector<int16_t> WavSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      std::vector<int16_t> samples(size / 2);
      std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `done` until it holds or two seconds pass: for ends that real time brings, on a loaded machine.
template <typename Pred>
bool Eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    SleepMs(2);
  }
  return true;
}

// Every test starts from a freshly started engine on the silent real-time output.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("AUDIO_ENGINE_OUTPUT", "silent", 1);
    BASS_Free();
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  }
  void TearDown() override { BASS_Free(); }

  HSTREAM Open(const std::string& name, uint32_t flags = 0) {
    const std::u16string path = utf16::FromUtf8(Fixture(name));
    return BASS_StreamCreateFile(0, path.c_str(), 0, 0, flags | BASS_UNICODE);
  }
};

}  // namespace api_test
