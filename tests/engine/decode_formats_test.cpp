// Each format from its file and from memory: exact length at open, the decoded samples against a reference
// PCM, sample-exact seeks, tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "tests/engine/decode_util.h"

namespace {

using decode_test::DecodeAll;
using decode_test::OpenFixture;
using decode_test::Source;
using engine::Codec;

enum class Match {
  BitExact16,  // identical after float -> 16-bit: lossless, or lossy against a 16-bit reference decode
  Conformant,  // lossy: against another decoder's float decode of the same file
  Same,        // lossy: against the float decode of the library we decode with, sample for sample
  ToneOnly,    // no reference decode: the tones' frequency and level
};

struct FormatCase {
  const char* file;
  Codec codec;
  uint32_t rate;
  uint32_t channels;
  uint64_t frames;        // exact length; for WMA what Read delivers (see WmaLengthIsCloseToTheSource)
  const char* reference;  // PCM that the decode must match, when there is one
  Match match;
  const char* title;  // empty: the file is untagged
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.file; }

// The sources: tone44 is 66150 frames (1.5 s), tone48m 48000 (1 s). Gapless MP3 and Vorbis give them back
// exactly, the MP3 without a LAME header decodes whole 1152-frame granules, and WMA loses its priming frame.
// Vorbis and Opus decode to their reference decoders' samples (oggdec's 16-bit, opusdec's float), songs
// whose audio fits on one page included.
const FormatCase kCases[] = {
    {"tone44.wav", Codec::Wav, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, "Stereo Tone"},
    {"tone48m.wav", Codec::Wav, 48000, 1, 48000, "ref_tone48m.wav", Match::BitExact16, "Mono Tone"},
    {"tone44.flac", Codec::Flac, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, "Stereo Tone"},
    {"tone48m.flac", Codec::Flac, 48000, 1, 48000, "ref_tone48m.wav", Match::BitExact16, "Mono Tone"},
    {"tone44_s24.wav", Codec::Wav, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, ""},
    {"tone44_s24.flac", Codec::Flac, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, ""},
    // A float WAV: the engine's reading of the reference decode must be that decode itself.
    {"ref_tone44.mp3.wav", Codec::Wav, 44100, 2, 66150, "ref_tone44.mp3.wav", Match::Conformant,
     "Stereo Tone"},
    {"tone44_flac.ogg", Codec::Flac, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, ""},
    {"tone44.aiff", Codec::Aiff, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, "Stereo Tone"},
    {"tone44_sowt.aifc", Codec::Aiff, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, ""},
    {"tone44_fl32.aifc", Codec::Aiff, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, ""},
    {"tone44_s24.aiff", Codec::Aiff, 44100, 2, 66150, "ref_tone44.wav", Match::BitExact16, ""},
    {"tone48m_fl64.aifc", Codec::Aiff, 48000, 1, 48000, "ref_tone48m.wav", Match::BitExact16, ""},
    {"tone48m_sox.aiff", Codec::Aiff, 48000, 1, 48000, "ref_tone48m.wav", Match::BitExact16, ""},
    {"tone44.mp3", Codec::Mp3, 44100, 2, 66150, "ref_tone44.mp3.wav", Match::Conformant, "Stereo Tone"},
    {"tone48m.mp3", Codec::Mp3, 48000, 1, 48000, "ref_tone48m.mp3.wav", Match::Conformant, "Mono Tone"},
    {"tone22m.mp3", Codec::Mp3, 22050, 1, 22050, "ref_tone22m.mp3.wav", Match::Conformant, "Mono Tone"},
    {"tone44_noxing.mp3", Codec::Mp3, 44100, 2, 59 * 1152, nullptr, Match::ToneOnly, ""},
    // Free format: the frames' length is not in their headers.
    {"tone44_free320.mp3", Codec::Mp3, 44100, 2, 66150, "ref_tone44_free320.mp3.wav", Match::Same, ""},
    {"tone44_free400.mp3", Codec::Mp3, 44100, 2, 66150, "ref_tone44_free400.mp3.wav", Match::Same, ""},
    {"tone44_free400_noxing.mp3", Codec::Mp3, 44100, 2, 59 * 1152, "ref_tone44_free400_noxing.mp3.wav",
     Match::Same, ""},
    {"tone44.ogg", Codec::Vorbis, 44100, 2, 66150, "ref_tone44.ogg.wav", Match::BitExact16, "Stereo Tone"},
    {"tone48m.ogg", Codec::Vorbis, 48000, 1, 48000, "ref_tone48m.ogg.wav", Match::BitExact16, "Mono Tone"},
    {"onepage8m.ogg", Codec::Vorbis, 8000, 1, 4000, "ref_onepage8m.ogg.wav", Match::BitExact16, ""},
    {"onepage44.ogg", Codec::Vorbis, 44100, 2, 4410, "ref_onepage44.ogg.wav", Match::BitExact16, ""},
    {"odd8m.ogg", Codec::Vorbis, 8000, 1, 1001, "ref_odd8m.ogg.wav", Match::BitExact16, ""},
    {"tone44.opus", Codec::Opus, 48000, 2, 72000, "ref_tone44.opus.wav", Match::Same, "Stereo Tone"},
    {"tone48m.opus", Codec::Opus, 48000, 1, 48000, "ref_tone48m.opus.wav", Match::Same, "Mono Tone"},
    {"tone44.wma", Codec::Wma, 44100, 2, 65424, nullptr, Match::ToneOnly, "Stereo Tone"},
    {"tone48m.wma", Codec::Wma, 48000, 1, 47056, nullptr, Match::ToneOnly, "Mono Tone"},
};

class DecodeFormat : public testing::TestWithParam<std::tuple<FormatCase, Source>> {
 protected:
  const FormatCase& Case() const { return std::get<0>(GetParam()); }
  std::unique_ptr<decode_test::Opened> Open() const {
    auto opened = OpenFixture(Case().file, std::get<1>(GetParam()));
    EXPECT_EQ(opened->result.error, engine::Error::Ok);
    EXPECT_NE(opened->result.decoder, nullptr);
    return opened;
  }
};

TEST_P(DecodeFormat, OpensWithItsExactLength) {
  auto opened = Open();
  ASSERT_TRUE(opened->result.decoder);
  const engine::AudioFormat& format = (*opened)->Format();
  EXPECT_EQ(format.codec, Case().codec);
  EXPECT_EQ(format.rate, Case().rate);
  EXPECT_EQ(format.channels, Case().channels);
  EXPECT_EQ(format.frames, Case().frames);
  EXPECT_GT(format.bitrate, 0u);
  const std::vector<float> all = DecodeAll(*opened->result.decoder);
  EXPECT_EQ(all.size(), format.frames * format.channels) << "decoded frames differ from the length at open";
}

TEST_P(DecodeFormat, MatchesTheReference) {
  if (Case().reference == nullptr) GTEST_SKIP() << "no reference decode";
  auto opened = Open();
  ASSERT_TRUE(opened->result.decoder);
  const std::vector<float> all = DecodeAll(*opened->result.decoder);
  const decode_test::Pcm reference = decode_test::ReadWav(decode_test::Fixture(Case().reference));
  ASSERT_EQ(reference.channels, Case().channels);
  ASSERT_EQ(all.size(), reference.samples.size());
  if (Case().match == Match::BitExact16) {
    size_t differing = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const long sample = std::lrint(std::clamp(all[i] * 32768.0f, -32768.0f, 32767.0f));
      differing += sample != std::lrint(reference.samples[i] * 32768.0f);
    }
    EXPECT_EQ(differing, 0u);
    return;
  }
  if (Case().match == Match::Same) {
    size_t differing = 0;
    for (size_t i = 0; i < all.size(); ++i) differing += all[i] != reference.samples[i];
    EXPECT_EQ(differing, 0u);
    return;
  }
  // Two conforming decoders of the same stream agree to the full-accuracy limits of the MPEG audio
  // compliance test: an RMS difference under 2^-15/sqrt(12) and no sample off by more than 2^-14 of full
  // scale. A shifted stream (delay or padding handled differently) fails both by orders of magnitude.
  double sum = 0.0;
  double worst = 0.0;
  for (size_t i = 0; i < all.size(); ++i) {
    const double d = static_cast<double>(all[i]) - reference.samples[i];
    sum += d * d;
    worst = std::max(worst, std::abs(d));
  }
  const double rms = std::sqrt(sum / static_cast<double>(all.size()));
  EXPECT_LT(rms, std::pow(2.0, -15) / std::sqrt(12.0));
  EXPECT_LT(worst, std::pow(2.0, -14));
}

// Amplitude of one frequency in one channel over a Hann-windowed stretch from the middle of the song.
double ToneLevel(const std::vector<float>& all, uint32_t channels, uint32_t channel, uint32_t rate,
                 double hz) {
  const size_t frames = all.size() / channels;
  const size_t length = std::min<size_t>(frames / 2, rate / 2);
  const size_t begin = (frames - length) / 2;
  std::complex<double> sum;
  double weights = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
    const double phase = -2.0 * std::numbers::pi * hz * static_cast<double>(begin + i) / rate;
    sum += w * static_cast<double>(all[(begin + i) * channels + channel]) * std::polar(1.0, phase);
    weights += w;
  }
  return 2.0 * std::abs(sum) / weights;
}

TEST_P(DecodeFormat, CarriesTheSourceTones) {
  auto opened = Open();
  ASSERT_TRUE(opened->result.decoder);
  const std::vector<float> all = DecodeAll(*opened->result.decoder);
  const uint32_t rate = Case().rate;
  // Left 440 Hz and right 660 Hz for the stereo songs, 1 kHz for the mono ones, each at 0.5.
  const std::vector<std::pair<double, double>> tones =
      Case().channels == 2 ? std::vector<std::pair<double, double>>{{440.0, 660.0}, {660.0, 440.0}}
                           : std::vector<std::pair<double, double>>{{1000.0, 1500.0}};
  for (uint32_t c = 0; c < Case().channels; ++c) {
    EXPECT_NEAR(ToneLevel(all, Case().channels, c, rate, tones[c].first), 0.5, 0.03) << "channel " << c;
    EXPECT_LT(ToneLevel(all, Case().channels, c, rate, tones[c].second), 0.01) << "channel " << c;
  }
}

TEST_P(DecodeFormat, SeeksLandOnTheExactFrame) {
  auto whole = Open();
  ASSERT_TRUE(whole->result.decoder);
  const std::vector<float> all = DecodeAll(*whole->result.decoder);
  const uint32_t channels = Case().channels;
  const uint64_t frames = all.size() / channels;
  auto opened = Open();
  engine::Decoder& decoder = *opened->result.decoder;
  // Odd positions inside codec frames, backwards and forwards, the first and the last frame and the end.
  const uint64_t targets[] = {frames / 2 + 3, 1, 12345, 577,          frames - 1,
                              44101,          0, 1153,  frames - 700, frames};
  const size_t span = 3001;
  std::vector<float> got(span * channels);
  for (uint64_t target : targets) {
    if (target > frames) continue;
    ASSERT_TRUE(decoder.Seek(target)) << "seek to " << target;
    size_t n = 0;
    while (n < span) {
      const size_t m = decoder.Read(got.data() + n * channels, span - n);
      if (m == 0) break;
      n += m;
    }
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(span, frames - target));
    ASSERT_EQ(n, expected) << "seek to " << target;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n * channels),
                           all.begin() + static_cast<std::ptrdiff_t>(target * channels)))
        << "seek to " << target << " decodes other samples than decoding from the start";
  }
  EXPECT_FALSE(decoder.Seek(frames + 1));
}

// A read smaller than a codec frame, one that ends inside the next frame, and one spanning many frames:
// decoders convert straight into the caller's buffer as far as it reaches and keep the rest of a frame,
// and none of that may change a sample or lose one.
TEST_P(DecodeFormat, ReadSizeLeavesTheSamplesAlone) {
  auto opened = Open();
  ASSERT_TRUE(opened->result.decoder);
  const std::vector<float> expected = DecodeAll(*opened->result.decoder);
  for (size_t chunk : {size_t{1}, size_t{577}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{20000}}) {
    auto again = Open();
    ASSERT_TRUE(again->result.decoder);
    const std::vector<float> got = DecodeAll(*again->result.decoder, chunk);
    ASSERT_EQ(got.size(), expected.size()) << "reads of " << chunk << " frames";
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "reads of " << chunk << " frames";
  }
}

TEST_P(DecodeFormat, ReadsTheTags) {
  auto opened = Open();
  ASSERT_TRUE(opened->result.decoder);
  const engine::TagSet& tags = (*opened)->Tags();
  if (Case().title[0] == '\0') {
    EXPECT_EQ(tags.title, "");
    EXPECT_EQ(tags.artist, "");
    return;
  }
  EXPECT_EQ(tags.artist, "Fixture Artist");
  EXPECT_EQ(tags.title, Case().title);
  EXPECT_EQ(tags.album, "Fixture Album");
  EXPECT_EQ(tags.year, "2024");
  EXPECT_EQ(tags.comment, "synthesized");
  EXPECT_EQ(tags.genre, "Test");
  EXPECT_EQ(tags.track, "3");
}

// Songs of many Ogg pages and MP3 frames: seeks land inside pages whose first packet is far from the target.
class DecodeLongerSong : public testing::TestWithParam<const char*> {};

TEST_P(DecodeLongerSong, SeeksLandOnTheExactFrame) {
  auto whole = OpenFixture(GetParam(), Source::Memory);
  ASSERT_TRUE(whole->result.decoder);
  const std::vector<float> all = DecodeAll(*whole->result.decoder, 4096);
  const uint32_t channels = (*whole)->Format().channels;
  const uint64_t frames = all.size() / channels;
  ASSERT_EQ(frames, (*whole)->Format().frames);
  auto opened = OpenFixture(GetParam(), Source::File);
  ASSERT_TRUE(opened->result.decoder);
  const size_t span = 777;
  std::vector<float> got(span * channels);
  uint64_t target = 1;
  for (int i = 0; i < 24; ++i) {
    target = (target * 7919 + 104729) % frames;  // scattered, both directions
    ASSERT_TRUE((*opened)->Seek(target)) << "seek to " << target;
    const size_t n = (*opened)->Read(got.data(), span);
    ASSERT_EQ(n, std::min<uint64_t>(span, frames - target)) << "seek to " << target;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n * channels),
                           all.begin() + static_cast<std::ptrdiff_t>(target * channels)))
        << "seek to " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeLongerSong, testing::Values("demo.ogg", "demo.mp3", "demo.flac"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 4) + "_" +
                                  (std::string(info.param).substr(5));
                         });

INSTANTIATE_TEST_SUITE_P(Decode, DecodeFormat,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Source::File, Source::Memory)),
                         [](const testing::TestParamInfo<DecodeFormat::ParamType>& info) {
                           std::string name = std::get<0>(info.param).file;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name + "_" + decode_test::SourceName(std::get<1>(info.param));
                         });

}  // namespace
