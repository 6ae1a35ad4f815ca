// The length of a Vorbis song at open, read from a few pages at each end, against the reference library's
// own seekable open of the same bytes: files as encoded, and files edited so that the short read must count
// a stream that starts late or give way to the library's search over the file.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"
#include "tests/engine/tag_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct MemoryFile {
  const Bytes* bytes;
  size_t at = 0;
};

size_t MemoryRead(void* dst, size_t size, size_t count, void* source) {
  auto* file = static_cast<MemoryFile*>(source);
  const size_t n = std::min(size * count, file->bytes->size() - file->at);
  std::memcpy(dst, file->bytes->data() + file->at, n);
  file->at += n;
  return size == 0 ? 0 : n / size;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(source);
  const int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(file->at)
                                            : static_cast<int64_t>(file->bytes->size());
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(file->bytes->size())) return -1;
  file->at = static_cast<size_t>(to);
  return 0;
}

long MemoryTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

// The library's length after its own seekable open of the bytes; -1 when it does not open them.
int64_t LibraryFrames(const Bytes& bytes) {
  MemoryFile file{&bytes};
  OggVorbis_File vf;
  if (ov_open_callbacks(&file, &vf, nullptr, 0, {MemoryRead, MemorySeek, nullptr, MemoryTell}) != 0)
    return -1;
  const int64_t frames = ov_pcm_total(&vf, -1);
  ov_clear(&vf);
  return frames;
}

std::unique_ptr<engine::Decoder> OpenBytes(const Bytes& bytes) {
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  return engine::OpenDecoder(source, decode_test::kAllCodecs).decoder;
}

// Where each page starts, by its header's sizes.
std::vector<size_t> PageStarts(const Bytes& bytes) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0;) {
    starts.push_back(at);
    size_t size = 27 + bytes[at + 26];
    for (size_t i = 0; i < bytes[at + 26]; ++i) size += bytes[at + 27 + i];
    at += size;
  }
  return starts;
}

int64_t Granule(const Bytes& bytes, size_t page) {
  int64_t granule = 0;
  std::memcpy(&granule, &bytes[page + 6], 8);
  return granule;
}

// The first page whose granule is past the headers' (0): the first audio page.
size_t FirstAudioPage(const Bytes& bytes) {
  for (size_t page : PageStarts(bytes))
    if (Granule(bytes, page) > 0) return page;
  return 0;
}

size_t AudioPages(const Bytes& bytes) {
  const std::vector<size_t> starts = PageStarts(bytes);
  return static_cast<size_t>(
      std::count_if(starts.begin(), starts.end(), [&](size_t page) { return Granule(bytes, page) > 0; }));
}

struct Edit {
  const char* name;
  std::function<void(Bytes&)> apply;
  bool needsPages;    // meaningful only where the audio spans more than one page
  bool keepsLength;   // where it spans more: the length of the bytes as encoded
  bool readsThrough;  // the library decodes every frame of that length
};
void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

const Edit kEdits[] = {
    {"as_encoded", [](Bytes&) {}, false, true, true},
    // Cut from a longer stream: every granule three seconds on. Where the audio fits on one page, the
    // page is the last as well as the first, and the granule trims its end instead.
    {"starting_late",
     [](Bytes& bytes) {
       for (size_t page : PageStarts(bytes)) {
         const int64_t granule = Granule(bytes, page);
         if (granule <= 0) continue;
         const int64_t later = granule + 3 * 44100;
         std::memcpy(&bytes[page + 6], &later, 8);
         tag_bytes::ResealOggPageAt(bytes, page);
       }
     },
     false, true, true},
    // A first audio page that fails its checksum: the library starts its count at the next page. (It
    // then decodes nothing of the song from its start: its own fault, kept out of this comparison.)
    {"first_audio_page_damaged", [](Bytes& bytes) { bytes[FirstAudioPage(bytes) + 40] ^= 0x5A; }, true, false,
     false},
    // The last page cut halfway: the page before it ends the song.
    {"last_page_cut",
     [](Bytes& bytes) {
       const size_t last = PageStarts(bytes).back();
       bytes.resize(last + (bytes.size() - last) / 2);
     },
     true, false, true},
    // Bytes after the last page that look like the start of one.
    {"junk_after_the_end",
     [](Bytes& bytes) {
       for (int i = 0; i < 300; ++i) tag_bytes::Append(bytes, std::string("OggS\0\x04junk", 10));
     },
     false, true, true},
};

class VorbisLength : public testing::TestWithParam<std::tuple<const char*, Edit>> {};

TEST_P(VorbisLength, IsTheReferenceLibrarysOwn) {
  const auto& [file, edit] = GetParam();
  const Bytes original = decode_test::ReadBytes(decode_test::Fixture(file));
  ASSERT_FALSE(original.empty());
  const bool onePage = AudioPages(original) == 1;
  if (edit.needsPages && onePage) GTEST_SKIP() << "the audio fits on one page";
  Bytes bytes = original;
  edit.apply(bytes);
  const int64_t expected = LibraryFrames(bytes);
  ASSERT_GT(expected, 0);
  const std::unique_ptr<engine::Decoder> decoder = OpenBytes(bytes);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->Format().frames, static_cast<uint64_t>(expected));
  if (edit.keepsLength && !onePage) {
    EXPECT_EQ(expected, LibraryFrames(original));
  }
  if (edit.readsThrough) {
    EXPECT_EQ(decode_test::DecodeAll(*decoder).size() / decoder->Format().channels,
              static_cast<size_t>(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, VorbisLength,
                         testing::Combine(testing::Values("tone44.ogg", "onepage44.ogg", "odd8m.ogg",
                                                          "seek48.ogg", "demo.ogg"),
                                          testing::ValuesIn(kEdits)),
                         [](const auto& info) {
                           std::string name =
                               std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// A song opened for straight reading and then sought opens again for seeking: the frames after the seek
// are the ones the straight reading gave there, and reading on crosses into the seekable reading unbroken.
TEST(VorbisLength, SeekAfterStraightReadingLandsOnTheSameFrames) {
  const Bytes bytes = decode_test::ReadBytes(decode_test::Fixture("seek44.ogg"));
  const std::unique_ptr<engine::Decoder> decoder = OpenBytes(bytes);
  ASSERT_TRUE(decoder);
  const uint32_t channels = decoder->Format().channels;
  std::vector<float> straight(30000 * channels);
  ASSERT_EQ(decoder->Read(straight.data(), 30000), 30000u);
  for (uint64_t target : {uint64_t{12345}, uint64_t{0}, uint64_t{29000}}) {
    ASSERT_TRUE(decoder->Seek(target)) << target;
    std::vector<float> after(1000 * channels);
    ASSERT_EQ(decoder->Read(after.data(), 1000), 1000u) << target;
    EXPECT_TRUE(std::equal(after.begin(), after.end(),
                           straight.begin() + static_cast<std::ptrdiff_t>(target * channels)))
        << target;
  }
}

}  // namespace
