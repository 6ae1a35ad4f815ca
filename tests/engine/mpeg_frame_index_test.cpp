// Our MPEG frame index, the byte filter over it and the seek planner, on streams of hand-made layer III
// frames (MPEG-1, 44.1 kHz, mono), without the decoding library: where the frames are, what between them
// is damage and what is a tag, which frames lose their reservoir to damage, and how far back a seek
// decodes.
#include "engine/decode/mpeg_frame_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/decode/byte_input.h"
#include "engine/decode/mpeg_byte_filter.h"
#include "engine/decode/mpeg_seek_plan.h"

namespace {

using engine::decode::ByteInput;
using engine::decode::ByteSpan;
using engine::decode::MpegFrameIndex;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSideBytes = 17;  // MPEG-1 mono
constexpr uint32_t kMainAt = 4 + kSideBytes;

// A frame of `bytes` (free format) or of bitrate index `bitrateIndex` (128 kbit/s: 417 bytes, 418
// padded), whose audio starts `mainDataBegin` bytes back in the reservoir. Its body holds no false sync.
Bytes Frame(uint16_t mainDataBegin, bool padding = false, uint32_t freeBytes = 0) {
  const uint8_t bitrateIndex = freeBytes != 0 ? 0 : 9;
  const uint32_t bytes = (freeBytes != 0 ? freeBytes : 417) + (padding ? 1 : 0);
  Bytes frame(bytes, 0x11);
  frame[0] = 0xFF;
  frame[1] = 0xFB;  // MPEG-1 layer III, no CRC
  frame[2] = static_cast<uint8_t>(bitrateIndex << 4 | (padding ? 2 : 0));
  frame[3] = 0xC0;  // mono
  std::memset(frame.data() + 4, 0, kSideBytes);
  frame[4] = static_cast<uint8_t>(mainDataBegin >> 1);
  frame[5] = static_cast<uint8_t>((mainDataBegin & 1) << 7);
  return frame;
}

Bytes Noise(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes noise(bytes);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  return noise;
}

Bytes Id3v1() {
  Bytes tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  return tag;
}

// An APEv2 tag of one text item, with its header or with its footer only.
Bytes Apev2(bool withHeader) {
  const std::string item = std::string("\x04\0\0\0\0\0\0\0Title\0", 14) + "abcd";
  auto block = [&](uint32_t flags) {
    Bytes b(32, 0);
    std::memcpy(b.data(), "APETAGEX", 8);
    const uint32_t fields[] = {2000, static_cast<uint32_t>(item.size() + 32), 1, flags};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) b[8 + 4 * i + j] = static_cast<uint8_t>(fields[i] >> 8 * j);
    return b;
  };
  // Built by resize and copy: GCC 12 at -O3 reads a range insert into an empty vector as an overflow.
  const Bytes header = withHeader ? block(0xA0000000u) : Bytes{};
  const Bytes footer = block(withHeader ? 0x80000000u : 0);
  Bytes tag(header.size() + item.size() + footer.size());
  std::copy(header.begin(), header.end(), tag.begin());
  std::memcpy(tag.data() + header.size(), item.data(), item.size());
  std::copy(footer.begin(), footer.end(), tag.begin() + static_cast<ptrdiff_t>(header.size() + item.size()));
  return tag;
}

Bytes Id3v2(size_t body) {
  Bytes tag(10 + body, 0);
  std::memcpy(tag.data(), "ID3\x03\x00\x00", 6);
  tag[8] = static_cast<uint8_t>(body >> 7 & 0x7F);
  tag[9] = static_cast<uint8_t>(body & 0x7F);
  return tag;
}

struct Stream {
  Bytes bytes;
  std::vector<int64_t> offsets;  // of the frames
  void Add(const Bytes& frame) {
    offsets.push_back(static_cast<int64_t>(bytes.size()));
    Put(frame);
  }
  void Put(const Bytes& other) { bytes.insert(bytes.end(), other.begin(), other.end()); }
};

std::unique_ptr<ByteInput> Input(const Bytes& bytes) {
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  engine::Error error = engine::Error::Ok;
  return ByteInput::Open(source, &error);
}

std::vector<std::pair<int64_t, int64_t>> Pairs(const std::vector<ByteSpan>& spans) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const ByteSpan& s : spans) pairs.emplace_back(s.from, s.to);
  return pairs;
}

// Ten frames, then `between`, then ten more; the first frame after it reaches `reach` bytes back.
struct IndexCase {
  const char* what;
  Bytes between;
  bool gap;  // the bytes between are damage
  bool tag;  // the bytes between are tags, stepped over
  uint32_t freeBytes = 0;
};

TEST(MpegFrameIndex, FollowsTheFramesAndTellsDamageFromTags) {
  const IndexCase cases[] = {
      {"nothing", {}, false, false},
      {"free format", {}, false, false, 600},
      {"2 KiB of noise", Noise(2048, 1), true, false},
      {"20 KiB of noise", Noise(20480, 2), true, false},
      {"20 KiB of noise in a free-format stream", Noise(20480, 3), true, false, 600},
      {"noise holding a lone frame header",
       [] {
         Bytes b = Noise(300, 4);
         const Bytes f = Frame(0);
         std::copy(f.begin(), f.begin() + 4, b.begin() + 100);
         return b;
       }(),
       true, false},
      {"an ID3v2 tag", Id3v2(300), false, true},
      {"an ID3v1 tag", Id3v1(), false, true},
      {"an APEv2 tag with its header", Apev2(true), false, true},
      {"an APEv2 tag with its footer only", Apev2(false), false, true},
      {"an APEv2 and an ID3v1 tag",
       [] {
         Bytes b = Apev2(true);
         const Bytes v1 = Id3v1();
         b.insert(b.end(), v1.begin(), v1.end());
         return b;
       }(),
       false, true},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s;
    for (int i = 0; i < 10; ++i) s.Add(Frame(0, i % 3 == 1, c.freeBytes));
    const int64_t betweenAt = static_cast<int64_t>(s.bytes.size());
    s.Put(c.between);
    const int64_t afterAt = static_cast<int64_t>(s.bytes.size());
    s.Add(Frame(300, false, c.freeBytes));  // reaches back into what lies before it
    s.Add(Frame(100, false, c.freeBytes));  // reaches no further than the frame before
    for (int i = 0; i < 8; ++i) s.Add(Frame(0, i % 2 == 0, c.freeBytes));
    auto input = Input(s.bytes);
    MpegFrameIndex index;
    ASSERT_TRUE(index.Start(input.get(), 0));
    input->Seek(123);
    EXPECT_FALSE(index.Through(20));
    EXPECT_EQ(input->Tell(), 123) << "the walk leaves the position as it was";
    EXPECT_EQ(index.Offsets(), s.offsets);
    using Pairs_ = std::vector<std::pair<int64_t, int64_t>>;
    const Pairs_ span = {{betweenAt, afterAt}};
    EXPECT_EQ(Pairs(index.Gaps()), c.gap ? span : Pairs_{});
    if (c.tag) {
      ASSERT_FALSE(index.Tags().empty());
      EXPECT_EQ(index.Tags().front().from, betweenAt);
      EXPECT_EQ(index.Tags().back().to, afterAt);
    } else {
      EXPECT_TRUE(index.Tags().empty());
    }
    // Only damage takes the reservoir away: the frame reaching back into it decodes as silence.
    EXPECT_EQ(index.Silenced(10), c.gap);
    EXPECT_FALSE(index.Silenced(11));
    EXPECT_EQ(index.SilencedSides().size(), c.gap ? 1u : 0u);
  }
}

TEST(MpegFrameIndex, BytesAfterTheLastFrameThatNoFrameFollowsAreDamageToTheEnd) {
  Stream s;
  for (int i = 0; i < 5; ++i) s.Add(Frame(0));
  const int64_t end = static_cast<int64_t>(s.bytes.size());
  Bytes junk = Noise(5000, 9);
  const Bytes f = Frame(0);
  std::copy(f.begin(), f.begin() + 4, junk.begin() + 1000);  // a header no frame follows
  s.Put(junk);
  auto input = Input(s.bytes);
  MpegFrameIndex index;
  ASSERT_TRUE(index.Start(input.get(), 0));
  index.ThroughByte(static_cast<int64_t>(s.bytes.size()));
  EXPECT_EQ(index.Offsets(), s.offsets);
  EXPECT_EQ(Pairs(index.Gaps()), (std::vector<std::pair<int64_t, int64_t>>{{end, end + 5000}}));
}

TEST(MpegFrameIndex, AFrameCutShortAtTheEndIsNeitherIndexedNorDamage) {
  Stream s;
  for (int i = 0; i < 5; ++i) s.Add(Frame(0));
  const Bytes last = Frame(0);
  s.Put(Bytes(last.begin(), last.begin() + 200));
  auto input = Input(s.bytes);
  MpegFrameIndex index;
  ASSERT_TRUE(index.Start(input.get(), 0));
  EXPECT_FALSE(index.Through(5));
  EXPECT_EQ(index.Count(), 5);
  EXPECT_TRUE(index.Gaps().empty());
}

TEST(MpegByteFilter, CleansWhatTheIndexFoundAndLeavesTagsOut) {
  Stream s;
  for (int i = 0; i < 3; ++i) s.Add(Frame(0));
  const int64_t gapAt = static_cast<int64_t>(s.bytes.size());
  s.Put(Noise(700, 5));
  s.Add(Frame(200));  // silenced: its reservoir lies in the damage
  for (int i = 0; i < 3; ++i) s.Add(Frame(0));
  const int64_t tagAt = static_cast<int64_t>(s.bytes.size());
  const Bytes ape = Apev2(true);
  s.Put(ape);
  for (int i = 0; i < 3; ++i) s.Add(Frame(0));
  auto input = Input(s.bytes);
  MpegFrameIndex index;
  ASSERT_TRUE(index.Start(input.get(), 0));
  engine::decode::MpegByteFilter filter(input.get(), &index);
  // Read as the library does, in small uneven parts: each is cleaned, the index walked ahead of it.
  Bytes seen;
  for (uint8_t part[333]; true;) {
    const int64_t got = filter.Read(part, sizeof part);
    if (got <= 0) break;
    seen.insert(seen.end(), part, part + got);
  }
  const int64_t tagBytes = static_cast<int64_t>(ape.size());
  ASSERT_EQ(static_cast<int64_t>(seen.size()), static_cast<int64_t>(s.bytes.size()) - tagBytes);
  EXPECT_EQ(filter.Size(), static_cast<int64_t>(seen.size()));
  EXPECT_EQ(Bytes(seen.begin() + gapAt, seen.begin() + gapAt + 700), Bytes(700, 0));
  const int64_t silenced = s.offsets[3];
  EXPECT_EQ(seen[silenced + 4], 200 >> 1) << "main_data_begin is kept";
  EXPECT_EQ(Bytes(seen.begin() + silenced + 6, seen.begin() + silenced + kMainAt), Bytes(kSideBytes - 2, 0));
  EXPECT_EQ(Bytes(seen.begin() + tagAt, seen.end()), Bytes(s.bytes.begin() + tagAt + tagBytes, s.bytes.end()))
      << "the frames after the tag follow those before it";
  // Positions in the filtered stream: the frame after the tag is where the tag was.
  const int64_t afterTag = s.offsets[s.offsets.size() - 3];
  EXPECT_EQ(filter.ToFiltered(afterTag), tagAt);
  ASSERT_TRUE(filter.Seek(tagAt));
  EXPECT_EQ(input->Tell(), afterTag);
  EXPECT_EQ(filter.Tell(), tagAt);
  uint8_t header[4];
  ASSERT_EQ(filter.Read(header, 4), 4);
  EXPECT_EQ(header[0], 0xFF);
}

// 128 kbit/s frames hold 417 - 21 = 396 bytes of main data (397 padded).
TEST(MpegSeekPlan, DecodesFromTheFrameThatHoldsTheTargetsReservoir) {
  const struct {
    const char* what;
    std::vector<uint16_t> mainDataBegin;  // per frame
    int64_t target;
    int64_t start;
  } cases[] = {
      {"no reservoir: the frame before only", std::vector<uint16_t>(20, 0), 10, 9},
      {"the frame before reaches one back",
       [] {
         std::vector<uint16_t> m(20, 0);
         m[9] = 100;
         return m;
       }(),
       10, 8},
      {"the target reaches two frames back",
       [] {
         std::vector<uint16_t> m(20, 0);
         m[10] = 500;
         return m;
       }(),
       10, 8},
      {"the start of the song", std::vector<uint16_t>(20, 511), 1, 0},
      {"every frame reaches back 511 bytes", std::vector<uint16_t>(40, 511), 30, 27},
  };
  // 104-byte frames: 83 bytes of main data each.
  const struct {
    const char* what;
    std::vector<uint16_t> mainDataBegin;
    int64_t target;
    int64_t start;
  } smallFrames[] = {
      {"the frame after the target reaches further back",
       [] {
         std::vector<uint16_t> m(20, 0);
         m[11] = 400;
         return m;
       }(),
       10, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s;
    for (uint16_t m : c.mainDataBegin) s.Add(Frame(m));
    auto input = Input(s.bytes);
    MpegFrameIndex index;
    ASSERT_TRUE(index.Start(input.get(), 0));
    ASSERT_TRUE(index.Through(c.target));
    std::vector<uint8_t> span;
    EXPECT_EQ(engine::decode::PrerollStart(index, *input, c.target, &span), c.start);
  }
  for (const auto& c : smallFrames) {
    SCOPED_TRACE(c.what);
    Stream s;
    for (uint16_t m : c.mainDataBegin) s.Add(Frame(m, false, 104));
    auto input = Input(s.bytes);
    MpegFrameIndex index;
    ASSERT_TRUE(index.Start(input.get(), 0));
    ASSERT_TRUE(index.Through(c.target));
    std::vector<uint8_t> span;
    EXPECT_EQ(engine::decode::PrerollStart(index, *input, c.target, &span), c.start);
  }
}

TEST(MpegSeekPlan, PhaseAndMutes) {
  // MPEG-1 layer III turns the ring 36 runs a frame: back to the same phase every 4 frames.
  EXPECT_EQ(engine::decode::AlignToSynthesisPhase(10, 36, 0), 8);
  EXPECT_EQ(engine::decode::AlignToSynthesisPhase(8, 36, 0), 8);
  EXPECT_EQ(engine::decode::AlignToSynthesisPhase(10, 36, 36), 9);
  EXPECT_EQ(engine::decode::AlignToSynthesisPhase(3, 18, 4), 2);
  EXPECT_EQ(engine::decode::AlignToSynthesisPhase(1, 36, 5), 0) << "no frame before reaches the phase";
  Stream s;
  for (int i = 0; i < 10; ++i) s.Add(Frame(0));
  auto input = Input(s.bytes);
  MpegFrameIndex index;
  ASSERT_TRUE(index.Start(input.get(), 0));
  ASSERT_TRUE(index.Through(9));
  std::vector<engine::decode::SideSpan> mutes;
  ASSERT_TRUE(engine::decode::PrerollMutes(index, *input, 3, 8, &mutes));
  ASSERT_EQ(mutes.size(), 4u);  // frames 3 to 6: frame 7 is heard through the target
  EXPECT_EQ(mutes[0].side, s.offsets[3] + 4);
  EXPECT_EQ(mutes[0].bytes, kSideBytes);
}

}  // namespace
