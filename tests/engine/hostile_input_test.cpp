// Inputs built to hurt: samples at addresses no typed load may touch, walks over headers that claim far
// more than a file holds, sizes that cannot be true. Each must decode what is there, quickly, or fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using engine::Error;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A canonical RIFF/WAVE image: a plain fmt chunk and the given sample bytes.
std::vector<uint8_t> Wav(uint16_t tag, uint16_t bits, uint16_t channels, uint32_t rate,
                         const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, tag);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * channels * bits / 8);
  Put16(out, channels * bits / 8);
  Put16(out, bits);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

template <typename T>
void PutSample(std::vector<uint8_t>& out, T v) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof v);
  out.insert(out.end(), bytes, bytes + sizeof v);
}

struct LayoutCase {
  const char* name;
  uint16_t tag;
  uint16_t bits;
  void (*put)(std::vector<uint8_t>&, float);
};

const LayoutCase kLayouts[] = {
    {"s16", 1, 16, [](std::vector<uint8_t>& o, float v) { PutSample(o, static_cast<int16_t>(v * 32768)); }},
    {"s32", 1, 32,
     [](std::vector<uint8_t>& o, float v) { PutSample(o, static_cast<int32_t>(v * 2147483648.0)); }},
    {"f32", 3, 32, [](std::vector<uint8_t>& o, float v) { PutSample(o, v); }},
    {"f64", 3, 64, [](std::vector<uint8_t>& o, float v) { PutSample(o, static_cast<double>(v)); }},
};

// A caller's memory image may sit at any address; every layout must decode the same from an odd one
// (under the undefined-behaviour sanitizer a typed misaligned load aborts the test).
TEST(HostileInput, WavFromMemoryAtAnOddAddress) {
  constexpr uint32_t kFrames = 1000;
  for (const LayoutCase& c : kLayouts) {
    std::vector<uint8_t> data;
    std::vector<float> expected;
    for (uint32_t f = 0; f < kFrames; ++f) {
      for (float v : {0.25f * std::sin(0.01f * f), -0.5f}) {
        c.put(data, v);
        expected.push_back(v);
      }
    }
    const std::vector<uint8_t> wav = Wav(c.tag, c.bits, 2, 44100, data);
    std::vector<uint8_t> shifted(wav.size() + 1);
    std::memcpy(shifted.data() + 1, wav.data(), wav.size());
    engine::MediaSource source;
    source.memory = shifted.data() + 1;
    source.size = wav.size();
    engine::OpenResult opened = engine::OpenDecoder(source, {});
    ASSERT_TRUE(opened.decoder) << c.name << " error " << static_cast<int>(opened.error);
    ASSERT_EQ(opened.decoder->Format().frames, kFrames) << c.name;
    const std::vector<float> got = decode_test::DecodeAll(*opened.decoder, 333);
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], 1.0 / 32768) << c.name << " " << i;
  }
}

// A name may point at anything. Only regular files are songs; the rest fails with the file error at
// once, and a FIFO nobody writes to must not hang the opening call.
TEST(HostileInput, FileNamesOfOtherKindsFailAtOnce) {
  const std::string fifo = ::testing::TempDir() + "hostile-fifo-" + std::to_string(getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {fifo, ::testing::TempDir(), std::string("/dev/null"), std::string("/dev/zero")}) {
    auto open = std::async(std::launch::async, [&] {
      engine::MediaSource source;
      source.path = path;
      return engine::OpenDecoder(source, decode_test::kAllCodecs).error;
    });
    if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << path << " blocks the opening call";
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go on
    }
    EXPECT_EQ(open.get(), Error::FileOpen) << path;
  }
  ::unlink(fifo.c_str());
}

}  // namespace
