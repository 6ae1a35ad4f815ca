// MPEG audio past damage of any length: the frames after it play, to the song's end, and only about the
// damaged span is lost; tags between frames are no damage at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using decode_test::DecodeAll;
using decode_test::OpenFixture;
using decode_test::Source;

TEST(DecodeMp3Damage, PlaysToTheEndLessTheDamagedSpan) {
  const struct {
    const char* damaged;
    const char* clean;  // the song before its bytes were overwritten
    uint64_t damagedBytes;
  } cases[] = {
      {"seek_vbr_damaged2k.mp3", "seek_vbr.mp3", 2048},
      {"seek_damaged2k_noxing.mp3", "seek_noxing.mp3", 2048},
      {"demo_damaged20k.mp3", "demo.mp3", 20480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damaged);
    auto damaged = OpenFixture(c.damaged, Source::File);
    auto clean = OpenFixture(c.clean, Source::File);
    ASSERT_TRUE(damaged->result.decoder && clean->result.decoder);
    const uint32_t channels = (*clean)->Format().channels;
    const std::vector<float> got = DecodeAll(*damaged->result.decoder);
    const std::vector<float> all = DecodeAll(*clean->result.decoder);
    const uint64_t cleanFrames = all.size() / channels;
    const uint64_t frames = got.size() / channels;
    // The damaged span in frames of audio, and the frames it cuts at both ends and whose reservoir it
    // holds: a few MPEG frames more.
    const double bytesPerFrame =
        static_cast<double>(decode_test::ReadBytes(decode_test::Fixture(c.clean)).size()) /
        static_cast<double>(cleanFrames);
    const double span = static_cast<double>(c.damagedBytes) / bytesPerFrame;
    const double lost = static_cast<double>(cleanFrames) - static_cast<double>(frames);
    EXPECT_GE(lost, span - 2 * 1152.0);
    EXPECT_LE(lost, span + 4 * 1152.0);
    // The end is the song's end: once the decoder's state has run clear of the damage the samples are
    // the clean song's (within the rounding of a synthesis filter at another phase). A length header
    // counts the frames the damage took, so the padding after the song is not cut: the song's last
    // samples then lie up to a frame and a half before the end.
    const size_t tail = 20000;
    ASSERT_GT(frames, tail + 2000);
    double best = 1.0;
    for (size_t pad = 0; pad <= 2000; ++pad) {
      double worst = 0.0;
      for (size_t i = 1; i <= tail * channels && worst < best; ++i)
        worst = std::max(
            worst, static_cast<double>(std::abs(got[got.size() - pad * channels - i] - all[all.size() - i])));
      best = std::min(best, worst);
    }
    EXPECT_LT(best, 1e-4);
  }
}

// An APEv2 and an ID3v1 tag between two frames, where the reservoir runs across them: stepped over, not
// taken for damage (which would silence the frames whose reservoir lies before them), and not shown to
// the decoder either: the song decodes as if they were not there.
TEST(DecodeMp3Damage, TagsBetweenFramesAreSteppedOver) {
  auto between = OpenFixture("seek_vbr_between.mp3", Source::Memory);
  auto clean = OpenFixture("seek_vbr.mp3", Source::Memory);
  ASSERT_TRUE(between->result.decoder && clean->result.decoder);
  const std::vector<float> got = DecodeAll(*between->result.decoder);
  const std::vector<float> all = DecodeAll(*clean->result.decoder);
  ASSERT_EQ(got.size(), all.size());
  size_t differing = 0;
  for (size_t i = 0; i < all.size(); ++i) differing += got[i] != all[i];
  EXPECT_EQ(differing, 0u) << "samples that differ from the song without the tags";
}

}  // namespace
