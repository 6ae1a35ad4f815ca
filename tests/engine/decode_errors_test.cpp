// Inputs that must fail with a clear code, and damaged inputs (cut anywhere, noise behind a valid magic)
// that must fail cleanly or decode to a finite end, never crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/decode_util.h"

namespace {

using namespace std::string_view_literals;
using decode_test::Fixture;
using decode_test::ReadBytes;
using engine::CodecSet;
using engine::Error;

// The source holds only a pointer and a size into the caller's vector, so pass a named vector that
// stays alive and unresized for as long as the returned decoder is used.
engine::OpenResult OpenMemory(const std::vector<uint8_t>& bytes,
                              const CodecSet& codecs = decode_test::kAllCodecs) {
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  return engine::OpenDecoder(source, codecs);
}

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would not fit after << 24. The caller must make sure that at + 3 is inside the vector, as
// nothing here checks it.
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// The standard fixes mt19937's output for a given seed, so the same n and seed give the same bytes
// on every platform and a failing case can be repeated from its seed.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The magic overwrites the first bytes and does not lengthen the result, so n must be at least
// magic.size(). The smallest n used is 64 and the longest magic has 16 bytes.
std::vector<uint8_t> MagicThenNoise(std::string_view magic, size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes = Noise(n, seed);
  std::copy(magic.begin(), magic.end(), bytes.begin());
  return bytes;
}

// The explicit length is needed: byte 10 is zero, and a view built from the bare literal would end
// there.
const std::string_view kAsfGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
// An ID3v2 size keeps seven bits in each of its four bytes, so 0x02 in the third one is 2 << 7 =
// 256. The zero bytes again call for an explicit length.
const std::string_view kId3Tag("ID3\x03\x00\x00\x00\x00\x02\x00", 10);  // a 256-byte tag

// The flags are positional, FLAC first and WMA second. Reordering the fields of CodecSet would
// silently swap what these sets mean.
constexpr CodecSet kNoAddOns{false, false};
constexpr CodecSet kFlacOnly{true, false};
constexpr CodecSet kWmaOnly{false, true};

struct FileCase {
  const char* file;
  CodecSet codecs;
  Error expected;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FileCase.
// Without it the parameter prints as raw bytes, with a pointer among them that can differ from run
// to run.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

// A known container with a damaged head gives Format, while a codec left out of the set makes the
// same song an unknown form: tone44.flac gives FileForm under kNoAddOns and kWmaOnly alike. That
// holds inside Ogg too. The video-only file is NotAudio only when the WMA codec is there to look
// into it.
const FileCase kFileCases[] = {
    {"garbage.bin", decode_test::kAllCodecs, Error::FileForm},
    {"trunc_head.wav", decode_test::kAllCodecs, Error::Format},
    {"trunc_head.ogg", decode_test::kAllCodecs, Error::Format},
    {"trunc_head.flac", decode_test::kAllCodecs, Error::Format},
    {"trunc_head.wma", decode_test::kAllCodecs, Error::Format},
    {"trunc_head.mp3", decode_test::kAllCodecs, Error::Format},
    {"tone44.flac", kNoAddOns, Error::FileForm},
    {"tone44.flac", kWmaOnly, Error::FileForm},
    {"tone44_flac.ogg", kWmaOnly, Error::FileForm},
    {"tone44.wma", kNoAddOns, Error::FileForm},
    {"tone44.wma", kFlacOnly, Error::FileForm},
    {"speex.ogg", decode_test::kAllCodecs, Error::Codec},
    {"video_only.wmv", decode_test::kAllCodecs, Error::NotAudio},
    {"video_only.wmv", kNoAddOns, Error::FileForm},
};

class DecodeRejects : public testing::TestWithParam<std::tuple<FileCase, decode_test::Source>> {};

TEST_P(DecodeRejects, WithItsCode) {
  const auto& [c, source] = GetParam();
  auto opened = decode_test::OpenFixture(c.file, source, c.codecs);
  EXPECT_EQ(opened->result.error, c.expected);
  EXPECT_EQ(opened->result.decoder, nullptr);
}

// 14 file cases times 2 sources make 28 tests, so a file and a memory block must give the same
// code.
INSTANTIATE_TEST_SUITE_P(Decode, DecodeRejects,
                         testing::Combine(testing::ValuesIn(kFileCases),
                                          testing::Values(decode_test::Source::File,
                                                          decode_test::Source::Memory)));

TEST(DecodeRejectsSource, UnreadableOrEmpty) {
  engine::MediaSource missing;
  missing.path = Fixture("no-such-song.mp3");
  EXPECT_EQ(engine::OpenDecoder(missing, decode_test::kAllCodecs).error, Error::FileOpen);
  engine::MediaSource folder;
  folder.path = FIXTURE_DIR;
  EXPECT_EQ(engine::OpenDecoder(folder, decode_test::kAllCodecs).error, Error::FileOpen);
  // The byte gives the source a non-null pointer, so that the zero size is what gets tested and
  // not a source with nothing set.
  const uint8_t byte = 0;
  engine::MediaSource empty;
  empty.memory = &byte;
  empty.size = 0;
  EXPECT_EQ(engine::OpenDecoder(empty, decode_test::kAllCodecs).error, Error::FileForm);
}

struct BytesCase {
  const char* name;
  std::vector<uint8_t> bytes;
  Error expected;
};

// Built when called and not as a static table, because it reads fixtures from disk.
std::vector<BytesCase> BytesCases() {
  // A WAV whose format tag names no codec.
  std::vector<uint8_t> unknown_codec = ReadBytes(Fixture("tone44.wav"));
  // The tag sits at byte 20 when the format chunk comes first: 12 bytes of RIFF header plus 8 of
  // chunk header. Low byte first, this writes 0x1234.
  unknown_codec[20] = 0x34;
  unknown_codec[21] = 0x12;
  // A tag chunk before the audio that claims 2 GiB: a demuxer trusting it allocates that much.
  std::vector<uint8_t> huge_list = ReadBytes(Fixture("tone44.wav"));
  const size_t list = static_cast<size_t>(
      std::search(huge_list.begin(), huge_list.end(), std::begin("LIST"), std::end("LIST") - 1) -
      huge_list.begin());
  // Little-endian 0x7FFFFFFF is the largest size that stays positive in a signed 32-bit integer,
  // so a check for negative sizes would not stop it.
  const uint8_t two_gib[] = {0xFF, 0xFF, 0xFF, 0x7F};
  // The chunk's size field follows its 4-byte id, hence list + 4.
  std::copy(std::begin(two_gib), std::end(two_gib),
            huge_list.begin() + static_cast<std::ptrdiff_t>(list + 4));
  // Noise behind a magic must give Format, since the container was recognised, and noise without
  // one FileForm. The sv suffix on the RIFF magic keeps its zero bytes; a plain literal would be
  // cut at the first of them. Id3Only is a tag header promising 256 bytes with nothing behind it.
  return {
      {"RiffHugeList", huge_list, Error::Format},
      {"RiffNoise", MagicThenNoise("RIFF\x10\x00\x00\x00WAVEfmt "sv, 4096, 1), Error::Format},
      {"OggNoise", MagicThenNoise("OggS", 4096, 2), Error::Format},
      {"FlacNoise", MagicThenNoise("fLaC", 4096, 3), Error::Format},
      {"AsfNoise", MagicThenNoise(kAsfGuid, 4096, 4), Error::Format},
      {"Id3Noise", MagicThenNoise(kId3Tag, 4096, 5), Error::Format},
      {"Id3Only", std::vector<uint8_t>(kId3Tag.begin(), kId3Tag.end()), Error::Format},
      {"Noise", Noise(4096, 6), Error::FileForm},
      {"WavUnknownCodec", unknown_codec, Error::Codec},
  };
}

TEST(DecodeRejectsBytes, WithItsCode) {
  // The temporary vector lives until the loop ends, so each case's bytes outlast the decoder
  // opened on them.
  for (const BytesCase& c : BytesCases()) {
    const engine::OpenResult result = OpenMemory(c.bytes);
    EXPECT_EQ(static_cast<int>(result.error), static_cast<int>(c.expected)) << c.name;
    EXPECT_EQ(result.decoder, nullptr) << c.name;
  }
}

// The same oversized LIST chunk that fails the open when it stands before the audio must do no
// harm behind it: length and title still come from the intact part.
TEST(DecodeRiff, HidesABrokenChunkAfterTheAudio) {
  std::vector<uint8_t> bytes = ReadBytes(Fixture("tone44.wav"));
  // The chunk claims 0x7FFFFFFF bytes and holds 4. The size in the RIFF header is not raised to
  // cover this tail.
  const uint8_t tail[] = {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0x7F, 'I', 'N', 'F', 'O'};
  bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
  engine::OpenResult result = OpenMemory(bytes);
  ASSERT_TRUE(result.decoder);
  EXPECT_EQ(result.decoder->Format().frames, 66150u);
  EXPECT_EQ(result.decoder->Tags().title, "Stereo Tone");
}

// Reads to the end (bounded) and seeks once; what it decodes must stay within what it announced.
void DecodeToTheEnd(engine::Decoder& decoder, const std::string& what) {
  const engine::AudioFormat& format = decoder.Format();
  // A failed ASSERT returns from this helper alone; the calling test goes on with its next input.
  // The channel count must be checked before it sizes the buffer.
  ASSERT_GT(format.rate, 0u) << what;
  ASSERT_GE(format.channels, 1u) << what;
  ASSERT_LE(format.channels, 8u) << what;
  std::vector<float> buffer(4096 * format.channels);
  uint64_t total = 0;
  // At most 4096 reads of 4096 frames, 16,777,216 frames in all, so a decoder that never reports
  // its end cannot hang this loop.
  for (int i = 0; i < 4096; ++i) {
    const size_t n = decoder.Read(buffer.data(), 4096);
    if (n == 0) break;
    total += n;
  }
  // Damaged input may give fewer frames than announced, so only the upper side is checked, with
  // one buffer of slack. A refused seek is accepted as well.
  EXPECT_LE(total, format.frames + 4096) << what;
  if (decoder.Seek(format.frames / 2)) {
    while (decoder.Read(buffer.data(), 4096) > 0) {
    }
  }
}

// These codes pass judgement on the content. FileOpen is left out because the inputs are in
// memory, and Ok because a missing decoder must come with a reason.
bool IsCleanFailure(Error e) {
  return e == Error::Format || e == Error::FileForm || e == Error::Codec || e == Error::NotAudio;
}

class DecodeCutSong : public testing::TestWithParam<const char*> {};

TEST_P(DecodeCutSong, FailsCleanlyOrEndsEarly) {
  const std::vector<uint8_t> whole = ReadBytes(Fixture(GetParam()));
  ASSERT_FALSE(whole.empty());
  // The fixed cuts fall near the start whatever the song's size, and the fractions spread over the
  // rest. Each song must have at least 300 bytes, since the iterators below are not checked
  // against its end.
  std::vector<size_t> cuts = {1, 4, 12, 27, 44, 100, 300};
  for (double fraction : {0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}) {
    cuts.push_back(static_cast<size_t>(fraction * static_cast<double>(whole.size())));
  }
  for (size_t cut : cuts) {
    // An exactly sized copy, so that a read past the end is caught by the sanitizer builds.
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::string what = std::string(GetParam()) + " cut at " + std::to_string(cut);
    engine::OpenResult result = OpenMemory(part);
    if (!result.decoder) {
      EXPECT_TRUE(IsCleanFailure(result.error)) << what << ": code " << static_cast<int>(result.error);
      continue;
    }
    DecodeToTheEnd(*result.decoder, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeCutSong,
                         testing::Values("tone44.mp3", "tone22m.mp3", "tone44_noxing.mp3", "tone44.ogg",
                                         "demo.ogg", "tone44.flac", "tone44.wma", "tone44.wav", "tone44.aiff",
                                         "tone48m.opus", "chain_mixed.ogg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // gtest allows only letters, digits and underscores in parameter names,
                           // so tone44.mp3 becomes tone44_mp3. The names must also stay distinct
                           // after the replacement.
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// Noise behind each container's magic, and songs with noise written over their middle.
TEST(DecodeNoise, FailsCleanlyOrDecodesToAnEnd) {
  const std::string_view magics[] = {
      "RIFF\x00\x10\x00\x00WAVE"sv, "FORM\x00\x10\x00\x00AIFC"sv, "OggS"sv, "fLaC"sv, kAsfGuid, kId3Tag,
      "\xFF\xFB\x90\x64"sv};
  // 40 seeds times 7 magics make 280 inputs, from 64 to 64 + 39 * 397 = 15547 bytes. The RIFF
  // magic always states 4096, so its size field is too large for some inputs and too small for
  // others.
  for (uint32_t seed = 0; seed < 40; ++seed) {
    for (std::string_view magic : magics) {
      const std::vector<uint8_t> bytes = MagicThenNoise(magic, 64 + seed * 397, seed);
      engine::OpenResult result = OpenMemory(bytes);
      if (result.decoder) {
        DecodeToTheEnd(*result.decoder, "noise seed " + std::to_string(seed));
      } else {
        EXPECT_TRUE(IsCleanFailure(result.error)) << "seed " << seed;
      }
    }
  }
  // Headers whose numbers are out of all range: a rate near 2^31 in the ASF stream header, 0 and 65535
  // channels and a rate of 1 in the WAV format chunk.
  struct Patch {
    const char* file;
    size_t at;  // 0: at the first 44100 of the header
    std::vector<uint8_t> bytes;
  };
  const Patch patches[] = {{"tone44.wma", 0, {0x55, 0x55, 0x55, 0x55}},
                           {"tone44.wav", 22, {0x00, 0x00}},
                           {"tone44.wav", 22, {0xFF, 0xFF}},
                           {"tone44.wav", 24, {0x01, 0x00, 0x00, 0x00}}};
  for (const Patch& patch : patches) {
    std::vector<uint8_t> bytes = ReadBytes(Fixture(patch.file));
    size_t at = patch.at;
    if (at == 0) {
      // 44100 is 0xAC44, stored low byte first.
      const uint8_t rate[] = {0x44, 0xAC, 0x00, 0x00};
      at = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), std::begin(rate), std::end(rate)) -
                               bytes.begin());
      // A search without a match returns the end, which makes at equal to the size; stopping here
      // keeps the copy below from writing past the vector.
      ASSERT_LT(at, bytes.size());
    }
    std::copy(patch.bytes.begin(), patch.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    engine::OpenResult result = OpenMemory(bytes);
    const std::string what = std::string(patch.file) + " patched at " + std::to_string(at);
    if (result.decoder) {
      DecodeToTheEnd(*result.decoder, what);
    } else {
      EXPECT_TRUE(IsCleanFailure(result.error)) << what;
    }
  }
  for (const char* file :
       {"tone44.mp3", "tone44.ogg", "tone44.flac", "tone44.wma", "tone44.wav", "demo.ogg"}) {
    std::vector<uint8_t> bytes = ReadBytes(Fixture(file));
    // A quarter of the file is overwritten from its middle on: in 1000 bytes, 500 to 749. The size
    // does not change, and the last quarter stays intact for the decoder to find its way back to.
    const std::vector<uint8_t> noise = Noise(bytes.size() / 4, 99);
    std::copy(noise.begin(), noise.end(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    engine::OpenResult result = OpenMemory(bytes);
    ASSERT_TRUE(result.decoder) << file;  // the headers are whole
    DecodeToTheEnd(*result.decoder, std::string(file) + " with noise inside");
  }
}

// The length of an Ogg stream is the granule of its last whole page whose checksum holds: what follows it
// (a damaged copy, a page cut short, zeros) must not change it, and a song cut inside its last page is as
// long as what it decodes to.
TEST(DecodeOggTail, LengthIsTheLastWholePages) {
  const std::vector<uint8_t> song = ReadBytes(Fixture("tone44.ogg"));
  ASSERT_FALSE(song.empty());
  const std::string_view magic = "OggS";
  // find_end gives the last match, so this is where the final page starts.
  const size_t lastPage =
      static_cast<size_t>(std::find_end(song.begin(), song.end(), magic.begin(), magic.end()) - song.begin());
  ASSERT_LT(lastPage, song.size());
  const std::vector<uint8_t> page(song.begin() + static_cast<std::ptrdiff_t>(lastPage), song.end());
  auto followedBy = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> bytes = song;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  std::vector<uint8_t> laterGranule = page;  // the checksum no longer matches
  // The granule takes bytes 6 to 13 of a page header, low byte first, so this sets its highest
  // byte and makes the position at least 2^56. Trusting the page without its checksum would give
  // an absurd length.
  laterGranule[13] = 0x01;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool whole;  // the song's pages are all there: its full length
  };
  const Case cases[] = {
      {"a damaged page after the end", followedBy(laterGranule), true},
      {"a page header without its body", followedBy({page.begin(), page.begin() + 27}), true},
      {"zeros", followedBy(std::vector<uint8_t>(300)), true},
      {"cut inside the last page",
       {song.begin(), song.begin() + static_cast<std::ptrdiff_t>(lastPage + 40)},
       false},
  };
  for (const Case& c : cases) {
    engine::OpenResult result = OpenMemory(c.bytes);
    ASSERT_TRUE(result.decoder) << c.name;
    const uint64_t frames = result.decoder->Format().frames;
    std::vector<float> buffer(4096 * 2);
    uint64_t decoded = 0;
    while (const size_t n = result.decoder->Read(buffer.data(), 4096)) decoded += n;
    // The cut song's exact length is not written down here; it only has to be shorter, and the
    // comparison with the decoded count below pins it.
    if (c.whole) {
      EXPECT_EQ(frames, 66150u) << c.name;
    } else {
      EXPECT_LT(frames, 66150u) << c.name;
    }
    EXPECT_EQ(decoded, frames) << c.name;
  }
}

// FLAC metadata is walked block by block at open: a damaged block ends the open with the format error,
// a comment block whose count or lengths run past its end gives the entries it holds.
TEST(DecodeFlacMetadata, DamageInTheBlocks) {
  const std::vector<uint8_t> song = ReadBytes(Fixture("tone44.flac"));
  ASSERT_GE(song.size(), 64u);
  // Where each metadata block's 4-byte header is.
  std::vector<size_t> blocks;
  // Starts behind the 4-byte magic and steps over each header plus its 24-bit big-endian length. A
  // first block of 34 bytes at 4 puts the next one at 4 + 4 + 34 = 42. The top bit of the type
  // byte marks the last block, which is stored before the loop ends.
  for (size_t at = 4; at + 4 <= song.size();
       at += 4 + (size_t{song[at + 1]} << 16 | song[at + 2] << 8 | song[at + 3])) {
    blocks.push_back(at);
    if (song[at] & 0x80) break;
  }
  // 0 can mean "not found" because the first block is at 4. The mask drops the last-block bit,
  // leaving type 4, the comment block.
  size_t comments = 0;
  for (size_t at : blocks)
    if ((song[at] & 0x7F) == 4) comments = at;
  ASSERT_GT(comments, 0u);
  // Overwrites in place, so the offsets found above hold for every copy.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> copy = song;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(at));
    return copy;
  };
  // The lengths inside the comment block are little-endian, unlike those of the block headers.
  // With a 32-byte vendor string, the count is at comments + 40 and the first entry at comments +
  // 44.
  const size_t vendor = comments + 4;
  const size_t count = vendor + 4 + Le32At(song, vendor);
  const size_t firstEntry = count + 4;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Error error;        // Ok: opens
    const char* title;  // when it opens
  };
  // A count of 1000 still yields the title, as the real entries come first; an oversized first
  // entry leaves none. The vendor length 0xFFFFFFFF also catches 32-bit sums, where adding 4 wraps
  // to 3. The invalid type keeps the last-block bit, so the type alone is wrong.
  const Case cases[] = {
      {"more comments counted than the block holds", patched(count, {0xE8, 0x03, 0x00, 0x00}), Error::Ok,
       "Stereo Tone"},
      {"a comment longer than the block", patched(firstEntry, {0xFF, 0xFF, 0xFF, 0x7F}), Error::Ok, ""},
      {"the vendor string longer than the block", patched(vendor, {0xFF, 0xFF, 0xFF, 0xFF}), Error::Ok, ""},
      {"a block of the invalid type", patched(blocks.back(), {static_cast<uint8_t>(0x80 | 127)}),
       Error::Format, nullptr},
      {"a block longer than the file", patched(blocks.back() + 1, {0xFF, 0xFF, 0xFF}), Error::Format,
       nullptr},
      {"STREAMINFO too short", patched(blocks.front() + 1, {0x00, 0x00, 0x10}), Error::Format, nullptr},
  };
  for (const Case& c : cases) {
    engine::OpenResult result = OpenMemory(c.bytes);
    EXPECT_EQ(static_cast<int>(result.error), static_cast<int>(c.error)) << c.name;
    // Failing cases stop here, before their null title is compared.
    if (c.error != Error::Ok) continue;
    ASSERT_TRUE(result.decoder) << c.name;
    EXPECT_EQ(result.decoder->Format().frames, 66150u) << c.name;
    EXPECT_EQ(result.decoder->Tags().title, c.title) << c.name;
    DecodeToTheEnd(*result.decoder, c.name);
  }
}

}  // namespace
