// Inputs built to hurt: samples at addresses no typed load may touch, walks over headers that claim far
// more than a file holds, sizes that cannot be true. Each must decode what is there, quickly, or fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/engine.h"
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

// Headers that repeat, or nothing where headers should follow, must cost time for the bytes that hold
// headers, not for the file's size: a 4 KiB WAV with 4 GiB of zeros behind it (a sparse file), and an MP3
// behind 50 MB of empty ID3 tags. Both open with their true length.
TEST(HostileInput, HeaderWalksStopWhereTheHeadersStop) {
  const std::string dir = ::testing::TempDir();
  const std::string wavPath = dir + "hostile-zeros-" + std::to_string(getpid()) + ".wav";
  {
    std::vector<uint8_t> data(4096 - 44);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> wav = Wav(1, 16, 2, 44100, data);
    const int fd = ::open(wavPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(wav.size() + (int64_t{4} << 30))), 0);
    ::close(fd);
  }
  const std::string mp3Path = dir + "hostile-id3-" + std::to_string(getpid()) + ".mp3";
  {
    const std::vector<uint8_t> song = decode_test::ReadBytes(decode_test::Fixture("tone44.mp3"));
    const uint8_t emptyTag[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> tags(size_t{10} << 20);
    for (size_t i = 0; i < tags.size(); i += 10) std::memcpy(&tags[i], emptyTag, 10);
    const int fd = ::open(mp3Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(::write(fd, tags.data(), tags.size()), static_cast<ssize_t>(tags.size()));
    ASSERT_EQ(::write(fd, song.data(), song.size()), static_cast<ssize_t>(song.size()));
    ::close(fd);
  }
  const struct {
    std::string path;
    uint64_t frames;
  } cases[] = {{wavPath, (4096 - 44) / 4}, {mp3Path, 66150}};
  // CPU time of this thread, which a loaded machine does not inflate the way it does wall time.
  const auto cpuSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  for (const auto& c : cases) {
    const double start = cpuSeconds();
    engine::MediaSource source;
    source.path = c.path;
    engine::OpenResult opened = engine::OpenDecoder(source, decode_test::kAllCodecs);
    const double seconds = cpuSeconds() - start;
    // Before the walks stopped: half a minute for the zeros, seconds for the tags.
    EXPECT_LT(seconds, 3.0) << c.path;
    ASSERT_TRUE(opened.decoder) << c.path << " error " << static_cast<int>(opened.error);
    EXPECT_EQ(opened.decoder->Format().frames, c.frames) << c.path;
  }
  ::unlink(wavPath.c_str());
  ::unlink(mp3Path.c_str());
}

// A length header that the file cannot hold is no length: an MP3 whose Xing header counts 0xFFFFFFFF
// frames (years of audio in 1.5 s of bytes) gets its length from its frames.
TEST(HostileInput, MpegLengthHeaderThatTheFileCannotHold) {
  std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture("tone44.mp3"));
  size_t at = 0;
  for (const char* tag : {"Xing", "Info"}) {
    auto found = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    if (found != bytes.end()) at = static_cast<size_t>(found - bytes.begin());
  }
  ASSERT_GT(at, 0u) << "the fixture has a length header";
  ASSERT_TRUE(bytes[at + 7] & 1) << "the header counts frames";
  for (size_t i = 8; i < 12; ++i) bytes[at + i] = 0xFF;
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  engine::OpenResult opened = engine::OpenDecoder(source, decode_test::kAllCodecs);
  ASSERT_TRUE(opened.decoder) << static_cast<int>(opened.error);
  // The scan counts whole frames: the encoder's delay and padding (two frames at most) stay in.
  EXPECT_NEAR(static_cast<double>(opened.decoder->Format().frames), 66150, 2 * 1152);
}

// Ogg's CRC-32 (polynomial 0x04C11DB7, no reflection), so that an edited page is still a valid one.
uint32_t OggCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t{data[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Writes the CRC of an edited page (its header, segment table and body) back into the page.
void ResealOggPage(uint8_t* page) {
  size_t pageBytes = 27 + page[26];
  for (int i = 0; i < page[26]; ++i) pageBytes += page[27 + i];
  std::memset(page + 22, 0, 4);
  const uint32_t crc = OggCrc(page, pageBytes);
  for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// A Vorbis setup header whose first codebook has lost its sync pattern: the container still reads, the
// codec refuses it, and the song does not open: nothing is decoded from tables that never came to be.
TEST(HostileInput, VorbisSetupThatTheCodecRefusesDoesNotOpen) {
  std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture("tone44.ogg"));
  const uint8_t setup[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  const auto header = std::search(bytes.begin(), bytes.end(), setup, setup + sizeof setup);
  ASSERT_NE(header, bytes.end());
  const size_t at = static_cast<size_t>(header - bytes.begin());
  ASSERT_EQ(std::string(bytes.begin() + at + 8, bytes.begin() + at + 11), "BCV");  // after the book count
  std::memset(&bytes[at + 8], 0, 3);
  const uint8_t magic[] = {'O', 'g', 'g', 'S'};
  const auto pageStart = std::find_end(bytes.begin(), header, magic, magic + 4);
  ASSERT_NE(pageStart, header);
  uint8_t* page = &*pageStart;
  ResealOggPage(page);
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  const engine::OpenResult opened = engine::OpenDecoder(source, decode_test::kAllCodecs);
  EXPECT_FALSE(opened.decoder);
  EXPECT_EQ(opened.error, Error::Format);
}

// And for Vorbis: a last page whose granule says 2^40 frames (288 days) in 1.5 s of bytes. The length
// becomes the size-based estimate from the stream's nominal bitrate.
TEST(HostileInput, OggLastGranuleThatTheFileCannotHold) {
  std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture("tone44.ogg"));
  const uint8_t magic[] = {'O', 'g', 'g', 'S'};
  const auto last = std::find_end(bytes.begin(), bytes.end(), magic, magic + 4);
  ASSERT_NE(last, bytes.end());
  uint8_t* page = &*last;
  const uint64_t granule = uint64_t{1} << 40;
  for (int i = 0; i < 8; ++i) page[6 + i] = static_cast<uint8_t>(granule >> (8 * i));
  ResealOggPage(page);
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  engine::OpenResult opened = engine::OpenDecoder(source, decode_test::kAllCodecs);
  ASSERT_TRUE(opened.decoder) << static_cast<int>(opened.error);
  // An estimate from a nominal rate that this pure tone's variable rate stays well under: the right
  // order, where the granule said 288 days.
  EXPECT_GT(opened.decoder->Format().frames, 66150u / 3);
  EXPECT_LT(opened.decoder->Format().frames, 66150u * 3);
}

// The same for FLAC: STREAMINFO claiming 2^36 - 1 samples (18 days) for 1.5 s of frames.
TEST(HostileInput, FlacLengthHeaderThatTheFileCannotHold) {
  std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture("tone44.flac"));
  ASSERT_GT(bytes.size(), 26u);
  ASSERT_EQ(std::memcmp(bytes.data(), "fLaC", 4), 0);
  uint8_t* info = bytes.data() + 8;  // STREAMINFO, the first metadata block
  info[13] |= 0x0F;                  // the total's top 4 bits, then 32 more
  std::memset(info + 14, 0xFF, 4);
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  engine::OpenResult opened = engine::OpenDecoder(source, decode_test::kAllCodecs);
  ASSERT_TRUE(opened.decoder) << static_cast<int>(opened.error);
  EXPECT_EQ(opened.decoder->Format().frames, 66150u);
}

// A stream whose frames change rate midway (two songs glued together) ends at the change, and the
// decoding library says nothing on the process's stderr about it.
TEST(HostileInput, MpegRateChangeEndsTheSongQuietly) {
  std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture("tone44_noxing.mp3"));
  const std::vector<uint8_t> other = decode_test::ReadBytes(decode_test::Fixture("tone48m.mp3"));
  bytes.insert(bytes.end(), other.begin(), other.end());
  ::testing::internal::CaptureStderr();
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  engine::OpenResult opened = engine::OpenDecoder(source, decode_test::kAllCodecs);
  size_t decoded = 0;
  if (opened.decoder) decoded = decode_test::DecodeAll(*opened.decoder).size() / 2;
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened.decoder) << static_cast<int>(opened.error);
  EXPECT_EQ(opened.decoder->Format().rate, 44100u);
  EXPECT_LE(decoded, 67968u + 1152);
  EXPECT_EQ(printed, "");
}

// Float samples that are no numbers, from a broken file: 16-bit reads and spectra of a decode-only
// stream see them as silence (NaN) or full scale (infinities), as the mix does.
TEST(HostileInput, NonFiniteFloatSamplesReadAsSilenceOrFullScale) {
  engine::Engine& engine = engine::Engine::Instance();
  ASSERT_EQ(engine.SetOutputChoice("silent"), Error::Ok);
  engine.Free();
  ASSERT_EQ(engine.Init(0, 44100), Error::Ok);
  const struct {
    const char* name;
    float sample;
    int16_t pcm;
  } cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
               {"+inf", std::numeric_limits<float>::infinity(), 32767},
               {"-inf", -std::numeric_limits<float>::infinity(), -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data;
    for (int f = 0; f < 4096; ++f) {
      PutSample(data, c.sample);
      PutSample(data, 0.25f);
    }
    const std::vector<uint8_t> wav = Wav(3, 32, 2, 44100, data);
    engine::MediaSource source;
    source.memory = wav.data();
    source.size = wav.size();
    engine::StreamOptions decodeOnly;
    decodeOnly.decodeOnly = true;
    uint32_t h = 0;
    ASSERT_EQ(engine.CreateFileStream(source, decodeOnly, &h), Error::Ok);
    int16_t pcm[2 * 64];
    uint32_t got = 0;
    ASSERT_EQ(engine.ReadPcm(h, pcm, sizeof pcm, &got), Error::Ok);
    ASSERT_EQ(got, sizeof pcm);
    EXPECT_EQ(pcm[0], c.pcm);
    EXPECT_EQ(pcm[1], 8192);
    std::vector<float> bins(512);
    ASSERT_EQ(engine.Spectrum(h, 1024, bins.data()), Error::Ok);
    for (float bin : bins) ASSERT_TRUE(std::isfinite(bin) && bin >= 0 && bin <= 1) << bin;
    EXPECT_EQ(engine.FreeStream(h), Error::Ok);
  }
  engine.Free();
  engine.SetOutputChoice("");
}

}  // namespace
