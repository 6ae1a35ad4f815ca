// Streams through the C interface: files and memory, conversions, decode-only reading, transport,
// attributes, user streams, levels, spectra and tags. Real time runs on the silent output.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "api_support.h"
#include "tags_library.h"

namespace api_test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Streams : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BASS_PluginLoad("bassflac.dll", 0);
    BASS_PluginLoad("basswma.dll", 0);
  }
};

TEST_F(Streams, LengthsOfEveryFormat) {
  struct Case {
    const char* name;
    uint64_t bytes;
    double seconds;
    float rate;
  } cases[] = {
      {"tone44.wav", 66150 * 4, 1.5, 44100},   {"tone44.flac", 66150 * 4, 1.5, 44100},
      {"tone44.mp3", 66150 * 4, 1.5, 44100},   {"tone48m.wav", 48000 * 2, 1.0, 48000},
      {"tone48m.flac", 48000 * 2, 1.0, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HSTREAM h = Open(c.name);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), c.bytes);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, c.bytes), c.seconds);
    float value = -1;
    EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_FREQ, &value));
    EXPECT_EQ(value, c.rate);
    EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(value, 1.0f);
    EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_PAN, &value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 0u);
  }
}

TEST_F(Streams, FileNamesAndMemory) {
  const std::string path = Fixture("tone44.wav");
  EXPECT_NE(BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0), 0u);  // 8-bit name
  const std::vector<uint8_t> image = ReadFile(path);
  const HSTREAM m = BASS_StreamCreateFile(1, image.data(), 0, image.size(), 0);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(BASS_ChannelGetLength(m, 0), 66150u * 4);
  // A UTF-16 name outside ASCII (with a character beyond the BMP) reaches the file system as UTF-8.
  const std::string utf8 = testing::TempDir() + "t\xC3\xABst \xE6\x9B\xB2 \xF0\x9F\x8E\xB5.wav";
  {
    std::ofstream copy(utf8, std::ios::binary);
    copy.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  std::u16string wide = utf16::FromUtf8(testing::TempDir()) + u"t\u00EBst \u66F2 \U0001F3B5.wav";
  const HSTREAM unicode = BASS_StreamCreateFile(0, wide.c_str(), 0, 0, BASS_UNICODE);
  EXPECT_NE(unicode, 0u) << BASS_ErrorGetCode();
  // The same name at an odd address, as a caller's packed record may hold it.
  std::vector<char> packed(1 + (wide.size() + 1) * sizeof(char16_t));
  std::memcpy(packed.data() + 1, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  EXPECT_NE(BASS_StreamCreateFile(0, packed.data() + 1, 0, 0, BASS_UNICODE), 0u) << BASS_ErrorGetCode();
  std::remove(utf8.c_str());
  EXPECT_EQ(Open("no_such_file.mp3"), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  EXPECT_EQ(Open("garbage.bin"), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F(Streams, ByteSecondConversionsRoundDownToFrames) {
  const HSTREAM stereo = Open("tone44.wav");  // 4 bytes a frame at 44100
  const HSTREAM mono = Open("tone48m.wav");   // 2 bytes a frame at 48000
  struct Case {
    HSTREAM h;
    double seconds;
    uint64_t bytes;
  } toBytes[] = {{stereo, 0.5, 88200}, {stereo, 1.0 / 44100, 4}, {stereo, 1.5 / 44100, 4},
                 {stereo, 0, 0},       {mono, 0.5, 48000},       {mono, 0.99999 / 48000, 0}};
  for (const Case& c : toBytes) EXPECT_EQ(BASS_ChannelSeconds2Bytes(c.h, c.seconds), c.bytes) << c.seconds;
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stereo, 7), 1.0 / 44100);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(mono, 96000), 1.0);
  EXPECT_LT(BASS_ChannelBytes2Seconds(0, 4), 0.0);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // The byte calls' failure value (an unknown length) is no count of bytes: it converts to failure.
  EXPECT_LT(BASS_ChannelBytes2Seconds(stereo, ~uint64_t{0}), 0.0);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(Streams, DecodeOnlyReadsExactPcmAndSeeksExactly) {
  const HSTREAM h = Open("tone44.wav", BASS_STREAM_DECODE);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(BASS_ChannelPlay(h, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
  const std::vector<int16_t> ref = WavSamples(Fixture("ref_tone44.wav"));
  ASSERT_EQ(ref.size(), 66150u * 2);
  std::vector<int16_t> pcm(2000);
  EXPECT_EQ(BASS_ChannelGetData(h, pcm.data(), 4000), 4000u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), ref.begin()));
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 4000u);
  EXPECT_TRUE(BASS_ChannelSetPosition(h, 30001 * 4 + 3, 0));  // rounds down to frame 30001
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 30001u * 4);
  EXPECT_EQ(BASS_ChannelGetData(h, pcm.data(), 4000), 4000u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), ref.begin() + 30001 * 2));
  // Callers hand over bytes: a buffer at an odd address gets the same samples.
  std::vector<uint8_t> bytes(1 + 4000);
  EXPECT_EQ(BASS_ChannelGetData(h, bytes.data() + 1, 4000), 4000u);
  std::memcpy(pcm.data(), bytes.data() + 1, 4000);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), ref.begin() + 31001 * 2));
  EXPECT_FALSE(BASS_ChannelSetPosition(h, 66151u * 4, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
}

TEST_F(Streams, TransportStates) {
  const HSTREAM h = Open("tone44.mp3");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  SleepMs(100);
  ASSERT_TRUE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
  EXPECT_FALSE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  const uint64_t paused = BASS_ChannelGetPosition(h, 0);
  SleepMs(50);
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), paused);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));  // resumes
  SleepMs(30);
  EXPECT_GT(BASS_ChannelGetPosition(h, 0), paused);
  ASSERT_TRUE(BASS_ChannelPlay(h, 1));  // restarts
  EXPECT_LT(BASS_ChannelGetPosition(h, 0), paused);
  // Seek near the end and let it finish.
  ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 1.4), 0));
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), BASS_ChannelGetLength(h, 0));
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));  // an ended stream plays again from its start
  SleepMs(20);
  EXPECT_LT(BASS_ChannelGetPosition(h, 0), BASS_ChannelSeconds2Bytes(h, 0.2));
}

// The silent output wakes as seldom as the streams' rings allow, a few hundred milliseconds apart for a
// song from a file, and still renders the song's end when it comes: the stream reads as stopped then,
// not at a later period. tone44.wav ends 614 frames past a multiple of 4096.
TEST_F(Streams, EndOfASongIsSeenWhenItComes) {
  const HSTREAM h = Open("tone44.wav");
  ASSERT_NE(h, 0u);
  const double length = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, 0));
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && elapsed() < length + 1) SleepMs(1);
  const double late = elapsed() - length;
  EXPECT_LT(late, 0.050);
  EXPECT_GT(late, -0.010);
}

TEST_F(Streams, PositionIsWhatIsHeardInRealTime) {
  const HSTREAM h = Open("long.wav");
  ASSERT_NE(h, 0u);
  // How far the position read at `ms` after `start` is from `from` seconds and the time passed since,
  // the best of a few readings: the test thread itself may be descheduled between its two clocks.
  auto offBy = [&](std::chrono::steady_clock::time_point start, double from, int ms) {
    double best = 1e9;
    for (int reading = 0; reading < 5; ++reading) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 7 * reading));
      const double position = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, 0));
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      best = std::min(best, std::fabs(position - from - elapsed));
    }
    return best;
  };
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  const auto start = std::chrono::steady_clock::now();
  for (int ms : {100, 400, 1000}) EXPECT_LT(offBy(start, 0, ms), 0.010) << ms;
  // A seek reads back at once, exactly, and moves on from there in real time.
  ASSERT_TRUE(BASS_ChannelSetPosition(h, 441000u * 4, 0));
  const auto seeked = std::chrono::steady_clock::now();
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 441000u * 4);
  for (int ms : {50, 300}) EXPECT_LT(offBy(seeked, 10.0, ms), 0.010) << ms << " ms after the seek";
}

// The silent output renders what has come due a period apart: a change made between two renders takes
// effect when it was made, not from the last render (up to a period before) or the next. Made at a few
// points of the period, beside a stream that keeps the output rendering.
TEST_F(Streams, ChangesTakeEffectWhenMadeNotAtTheLastRender) {
  const HSTREAM beside = Open("long.wav");
  const HSTREAM h = Open("long.wav");
  ASSERT_NE(beside, 0u);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(beside, 0));
  auto seconds = [&] { return BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, 0)); };
  for (int round = 0; round < 6; ++round) {
    SleepMs(17);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    EXPECT_LT(seconds(), 0.010) << "started in round " << round;
    SleepMs(30);
    const double before = seconds();
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_NEAR(seconds(), before, 0.010) << "paused in round " << round;
  }
}

TEST_F(Streams, AttributesAndSlides) {
  const HSTREAM h = Open("tone48m.wav");
  ASSERT_NE(h, 0u);
  float value = 0;
  struct Case {
    uint32_t attribute;
    float set;
    bool ok;
    float readBack;
  } cases[] = {
      {BASS_ATTRIB_FREQ, 22050, true, 22050},
      {BASS_ATTRIB_FREQ, 0, true, 48000},
      {BASS_ATTRIB_FREQ, -5, false, 48000},
      // The mixer plays at most 16 times the output's 44100 Hz: faster would be heard slower than asked.
      {BASS_ATTRIB_FREQ, 705600, true, 705600},
      {BASS_ATTRIB_FREQ, 705700, false, 705600},
      {BASS_ATTRIB_FREQ, 1e6f, false, 705600},
      {BASS_ATTRIB_FREQ, 0, true, 48000},
      {BASS_ATTRIB_VOL, 2.5f, true, 2.5f},
      {BASS_ATTRIB_VOL, -1, false, 2.5f},
      {BASS_ATTRIB_PAN, -1, true, -1},
      {BASS_ATTRIB_PAN, 1.5f, false, -1},
      // Past the documented ranges: a huge volume is taken as the largest, what is no number is refused.
      {BASS_ATTRIB_VOL, 3.4e38f, true, 16},
      {BASS_ATTRIB_VOL, kInf, false, 16},
      {BASS_ATTRIB_VOL, kNaN, false, 16},
      {BASS_ATTRIB_FREQ, kInf, false, 48000},
      {BASS_ATTRIB_FREQ, kNaN, false, 48000},
      {BASS_ATTRIB_PAN, -kInf, false, -1},
      {BASS_ATTRIB_PAN, kNaN, false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BASS_ChannelSetAttribute(h, c.attribute, c.set) != 0, c.ok) << c.attribute << " " << c.set;
    if (!c.ok) {
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
    EXPECT_TRUE(BASS_ChannelGetAttribute(h, c.attribute, &value));
    EXPECT_EQ(value, c.readBack);
  }
  EXPECT_FALSE(BASS_ChannelSetAttribute(h, 99, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_FALSE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -kInf, 200));  // no fade to minus infinity
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // A slide to a negative volume fades out over its time on the engine clock, then stops the stream.
  BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 1);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -1, 200));
  // Midway the stream still plays at a volume between the ends, polled: a loaded machine may hold up
  // the engine clock, though never move it further ahead of real time than the output mixes ahead (5 ms)
  // and the block being mixed, whose end the value read is (a period of 1024 frames), so the fade is no
  // further than the time passed and those.
  constexpr double kAhead = 0.005 + 1024.0 / 44100;
  EXPECT_TRUE(Eventually([&] {
    if (!BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &value)) return false;
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(value, 1.0 - (passed + kAhead) / 0.2 - 0.01);
    return value > 0.0f && value < 0.9f && BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING;
  }));
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
}

// 97391549 ms is 2^32 + 14 frames at 44100 Hz: counted in 32 bits, a slide of a day would be over in
// 14 frames.
TEST_F(Streams, SlideLongerThanA32BitFrameCountKeepsItsPace) {
  const HSTREAM h = Open("long.wav");
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0, 97391549));
  const uint64_t from = BASS_ChannelGetPosition(h, 0);
  ASSERT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(h, 0) >= from + 4410 * 4; }));
  float volume = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume));
  EXPECT_GT(volume, 0.99f);
  EXPECT_LT(volume, 1.0f);
}

TEST_F(Streams, AutoFreeStreamsVanishWhenTheyEnd) {
  const std::vector<uint8_t> image = ReadFile(Fixture("tone48m.wav"));
  const HSTREAM h = BASS_StreamCreateFile(1, image.data(), 0, image.size(), BASS_STREAM_AUTOFREE);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 48000 * 8));  // 1 s of sound in 125 ms
  ASSERT_TRUE(BASS_ChannelPlay(h, 1));
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetLength(h, 0) == ~uint64_t{0}; }));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
}

struct ToneSource {
  std::atomic<uint64_t> frames{0};
  std::atomic<int> calls{0};
  std::atomic<bool> otherThread{true};
  std::thread::id caller;
  uint64_t endAfter = ~uint64_t{0};
  uint32_t channels = 1;
};

// A full-scale square wave of period 100 frames, 16-bit.
uint32_t ToneProc(HSTREAM, void* buffer, uint32_t length, void* user) {
  auto* src = static_cast<ToneSource*>(user);
  src->calls++;
  if (std::this_thread::get_id() == src->caller) src->otherThread = false;
  auto* out = static_cast<int16_t*>(buffer);
  const uint32_t frames = length / (2 * src->channels);
  uint64_t f = src->frames.load();
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, src->endAfter - f));
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < src->channels; ++c)
      out[i * src->channels + c] = ((f + i) / 50) % 2 ? int16_t{-32767} : int16_t{32767};
  src->frames = f + n;
  const uint32_t bytes = n * 2 * src->channels;
  return f + n >= src->endAfter ? bytes | BASS_STREAMPROC_END : bytes;
}

TEST_F(Streams, UserStreamsPlayOnAnEngineThreadAndEnd) {
  ToneSource src;
  src.caller = std::this_thread::get_id();
  src.endAfter = 22050 / 4;  // 250 ms at 22050
  const HSTREAM h = BASS_StreamCreate(22050, 1, 0, &ToneProc, &src);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BASS_ChannelGetLength(h, 0), ~uint64_t{0});
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  EXPECT_LT(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, 0)), 0.0);  // no length in seconds either
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  SleepMs(100);
  const uint32_t level = BASS_ChannelGetLevel(h);
  EXPECT_NEAR(level & 0xFFFF, 32767, 2);
  EXPECT_NEAR(level >> 16, 32767, 2);
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 22050u / 4 * 2);
  EXPECT_GT(src.calls.load(), 0);
  EXPECT_TRUE(src.otherThread.load());
}

TEST_F(Streams, DecodeOnlyUserStreamReadsTheCallback) {
  ToneSource src;
  src.channels = 2;
  const HSTREAM h = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, &ToneProc, &src);
  ASSERT_NE(h, 0u);
  std::vector<int16_t> pcm(400);
  ASSERT_EQ(BASS_ChannelGetData(h, pcm.data(), 800), 800u);
  for (int i : {0, 99, 100, 199}) EXPECT_EQ(pcm[i * 2], (i / 50) % 2 ? -32767 : 32767) << i;
  EXPECT_EQ(pcm[200 * 2 - 1], -32767);
  EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 800u);
  // One read, one call, whatever its size: a callback that waits for its data would otherwise wait once
  // per piece of the read.
  std::vector<int16_t> large(2 * 10000);
  const int before = src.calls.load();
  ASSERT_EQ(BASS_ChannelGetData(h, large.data(), 40000), 40000u);
  EXPECT_EQ(src.calls.load() - before, 1);
  EXPECT_EQ(large[2 * 50], -32767);  // frame 250 of the square wave
  // A byte buffer at an odd address: the callback still gets room for whole samples.
  std::vector<uint8_t> bytes(1 + 400);
  ASSERT_EQ(BASS_ChannelGetData(h, bytes.data() + 1, 400), 400u);
  int16_t first;
  std::memcpy(&first, bytes.data() + 1, 2);
  EXPECT_EQ(first, 32767);  // frame 10200
}

TEST_F(Streams, LevelsOfAKnownTone) {
  const HSTREAM h = Open("tone44.wav");  // both channels at amplitude 0.5
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);                           // not playing
  ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.1f));  // levels are taken before volume
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  SleepMs(100);
  const uint32_t level = BASS_ChannelGetLevel(h);  // the first query of a stream already sees sound
  EXPECT_NEAR(level & 0xFFFF, 16384, 200);
  EXPECT_NEAR(level >> 16, 16384, 200);
}

int PeakBin(const float* bins, int count) {
  return static_cast<int>(std::max_element(bins, bins + count) - bins);
}

TEST_F(Streams, SpectraOfKnownTones) {
  // Decode-only: read from the decoder. 1000 Hz at 48000 Hz over 2048 samples: bin 42.7.
  const HSTREAM d = Open("tone48m.wav", BASS_STREAM_DECODE);
  ASSERT_NE(d, 0u);
  std::vector<float> bins(1100, -1.0f);
  EXPECT_NE(BASS_ChannelGetData(d, bins.data(), BASS_DATA_FFT2048), 0xFFFFFFFFu);
  EXPECT_NEAR(PeakBin(bins.data(), 1024), 43, 1);
  EXPECT_NEAR(bins[43], 0.25 * 0.85, 0.06);             // amplitude 0.5, between two bins
  EXPECT_EQ(bins[1024], -1.0f);                         // exactly 1024 values written
  EXPECT_EQ(BASS_ChannelGetPosition(d, 0), 2048u * 2);  // consumed what it read
  // Playing: what is heard, both channels mixed (440 Hz left, 660 Hz right; 1024 samples at 44100).
  const HSTREAM p = Open("tone44.wav");
  ASSERT_TRUE(BASS_ChannelPlay(p, 0));
  SleepMs(100);
  std::fill(bins.begin(), bins.end(), -1.0f);
  EXPECT_NE(BASS_ChannelGetData(p, bins.data(), BASS_DATA_FFT1024), 0xFFFFFFFFu);
  EXPECT_EQ(bins[512], -1.0f);
  const int low = PeakBin(bins.data(), 25);  // 440 Hz: bin 10.2
  EXPECT_NEAR(low, 10, 1);
  const int high = 12 + PeakBin(bins.data() + 12, 20);  // 660 Hz: bin 15.3
  EXPECT_NEAR(high, 15, 1);
  for (int i = 0; i < 512; ++i) EXPECT_LE(bins[i], 1.0f);
  EXPECT_NE(BASS_ChannelGetData(p, bins.data(), BASS_DATA_FFT512), 0xFFFFFFFFu);
}

// 441 Hz for the first 0.3 s, then 2205 Hz, full scale, stereo 16-bit at 44100.
uint32_t SwitchingToneProc(HSTREAM, void* buffer, uint32_t length, void* user) {
  auto* frame = static_cast<std::atomic<uint64_t>*>(user);
  auto* out = static_cast<int16_t*>(buffer);
  const uint32_t frames = length / 4;
  uint64_t f = frame->load();
  for (uint32_t i = 0; i < frames; ++i, ++f) {
    const double hz = f < 13230 ? 441.0 : 2205.0;
    out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * hz * f / 44100.0));
  }
  frame->store(f);
  return length;
}

TEST_F(Streams, SpectrumFollowsWhatIsHeard) {
  std::atomic<uint64_t> frame{0};
  const HSTREAM h = BASS_StreamCreate(44100, 2, 0, &SwitchingToneProc, &frame);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  std::vector<float> bins(512);
  SleepMs(150);
  ASSERT_NE(BASS_ChannelGetData(h, bins.data(), BASS_DATA_FFT1024), 0xFFFFFFFFu);
  EXPECT_NEAR(PeakBin(bins.data(), 512), 10, 1);  // 441 Hz
  SleepMs(350);
  ASSERT_NE(BASS_ChannelGetData(h, bins.data(), BASS_DATA_FFT1024), 0xFFFFFFFFu);
  EXPECT_NEAR(PeakBin(bins.data(), 512), 51, 1);  // 2205 Hz
  EXPECT_LT(bins[10], 0.01f);                     // nothing of the old tone left in the window
}

TEST_F(Streams, TagsThroughTheTemplate) {
  const char* kFormat = "%IFV2(%ARTI,%ARTI,unknown)  -- -  %IFV2(%TITL,%TITL,unknown)";
  struct Case {
    const char* file;
    const char* expected;  // null: no tags
  } cases[] = {
      {"tone44.mp3", "Fixture Artist  -- -  Stereo Tone"},
      {"tone48m.ogg", "Fixture Artist  -- -  Mono Tone"},
      {"tone44.flac", "Fixture Artist  -- -  Stereo Tone"},
      {"long.wav", nullptr},
  };
  for (const Case& c : cases) {
    const HSTREAM h = Open(c.file);
    ASSERT_NE(h, 0u) << c.file;
    const char* text = TAGS_Read(h, kFormat);
    if (c.expected) {
      ASSERT_NE(text, nullptr) << c.file << ": " << TAGS_GetLastErrorDesc();
      EXPECT_STREQ(text, c.expected);
    } else {
      EXPECT_EQ(text, nullptr) << c.file;
    }
    EXPECT_NE(TAGS_GetLastErrorDesc(), nullptr);
  }
  EXPECT_EQ(TAGS_Read(12345, kFormat), nullptr);
  EXPECT_STRNE(TAGS_GetLastErrorDesc(), "");
}

}  // namespace
}  // namespace api_test
